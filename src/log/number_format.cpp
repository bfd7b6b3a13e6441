#include "log/number_format.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// Two decimal digits of 0 to 99.
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Magnitudes below this take the short path: their value in millionths,
// rounded, fits in 63 bits.
constexpr int shortPathExponentLimit = 1023 + 43;  // |value| < 2^43

// |value| in millionths, rounded to the nearest and on an exact tie to the
// even one: the number "%lf" shows without its point. value is m * 2^e, so the
// millionths are m * 15625 * 2^(e + 6), of at most 67 bits, worked out
// exactly in two 64-bit words and shifted down with the bits shifted out
// deciding the rounding. Only for a biased exponent below
// shortPathExponentLimit.
std::uint64_t roundedMillionths(std::uint64_t bits) {
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & 0xfffffffffffffull;
    const std::uint64_t m = biased == 0 ? fraction : fraction | (1ull << 52);
    const int shift = -((biased == 0 ? 1 : biased) - 1075 + 6);  // 2^-shift
    constexpr std::uint64_t fivePowerSix = 15625;
    if (shift <= 0) return m * fivePowerSix << -shift;  // a whole number of millionths
    // p = m * 5^6 = high * 2^64 + low, below 2^67.
    const std::uint64_t lowPart = (m & 0xffffffffull) * fivePowerSix;
    const std::uint64_t highPart = (m >> 32) * fivePowerSix;
    const std::uint64_t low = lowPart + (highPart << 32);
    const std::uint64_t high = (highPart >> 32) + (low < lowPart ? 1 : 0);
    if (shift >= 68) return 0;  // p < 2^67: below half of 2^shift
    // q = p >> shift; the rest against half of 2^shift, as two words each.
    std::uint64_t q;
    std::uint64_t restHigh;
    std::uint64_t restLow;
    std::uint64_t halfHigh;
    std::uint64_t halfLow;
    if (shift < 64) {
        q = (low >> shift) | (high << (64 - shift));
        restHigh = 0;
        restLow = low & ((1ull << shift) - 1);
        halfHigh = 0;
        halfLow = 1ull << (shift - 1);
    } else {
        const int s = shift - 64;
        q = high >> s;
        restHigh = high & ((1ull << s) - 1);
        restLow = low;
        halfHigh = s == 0 ? 0 : 1ull << (s - 1);
        halfLow = s == 0 ? 1ull << 63 : 0;
    }
    const bool aboveHalf = restHigh > halfHigh || (restHigh == halfHigh && restLow > halfLow);
    const bool atHalf = restHigh == halfHigh && restLow == halfLow;
    if (aboveHalf || (atHalf && (q & 1u) != 0)) ++q;
    return q;
}

}  // namespace

void appendFixed6(std::string& out, double value, bool withSign, char decimalPoint) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (static_cast<int>((bits >> 52) & 0x7ff) < shortPathExponentLimit) {
        // The digits written back to front: six after the point, then the
        // whole part, then the sign (of the sign bit, as printf's: "-0.000000"
        // for -0.0 and for negatives that round to zero).
        const std::uint64_t q = roundedMillionths(bits);
        std::uint64_t whole = q / 1000000u;
        std::uint32_t part = static_cast<std::uint32_t>(q - whole * 1000000u);
        char buffer[32];
        char* p = buffer + sizeof buffer;
        for (int pair = 0; pair < 3; ++pair) {
            const std::uint32_t two = part % 100u;
            part /= 100u;
            *--p = digitPairs[2 * two + 1];
            *--p = digitPairs[2 * two];
        }
        *--p = decimalPoint;
        while (whole >= 100u) {
            const auto two = static_cast<std::uint32_t>(whole % 100u);
            whole /= 100u;
            *--p = digitPairs[2 * two + 1];
            *--p = digitPairs[2 * two];
        }
        if (whole >= 10u) {
            *--p = digitPairs[2 * whole + 1];
            *--p = digitPairs[2 * whole];
        } else {
            *--p = static_cast<char>('0' + whole);
        }
        if ((bits >> 63) != 0)
            *--p = '-';
        else if (withSign)
            *--p = '+';
        out.append(p, static_cast<std::size_t>(buffer + sizeof buffer - p));
        return;
    }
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
