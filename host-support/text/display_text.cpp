/*
 * Decodes UTF-8 strictly, one character at a time, to validate text or to escape what should not
 * reach a display. Both walks advance by the length characterAt returns, with 0 marking a
 * malformed place; hexBytes skips decoding and converts raw bytes.
 */
#include "text/display_text.h"

#include <cstdint>

namespace verrin::tools {

namespace {

// The length of the well-formed UTF-8 character at text[at] and its code
// point, or 0 when the bytes there are not one.
std::size_t characterAt(std::string_view text, std::size_t at, std::uint32_t& code) {
    // Where char is signed, a byte such as 0xC3 would otherwise be negative and pass for ASCII.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    // 0xC0 and 0xC1 could begin only overlong forms, so they are refused with the stray
    // continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // Must precede the loop, which would otherwise read past the end of a cut-off character.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0xE9.
        code = (code << 6) | (next & 0x3Fu);
    }
    // Catches what the lead byte cannot: E0 80 80 is overlong, ED A0 80 a surrogate, F4 90 80 80
    // above 0x10FFFF.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool printable(std::uint32_t code) {
    if (code < 0x20 || code == 0x7F) return false;
    if (code >= 0x80 && code <= 0x9F) return false;
    return code != 0xFFFE && code != 0xFFFF;
}

constexpr char hexDigits[] = "0123456789ABCDEF";

}  // namespace

bool isUtf8(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = characterAt(text, at, code);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string displayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::uint32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = characterAt(text, at, code);
        if (length > 0 && printable(code)) {
            out.append(text.substr(at, length));
        } else {
            // Skipping a single byte lets decoding resume at the next one: E2 82 41 becomes
            // \xE2\x82A, keeping the A.
            if (length == 0) length = 1;
            for (std::size_t i = 0; i < length; ++i) {
                const auto b = static_cast<unsigned char>(text[at + i]);
                out += "\\x";
                out += hexDigits[b >> 4];
                out += hexDigits[b & 0x0F];
            }
        }
        at += length;
    }
    return out;
}

std::string hexBytes(std::string_view text) {
    static constexpr char lower[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out += lower[b >> 4];
        out += lower[b & 0x0F];
    }
    return out;
}

}  // namespace verrin::tools
