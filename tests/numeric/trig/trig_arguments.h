// Arguments for the sine and cosine tests, the same on every platform: a
// SplitMix64 stream (no standard distribution, whose results the standard
// leaves to the library) turned into doubles of four families, and an FNV-1a
// digest of results, so that a run under Wine can be compared with a native
// one that checked every result against MPFR.
#pragma once

#include <cstdint>
#include <cstring>

namespace verrin_test {

class ArgumentStream {
public:
    explicit ArgumentStream(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1) with 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }

    // Mostly angles in degrees of the readings' range converted as the pose
    // conversion does; also plain radians, any finite double, and doubles
    // spread evenly over the exponents 2^-40 .. 2^40.
    double argument(std::uint64_t index) {
        switch (index % 8) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                return (unit() * 1440.0 - 720.0) * radiansPerDegree;
            case 5:
                return unit() * 64.0 - 32.0;
            case 6:
                for (;;) {
                    const std::uint64_t bits = next();
                    double x;
                    std::memcpy(&x, &bits, sizeof x);
                    if (x - x == 0.0) return x;
                }
            default: {
                const int exponent = static_cast<int>(next() % 81) - 40;
                const double mantissa = 1.0 + unit();
                double x = mantissa;
                for (int i = 0; i < exponent; ++i) x *= 2.0;
                for (int i = 0; i > exponent; --i) x *= 0.5;
                return (next() & 1) != 0 ? -x : x;
            }
        }
    }

    static constexpr double radiansPerDegree = 0.017453292519943295;

private:
    std::uint64_t state_;
};

class ResultDigest {
public:
    void add(double value) {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        for (const unsigned char b : bytes) {
            hash_ ^= b;
            hash_ *= 1099511628211ull;
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

inline std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double fromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace verrin_test
