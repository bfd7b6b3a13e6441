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

void appendFixed6(std::string& out, double value, bool withSign, char decimalPoint) {
    char buffer[400];
    if (!std::isfinite(value)) {
        const int n = std::snprintf(buffer, sizeof buffer, withSign ? "%+lf" : "%lf", value);
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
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
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, "%+010.6lf", value);
    if (n > 0)
        out.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                       : sizeof buffer - 1);
}

}  // namespace verrin
