// The log's own number formatting against the C runtime's printf, on values
// of every magnitude, on the digits that round, and on the special values.
#include "log/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "log/trace_format.h"

namespace {

std::string printed(const char* format, double value) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string formatted(double value, bool withSign) {
    std::string out;
    verrin::appendFixed6(out, value, withSign, '.');
    return out;
}

// SplitMix64: the same values on every platform.
struct Bits {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

void expectSameAsPrintf(double value, int& mismatches) {
    const std::string withSign = formatted(value, true);
    const std::string plain = formatted(value, false);
    const std::string wantSign = printed("%+lf", value);
    const std::string wantPlain = printed("%lf", value);
    if (withSign != wantSign || plain != wantPlain) {
        if (++mismatches <= 10) {
            ADD_FAILURE() << std::hexfloat << value << ": " << withSign << " vs " << wantSign
                          << ", " << plain << " vs " << wantPlain;
        }
    }
}

TEST(NumberFormatTest, MatchesPrintfOnAMillionRandomDoubles) {
    Bits bits{20261224};
    int mismatches = 0;
    for (int i = 0; i < 1000000; ++i) {
        std::uint64_t word = bits.next();
        // Exponents of the magnitudes a log shows (1e-12 to 1e15), plus the
        // rest now and then.
        if (i % 8 != 0) {
            const std::uint64_t exponent = 983 + (bits.next() % 90);
            word = (word & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
        }
        double value;
        std::memcpy(&value, &word, sizeof value);
        if (std::isnan(value)) continue;  // NaN payloads are the runtime's business
        expectSameAsPrintf(value, mismatches);
    }
    EXPECT_EQ(mismatches, 0);
}

// Values a hair either side of a six-place rounding boundary, where a
// formatter that is not exact goes wrong.
TEST(NumberFormatTest, MatchesPrintfNextToRoundingBoundaries) {
    Bits bits{7};
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        const double whole = static_cast<double>(bits.next() % 2000000) - 1000000.0;
        const double boundary = (whole * 1e6 + 0.5) / 1e6 / (i % 2 == 0 ? 1.0 : 1000.0);
        double value = boundary;
        for (int step = 0; step < 3; ++step) value = std::nextafter(value, -INFINITY);
        for (int step = 0; step < 7; ++step) {
            expectSameAsPrintf(value, mismatches);
            value = std::nextafter(value, INFINITY);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(NumberFormatTest, SpecialFiniteValuesAsPrintf) {
    const double values[] = {0.0,   -0.0,   -1e-7,
                             5e-7,  -5e-7,  0.0000005000000000000001,
                             1e300, -1e308, std::numeric_limits<double>::denorm_min()};
    int mismatches = 0;
    for (const double v : values) expectSameAsPrintf(v, mismatches);
    EXPECT_EQ(mismatches, 0);
}

double fromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Exact ties of the sixth place are the odd multiples of 1/128 (a millionth
// times a half has 5^6 in its denominator otherwise): they go to the even
// digit, as printf's do, on both sides of zero and at every size up to where
// the formatter changes method (2^43) and beyond it.
struct TieCase {
    double value;
    const char* withSign;
};

TEST(NumberFormatTest, ExactTiesGoToTheEvenDigit) {
    const TieCase cases[] = {
        {1.0 / 128, "+0.007812"},
        {3.0 / 128, "+0.023438"},
        {-5.0 / 128, "-0.039062"},
        {-7.0 / 128, "-0.054688"},
        {1.0 + 1.0 / 128, "+1.007812"},
        {-1023.0 - 127.0 / 128, "-1023.992188"},
        {4398046511103.0 + 1.0 / 128, "+4398046511103.007812"},
    };
    for (const TieCase& c : cases) EXPECT_EQ(formatted(c.value, true), c.withSign);
    int mismatches = 0;
    Bits bits{128};
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t odd = 2 * (bits.next() >> (12 + i % 40)) + 1;
        const double value = static_cast<double>(odd) / 128.0;
        expectSameAsPrintf(i % 2 == 0 ? value : -value, mismatches);
    }
    EXPECT_EQ(mismatches, 0);
}

// Every exponent, subnormals included, with the smallest, largest and some
// random significands: the exact product the formatter shifts spans two
// words, and the shift crosses the word boundary somewhere in this range.
TEST(NumberFormatTest, EveryExponentAsPrintf) {
    Bits bits{2046};
    int mismatches = 0;
    for (std::uint64_t exponent = 0; exponent <= 2046; ++exponent) {
        const std::uint64_t fractions[] = {
            0, 1, 0xfffffffffffffull, bits.next() >> 12, bits.next() >> 12, bits.next() >> 12};
        for (const std::uint64_t fraction : fractions) {
            for (const std::uint64_t sign : {0ull, 1ull}) {
                const double value = fromBits(sign << 63 | exponent << 52 | fraction);
                expectSameAsPrintf(value, mismatches);
                expectSameAsPrintf(std::nextafter(value, 0.0), mismatches);
            }
        }
    }
    // Either side of 2^43, where the formatter changes method.
    for (double value = std::ldexp(1.0, 43) - 4; value < std::ldexp(1.0, 43) + 4;
         value = std::nextafter(value, INFINITY))
        expectSameAsPrintf(value, mismatches);
    EXPECT_EQ(mismatches, 0);
}

// Infinities and NaN are glibc's spelling on every platform, the sign of a NaN
// included (the NaN an invalid operation makes on x86 has its sign bit set:
// "-nan"); MinGW's printf would write "+nan" for it.
struct NonFiniteCase {
    std::uint64_t bits;
    const char* withSign;
    const char* plain;
    const char* zeroFilled;
};

TEST(NumberFormatTest, NonFiniteValuesAreSpelledAsGlibcDoesEverywhere) {
    const NonFiniteCase cases[] = {
        {0x7ff0000000000000ull, "+inf", "inf", "      +inf"},
        {0xfff0000000000000ull, "-inf", "-inf", "      -inf"},
        {0x7ff8000000000000ull, "+nan", "nan", "      +nan"},
        {0xfff8000000000000ull, "-nan", "-nan", "      -nan"},
        {0x7ff0000000000001ull, "+nan", "nan", "      +nan"},
        {0xfff8000000abcdefull, "-nan", "-nan", "      -nan"},
    };
    for (const NonFiniteCase& c : cases) {
        const double v = fromBits(c.bits);
        EXPECT_EQ(formatted(v, true), c.withSign) << std::hex << c.bits;
        EXPECT_EQ(formatted(v, false), c.plain) << std::hex << c.bits;
        std::string zeroFilled = "x";
        verrin::appendZeroFilled(zeroFilled, v);
        EXPECT_EQ(zeroFilled, std::string("x") + c.zeroFilled) << std::hex << c.bits;
    }
    // 0/0 at run time, the NaN a degenerate solve produces.
    volatile double zero = 0.0;
    EXPECT_EQ(formatted(zero / zero, true), "-nan");
}

// The result line of a log ("%lf" fields) spells them the same way.
TEST(NumberFormatTest, ResultLineAsPrintfWithGlibcNaN) {
    volatile double zero = 0.0;
    const double nan = zero / zero;
    EXPECT_EQ(verrin::resultLine("PROBE", 1.5, -0.25, 1e6, nan),
              "\n\nPROBE: X:1.500000, Y:-0.250000, Z:1000000.000000, E:-nan\n");
    EXPECT_EQ(verrin::resultLine("SPHERE", -nan, 2.0 / 3.0, -1e-7, 0.0),
              "\n\nSPHERE: X:nan, Y:0.666667, Z:-0.000000, E:0.000000\n");
}

TEST(NumberFormatTest, ZeroFilledAndIntegersAsPrintf) {
    for (const double v : {0.0, -0.0, 1.5, -1.5, 123.4567891, -98765.4321, 1e12, 3e-9}) {
        std::string out;
        verrin::appendZeroFilled(out, v);
        EXPECT_EQ(out, printed("%+010.6lf", v));
    }
    for (const int v : {0, 1, -1, 42, 2147483647, -2147483647 - 1}) {
        std::string out;
        verrin::appendInteger(out, v);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d", v);
        EXPECT_EQ(out, buffer);
    }
}

TEST(NumberFormatTest, OtherDecimalPointReplacesThePoint) {
    std::string out;
    verrin::appendFixed6(out, -2.25, true, ',');
    EXPECT_EQ(out, "-2,250000");
}

}  // namespace
