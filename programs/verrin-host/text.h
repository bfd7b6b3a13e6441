// Text at the Win32 boundary: the host keeps UTF-8 and converts to UTF-16 for
// the W functions; numbers as the dialogs show them.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace verrin::host {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

std::string windowText(HWND window);
void setWindowText(HWND window, std::string_view text);
inline void setItemText(HWND dialog, int id, std::string_view text) {
    setWindowText(GetDlgItem(dialog, id), text);
}
inline std::string itemText(HWND dialog, int id) { return windowText(GetDlgItem(dialog, id)); }

// Six decimals without the trailing zeros, at least one kept ("150.0",
// "0.001966", "-1.0"); below 1e-4 three significant digits ("3.62e-08").
std::string formatValue(double value);
// A two sigma, or "-" while no solve has given one (the getters' -1.0).
std::string formatTwoSigma(const std::optional<double>& twoSigma);

void showMessage(HWND owner, std::string_view text, UINT icon);

}  // namespace verrin::host
