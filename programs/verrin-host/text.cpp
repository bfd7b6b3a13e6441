/*
 * Converts between the host's UTF-8 strings and the UTF-16 of the W functions, and turns numbers
 * into the text shown in dialogs. The window helpers go through the two converters, so their
 * callers handle UTF-8 alone.
 */
#include "text.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace verrin::host {

namespace {

// Two passes: the first call measures, the second fills. Empty text returns early because the API
// fails on a length of 0. With an explicit length no terminator is needed in text and none is
// counted.
std::wstring toWide(std::string_view text, UINT codePage) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, out.data(), length);
    return out;
}

std::string fromWide(std::wstring_view text, UINT codePage) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring widen(std::string_view text) { return toWide(text, CP_UTF8); }
std::string narrow(std::wstring_view text) { return fromWide(text, CP_UTF8); }
std::string windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One element more for the terminator. The count copied, not the length announced, sizes the
    // result, as GetWindowTextLengthW may report more than there is.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, buffer.data(), length + 1);
    return narrow(std::wstring_view(buffer.data(), static_cast<std::size_t>(got)));
}

void setWindowText(HWND window, std::string_view text) {
    SetWindowTextW(window, widen(text).c_str());
}

std::string formatValue(double value) {
    // A last adjustment is often far below a micrometre: keep its digits.
    if (value != 0.0 && std::fabs(value) < 1e-4) return fmt::format("{:.3g}", value);
    std::string text = fmt::format("{:.6f}", value);
    // Negative zero skips the branch above and would keep its sign. The loop then cuts
    // "150.000000" to "150.0".
    if (text == "-0.000000") text = "0.000000";
    while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    return text;
}

std::string formatTwoSigma(const std::optional<double>& twoSigma) {
    return twoSigma ? formatValue(*twoSigma) : std::string("-");
}

void showMessage(HWND owner, std::string_view text, UINT icon) {
    wchar_t title[128] = L"";
    // Without an owner, or with an untitled one, the program's name becomes the title.
    if (owner == nullptr || GetWindowTextW(owner, title, 128) == 0) {
        lstrcpynW(title, L"Verrin Calibration", 128);
    }
    MessageBoxW(owner, widen(text).c_str(), title, MB_OK | icon);
}

}  // namespace verrin::host
