#include "log/number_format.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>

namespace verrin {

char currentDecimalPoint() {
    const std::lconv* conventions = std::localeconv();
    if (conventions == nullptr || conventions->decimal_point == nullptr ||
        conventions->decimal_point[0] == '\0')
        return '.';
    return conventions->decimal_point[0];
}

namespace {

// Infinities and NaN as glibc prints them, with the sign of the sign bit, NaN
// included: MinGW's runtime drops the sign of a NaN, which made a Windows log
// show "+nan" where Linux shows "-nan" for the same bits.
void appendNonFinite(std::string& out, double value, bool withSign) {
    if (std::signbit(value))
        out += '-';
    else if (withSign)
        out += '+';
    out += std::isnan(value) ? "nan" : "inf";
}

}  // namespace

void appendFixed6(std::string& out, double value, bool withSign, char decimalPoint) {
    char buffer[400];
    if (!std::isfinite(value)) {
        appendNonFinite(out, value, withSign);
        return;
    }
    char* begin = buffer + 1;
    const auto [end, error] =
        std::to_chars(begin, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc()) {
        const int n = std::snprintf(buffer, sizeof buffer, withSign ? "%+lf" : "%lf", value);
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    if (decimalPoint != '.') {
        for (char* p = begin; p != end; ++p) {
            if (*p == '.') *p = decimalPoint;
        }
    }
    // to_chars writes "-" for negative values and negative zero, as printf does.
    if (withSign && *begin != '-') *--begin = '+';
    out.append(begin, end);
}

void appendInteger(std::string& out, int value) {
    char buffer[16];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error == std::errc()) out.append(buffer, end);
}

void appendZeroFilled(std::string& out, double value) {
    if (!std::isfinite(value)) {
        // printf pads infinities and NaN with blanks, not zeros.
        std::string text;
        appendNonFinite(text, value, true);
        out.append(10 - text.size(), ' ');
        out += text;
        return;
    }
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, "%+010.6lf", value);
    if (n > 0)
        out.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                       : sizeof buffer - 1);
}

}  // namespace verrin
