// Correctly rounded sine and cosine, in three phases (Ziv): a quick one that
// decides nearly every argument of the readings' range, the double-word one
// when the quick one cannot decide or |x| >= 2048, and the exact one when
// neither can.
//
// Quick phase, 2^-27 <= |x| < 2048.
//   Reduction: x = N pi/1024 + b, N = round(x 1024/pi) < 2^20 (x 1024/pi is
//   below 667,545 and its rounding costs below 2^-32 of a step), so |b| <=
//   bmax = (pi/2048)(1 + 2^-31). pi/1024 = step1 + step2 + step3 + step4 + rho,
//   the first three with 33 significant bits (N stepK is exact), |step3| <
//   2^-77, |step4| < 2^-112, |rho| < 2^-168. t1 = x - N step1 is exact: both
//   are multiples of ulp(x) (ulp(x) <= 2^-42 divides step1's last bit 2^-41),
//   and |t1| < 2^-9 <= 2^(e+1) for x >= 2^-10 in [2^e, 2^(e+1)) (N = 0 below,
//   t1 = x). s = t1 - N step2 and u = s.hi - N step3 by error-free sums, then
//   tail = (s.lo + u.lo) - N step4 and b = u.hi + tail by an error-free sum.
//   |s.lo| + |u.lo| <= 2u|b| + 2^-110 (u = 2^-53; s.hi + s.lo is within
//   |N step3| + 2^-91 < 2^-56 of b, u.hi + u.lo within |s.lo| + 2^-91), so
//   the three roundings and N rho leave b within 4u^2 |b| + 2^-143 (absolute
//   part: the roundings of N step4 and of tail, N rho). b.hi + b.lo = b with
//   |b.lo| <= u |b.hi|.
//   Evaluation: x = (4m + q) pi/2 + y, y = a + b, a = i pi/1024, i = N mod
//   512, q = (N / 512) mod 4; sin x and cos x are +-sin y or +-cos y by q.
//   With S = sin a, C = cos a from the table (double-words, within 2u^2; cos a
//   = sin((512 - i) pi/1024)), sin y and cos y are both R = A cos b + B sin b,
//   (A, B) = (S, C) or (C, -S):
//     R = A + B b + A (cos b - 1) + B (sin b - b).
//   B.hi b.hi = p.hi + p.lo (Dekker) and A.hi + p.hi = h.hi + h.lo (fast
//   two-sum: |A| >= sin(pi/1024) > |b| >= |p.hi|, or A = 0) exactly;
//   cos b - 1 ~ pc = z (-1/2 + z (1/24 - z/720)) and sin b - b ~ qs =
//   (b.hi z) (-1/6 + z (1/120 - z/5040)) with z = b.hi^2 in plain doubles,
//   coefficients fl(1/n!), the rest of each series below |A| z^4/40320 and
//   |B b| z^4/362880. Then
//     lo = (A.hi pc + B.hi qs) + ((((h.lo + A.lo) + p.lo) + B.hi b.lo) + B.lo b.hi)
//   and the result h.hi + lo (fast two-sum, exact: |lo| < 2^-18 |h.hi|).
//   Error, relative to |R|: |A| <= 2.0001 |R| and |B b| <= 1.0001 |R| (worst
//   at i = 1 for the sine and i = 511 for the cosine, where y can come within
//   pi/2048 of 0 or pi/2; at i = 0, R = sin b or cos b). So |A (cos b - 1)| <=
//   2^-18.7 |R|, computed within 7u (z 3u counting b.lo, the outer -1/2 + ..
//   u, two products 2u, A.lo left out u; the z/24 terms' errors are z/12 of
//   that), and |B (sin b - b)| <= 2^-21.3 |R|, within 10u (z 3u, b.hi z 2u,
//   the bracket 2u, two products 2u, B.lo u): 2^-68.9 and 2^-71.0. The two
//   sums of lo at 2^-18.4 |R| add 2 u 2^-18.4 = 2^-70.4; the five small terms
//   (each below 2u |R|) and their six roundings, the table, the reduction's
//   4u^2 and the series' rest are all below 2^-98. The total is 2^-68.24
//   (make_trig_table.py adds it up and checks it); Ziv's test below allows
//   2^-67 |R| plus 2^-140 for the reduction's absolute part (|dR/db| <= 1).
//
// Double-word phase, for what the quick phase leaves: x = k pi/2 + r with
// |r| <= pi/4 (a little more where k's estimate rounds the other way), then
// sin(r) or cos(r) by quadrant.
//   Reduction, |x| < 2^20: Cody-Waite with pi/2 in four parts. k c1 and k c2
//   are exact (33-bit parts, |k| < 2^20), x - k c1 is exact (both are
//   multiples of ulp(x) and the difference is below 1), the rest is summed with
//   error-free transformations and the accurate double-word additions of
//   Joldes, Muller and Popescu (2017): r to within 6u^2 |r| + 2^-149
//   (u = 2^-53; the absolute part is k times what the parts miss of pi/2 and
//   the rounding of k c4).
//   Reduction, |x| >= 2^20: Payne-Hanek in integers, below (128 bits after the
//   point): r to within 2^-125 + 2u^2 |r|.
//   Evaluation: sin r = r S(r^2), cos r = C(r^2), the Taylor series to r^27
//   and r^28 (what is left out is below 2^-112 and 2^-107 of the result for
//   |r| <= 0.786), Horner in double-words with coefficients 1/n! as
//   double-words. Each product is within 7u^2, each sum within 3.1u^2, each
//   coefficient within u^2; no step cancels much (|z h| <= 0.45 |c + z h|), so
//   the result is within 22u^2 (about 2^-101.5) of sin r or cos r, plus the
//   absolute error of r. The rounding test allows 2^-96 relative, a margin of
//   more than 40.
//   Rounding test (Ziv): the double-word y = hi + lo (|lo| <= ulp(hi)/2)
//   rounds to hi when |lo| + error bound < half the smaller gap next to hi.
//   The true value is never a midpoint (sine and cosine of a nonzero double
//   are transcendental), so the test fails only for results close to one.
// Exact path, when the test fails: the same reduction in integers with P bits
// after the point, sin or cos by its Taylor series in P-bit fixed point, and
// the result's interval (value +- a proven bound in units of 2^-P) rounded at
// both ends; when the ends round differently P doubles, up to 2048 bits. Since
// the true value is never a midpoint the doubling ends; the hardest cases of
// the tests (results within 2^-52 ulp of a midpoint) are decided at 256 bits.
//
// |x| < 2^-27: sin x rounds to x and cos x to 1 (x^3/6 < 2^-54 |x| and
// x^2/2 < 2^-55 are below half the gap under x and under 1).
#include "numeric/correctly_rounded_trig.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace verrin {

namespace {

#include "numeric/trig_constants.inc"
#include "numeric/trig_table.inc"

std::atomic<unsigned long> slowPaths{0};
std::atomic<unsigned long> quickFallThroughs{0};

// ---------------------------------------------------------------------------
// Double-word arithmetic (no FMA: products by Dekker's splitting).

struct DoubleWord {
    double hi;
    double lo;
};

inline DoubleWord twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

// |a| >= |b| or a == 0.
inline DoubleWord fastTwoSum(double a, double b) {
    const double s = a + b;
    const double e = b - (s - a);
    return {s, e};
}

inline DoubleWord split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

inline DoubleWord twoProduct(double a, double b) {
    const double p = a * b;
    const DoubleWord as = split(a);
    const DoubleWord bs = split(b);
    const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

// Relative error at most 3u^2 + 13u^3.
inline DoubleWord add(DoubleWord x, DoubleWord y) {
    const DoubleWord s = twoSum(x.hi, y.hi);
    const DoubleWord t = twoSum(x.lo, y.lo);
    const DoubleWord v = fastTwoSum(s.hi, s.lo + t.hi);
    return fastTwoSum(v.hi, t.lo + v.lo);
}

// Relative error at most 2u^2.
inline DoubleWord add(DoubleWord x, double y) {
    const DoubleWord s = twoSum(x.hi, y);
    return fastTwoSum(s.hi, x.lo + s.lo);
}

// Relative error at most 7u^2.
inline DoubleWord multiply(DoubleWord x, DoubleWord y) {
    const DoubleWord c = twoProduct(x.hi, y.hi);
    const double cross = x.hi * y.lo + x.lo * y.hi;
    return fastTwoSum(c.hi, c.lo + cross);
}

inline DoubleWord negate(DoubleWord x) { return {-x.hi, -x.lo}; }

// (-1)^j / n!
inline DoubleWord signedInverseFactorial(int n, int j) {
    const DoubleWord c{inverseFactorial[n][0], inverseFactorial[n][1]};
    return j % 2 == 0 ? c : negate(c);
}

// sin r = r S(z) and cos r = C(z), z = r^2, by Horner from the last term.
DoubleWord sinOfReduced(DoubleWord r, DoubleWord z) {
    DoubleWord h = signedInverseFactorial(27, 13);
    for (int j = 12; j >= 0; --j) h = add(signedInverseFactorial(2 * j + 1, j), multiply(z, h));
    return multiply(r, h);
}

DoubleWord cosOfReduced(DoubleWord z) {
    DoubleWord h = signedInverseFactorial(28, 14);
    for (int j = 13; j >= 0; --j) h = add(signedInverseFactorial(2 * j, j), multiply(z, h));
    return h;
}

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Ziv's test: true, with the result in out, when every value within
// relativeBound |y| + absoluteBound of y rounds to y.hi. y.hi is normal and
// nonzero.
bool roundsSafely(DoubleWord y, double relativeBound, double absoluteBound, double& out) {
    const double a = y.hi < 0 ? -y.hi : y.hi;
    // The gap to the next double toward zero is the smaller one.
    const double halfGap = (a - fromBits(bitsOf(a) - 1)) * 0.5;
    const double bound = relativeBound * a + absoluteBound;
    const double lo = y.lo < 0 ? -y.lo : y.lo;
    if (lo + bound < halfGap) {
        out = y.hi;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The quick phase (header comment): x = N pi/1024 + b for 2^-27 <= x < 2048.

// The reduction's absolute error, and the bound of Ziv's test that covers it.
constexpr double quickAbsoluteBound = 0x1p-140;

struct QuickReduction {
    DoubleWord b;
    int index;          // i = N mod 512: a = i pi/1024
    unsigned quadrant;  // q = (N / 512) mod 4
};

inline QuickReduction reduceQuick(double ax) {
    const int n = static_cast<int>(ax * stepsOverPi + 0.5);
    const double nd = n;
    const double t1 = ax - nd * step1;
    const DoubleWord s = twoSum(t1, -(nd * step2));
    const DoubleWord u = twoSum(s.hi, -(nd * step3));
    const double tail = (s.lo + u.lo) - nd * step4;
    return {twoSum(u.hi, tail), n & 511, static_cast<unsigned>(n >> 9) & 3u};
}

// cos b - 1 and sin b - b, in plain doubles from b.hi.
struct QuickSeries {
    double cosMinusOne;
    double sinMinusB;
};

inline QuickSeries seriesQuick(DoubleWord b) {
    const double z = b.hi * b.hi;
    const double wc = -0.5 + z * (inverseFactorial[4][0] - z * inverseFactorial[6][0]);
    const double ws =
        -inverseFactorial[3][0] + z * (inverseFactorial[5][0] - z * inverseFactorial[7][0]);
    return {z * wc, (b.hi * z) * ws};
}

// A cos b + B sin b as a double-word.
inline DoubleWord combineQuick(DoubleWord a, DoubleWord bCoefficient, DoubleWord b,
                               QuickSeries series) {
    const DoubleWord p = twoProduct(bCoefficient.hi, b.hi);
    const DoubleWord h = fastTwoSum(a.hi, p.hi);
    const double small = (((h.lo + a.lo) + p.lo) + bCoefficient.hi * b.lo) + bCoefficient.lo * b.hi;
    const double correction = a.hi * series.cosMinusOne + bCoefficient.hi * series.sinMinusB;
    return fastTwoSum(h.hi, correction + small);
}

inline DoubleWord tableSine(int i) { return {sineTable[i][0], sineTable[i][1]}; }

// sin x (Sine) and cos x (Cosine) of ax before rounding.
template <bool Sine, bool Cosine>
void evaluateQuick(double ax, DoubleWord& sine, DoubleWord& cosine) {
    const QuickReduction r = reduceQuick(ax);
    const QuickSeries series = seriesQuick(r.b);
    const DoubleWord s = tableSine(r.index);
    const DoubleWord c = tableSine(512 - r.index);
    // sin x by q: sin y, cos y, -sin y, -cos y; cos x: cos y, -sin y, -cos y,
    // sin y. Each needs sin y when q is even, cos y when odd.
    const bool odd = (r.quadrant & 1u) != 0;
    const bool needSinY = (Sine && !odd) || (Cosine && odd);
    const bool needCosY = (Sine && odd) || (Cosine && !odd);
    DoubleWord sinY{0.0, 0.0};
    DoubleWord cosY{0.0, 0.0};
    if (needSinY) sinY = combineQuick(s, c, r.b, series);
    if (needCosY) cosY = combineQuick(c, negate(s), r.b, series);
    if (Sine) {
        const DoubleWord v = odd ? cosY : sinY;
        sine = (r.quadrant & 2u) != 0 ? negate(v) : v;
    }
    if (Cosine) {
        const DoubleWord v = odd ? sinY : cosY;
        cosine = ((r.quadrant + 1u) & 2u) != 0 ? negate(v) : v;
    }
}

inline bool quickRounds(DoubleWord y, double& out) {
    return roundsSafely(y, quickBound, quickAbsoluteBound, out);
}

// ---------------------------------------------------------------------------
// Unsigned integers of up to maxLimbs 32-bit limbs, least significant first,
// as fixed-point numbers with a given number of bits after the point. Fixed
// size: the exact path allocates nothing.

constexpr int maxLimbs = 144;

struct Big {
    std::uint32_t limb[maxLimbs];
    int size = 0;  // limbs in use; the top one may be zero

    void trim() {
        while (size > 0 && limb[size - 1] == 0) --size;
    }
    bool isZero() const {
        for (int i = 0; i < size; ++i) {
            if (limb[i] != 0) return false;
        }
        return true;
    }
    bool bit(int index) const {
        const int word = index / 32;
        return word < size && ((limb[word] >> (index % 32)) & 1u) != 0;
    }
    // Index of the highest set bit; -1 for zero.
    int topBit() const {
        for (int i = size - 1; i >= 0; --i) {
            if (limb[i] != 0) {
                int b = 31;
                while (((limb[i] >> b) & 1u) == 0) --b;
                return 32 * i + b;
            }
        }
        return -1;
    }
    // Bits [from, from + count) as an integer, count <= 64.
    std::uint64_t bits(int from, int count) const {
        std::uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = (value << 1) | (bit(from + i) ? 1u : 0u);
        return value;
    }
    bool anyBelow(int index) const {
        for (int i = 0; i < index; ++i) {
            if (bit(i)) return true;
        }
        return false;
    }
};

Big zeroBig(int size) {
    Big b;
    b.size = size;
    for (int i = 0; i < size; ++i) b.limb[i] = 0;
    return b;
}

void setBit(Big& b, int index) { b.limb[index / 32] |= 1u << (index % 32); }

Big product(const Big& a, const Big& b) {
    Big p = zeroBig(a.size + b.size);
    for (int i = 0; i < a.size; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < b.size; ++j) {
            const std::uint64_t t =
                static_cast<std::uint64_t>(a.limb[i]) * b.limb[j] + p.limb[i + j] + carry;
            p.limb[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        p.limb[i + b.size] = static_cast<std::uint32_t>(carry);
    }
    p.trim();
    return p;
}

// a / 2^(32 limbs), truncated.
Big dropLimbs(const Big& a, int limbs) {
    if (a.size <= limbs) return zeroBig(0);
    Big r = zeroBig(a.size - limbs);
    for (int i = 0; i < r.size; ++i) r.limb[i] = a.limb[i + limbs];
    return r;
}

// (a b) / 2^(32 limbs), truncated.
Big fixedProduct(const Big& a, const Big& b, int limbs) { return dropLimbs(product(a, b), limbs); }

// a / d, truncated.
Big quotient(const Big& a, std::uint32_t d) {
    Big q = zeroBig(a.size);
    std::uint64_t rest = 0;
    for (int i = a.size - 1; i >= 0; --i) {
        const std::uint64_t t = (rest << 32) | a.limb[i];
        q.limb[i] = static_cast<std::uint32_t>(t / d);
        rest = t % d;
    }
    q.trim();
    return q;
}

Big sum(const Big& a, const Big& b) {
    const int n = (a.size > b.size ? a.size : b.size) + 1;
    Big s = zeroBig(n);
    std::uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t t = static_cast<std::uint64_t>(i < a.size ? a.limb[i] : 0u) +
                                (i < b.size ? b.limb[i] : 0u) + carry;
        s.limb[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    s.trim();
    return s;
}

int compare(const Big& a, const Big& b) {
    const int n = a.size > b.size ? a.size : b.size;
    for (int i = n - 1; i >= 0; --i) {
        const std::uint32_t x = i < a.size ? a.limb[i] : 0u;
        const std::uint32_t y = i < b.size ? b.limb[i] : 0u;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// a - b for a >= b.
Big difference(const Big& a, const Big& b) {
    Big d = zeroBig(a.size);
    std::int64_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        std::int64_t t = static_cast<std::int64_t>(a.limb[i]) -
                         static_cast<std::int64_t>(i < b.size ? b.limb[i] : 0u) - borrow;
        borrow = t < 0 ? 1 : 0;
        if (t < 0) t += std::int64_t{1} << 32;
        d.limb[i] = static_cast<std::uint32_t>(t);
    }
    d.trim();
    return d;
}

Big fromInteger(std::uint64_t value) {
    Big b = zeroBig(2);
    b.limb[0] = static_cast<std::uint32_t>(value);
    b.limb[1] = static_cast<std::uint32_t>(value >> 32);
    b.trim();
    return b;
}

// sum of bits i = from..to of a table of fraction bits, bit i weighted
// 2^(to - i): the table's value times 2^to, from bit "from" on, truncated.
Big tableWindow(const std::uint32_t* words, int from, int to) {
    Big w = zeroBig((to - from) / 32 + 1);
    for (int i = from; i <= to; ++i) {
        const int word = (i - 1) / 32;
        if ((words[word] >> (31 - (i - 1) % 32)) & 1u) setBit(w, to - i);
    }
    w.trim();
    return w;
}

// |x| = (4n + quadrant + f) pi/2: quadrant, and f as a magnitude with
// `precision` bits after the point and its sign, |f| <= 1/2. Within 1.001
// units of 2^-precision: the table of 2/pi is cut 64 bits beyond, which costs
// below 2^53 * 2^-(precision + 64), and f is then truncated.
struct Reduction {
    unsigned quadrant;
    bool negative;
    Big r;  // |r| = |f| pi/2, `precision` bits after the point, within 2.6 units
};

Reduction reduce(double ax, int precision) {
    const std::uint64_t bits = bitsOf(ax);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int e = biased == 0 ? -1074 : biased - 1075;
    // x 2/pi = m sum b_i 2^(e - i); the bits with e - i >= 2 add multiples of 4.
    const int guard = 64;
    const int point = precision + guard;
    const int from = e - 1 > 1 ? e - 1 : 1;
    const int to = e + point;
    const Big scaled = product(tableWindow(twoOverPiWords, from, to), fromInteger(m));
    // Its bits below 2^(point + 2): x 2/pi mod 4, `point` bits after the point.
    unsigned quadrant = (scaled.bit(point + 1) ? 2u : 0u) | (scaled.bit(point) ? 1u : 0u);
    Big f = zeroBig(point / 32);
    for (int i = 0; i < f.size; ++i) f.limb[i] = i < scaled.size ? scaled.limb[i] : 0u;
    f.trim();
    bool negative = false;
    if (scaled.bit(point - 1)) {
        // f >= 1/2: the nearest multiple is the next one, f - 1 is negative.
        quadrant = (quadrant + 1) & 3u;
        Big one = zeroBig(point / 32 + 1);
        setBit(one, point);
        f = difference(one, f);
        negative = true;
    }
    f = dropLimbs(f, guard / 32);
    // pi/2 with precision + 32 bits after the point is pi/4 with one more.
    const Big halfPi = tableWindow(piOver4Words, 1, precision + 33);
    return {quadrant, negative, fixedProduct(f, halfPi, precision / 32 + 1)};
}

// Rounds n 2^-precision to the nearest double (ties to even); false when the
// result would not be normal.
bool roundToDouble(const Big& n, int precision, double& out) {
    const int top = n.topBit();
    if (top < 0 || top - precision < -1000) return false;
    std::uint64_t mantissa;
    int exponent;
    if (top <= 52) {
        mantissa = n.bits(0, top + 1);
        exponent = -precision;
    } else {
        mantissa = n.bits(top - 52, 53);
        exponent = top - 52 - precision;
        const bool guardBit = n.bit(top - 53);
        if (guardBit && ((mantissa & 1u) != 0 || n.anyBelow(top - 53))) ++mantissa;
    }
    out = std::ldexp(static_cast<double>(mantissa), exponent);
    return true;
}

// sin |r| (cosine false) or cos r, `precision` bits after the point, and the
// bound of its error in units of 2^-precision. Each term t(n+2) = t(n) z /
// ((n+1)(n+2)) is within 3.6 units (r within 2.6, z = r^2 within 5.1, both
// truncations one unit each), the series stops at the first term that is 0
// (the rest of the alternating series is below that term's bound), so the sum
// is within 3.6 (terms + 2) + 2.6 units: 4 (terms + 4) is bound enough.
Big seriesOf(const Big& r, bool cosine, int precision, int& errorUnits) {
    const int limbs = precision / 32;
    const Big z = fixedProduct(r, r, limbs);
    Big one = zeroBig(limbs + 1);
    setBit(one, precision);
    Big term = cosine ? one : r;
    Big positive = term;
    Big negative = zeroBig(0);
    int terms = 1;
    for (std::uint32_t n = cosine ? 0 : 1;; n += 2) {
        term = quotient(fixedProduct(term, z, limbs), (n + 1) * (n + 2));
        if (term.isZero()) break;
        ++terms;
        if (terms % 2 == 0)
            negative = sum(negative, term);
        else
            positive = sum(positive, term);
    }
    errorUnits = 4 * (terms + 4);
    return difference(positive, negative);
}

constexpr int largestPrecision = 2048;

// sin x (cosine false) or cos x for x >= 2^-27, through integers only.
double exactValue(double ax, bool cosine) {
    double estimate = 0.0;
    for (int precision = 256;; precision *= 2) {
        const Reduction reduction = reduce(ax, precision);
        // cos x = sin(x + pi/2).
        const unsigned quadrant = (reduction.quadrant + (cosine ? 1u : 0u)) & 3u;
        const bool useCos = (quadrant & 1u) != 0;
        bool negative = (quadrant & 2u) != 0;
        if (!useCos && reduction.negative) negative = !negative;
        int errorUnits = 0;
        const Big value = seriesOf(reduction.r, useCos, precision, errorUnits);
        const Big error = fromInteger(static_cast<std::uint64_t>(errorUnits));
        double low = 0.0;
        double high = 0.0;
        const bool known = roundToDouble(value, precision, estimate);
        if (known && compare(value, error) > 0 &&
            roundToDouble(difference(value, error), precision, low) &&
            roundToDouble(sum(value, error), precision, high) && low == high)
            return negative ? -low : low;
        if (precision >= largestPrecision) return negative ? -estimate : estimate;
    }
}

// r and the absolute part of its error bound, by Cody-Waite below 2^20 and by
// the integer reduction at 128 bits above; false when r is too small for the
// double-word form (the exact path decides then).
bool reduceFast(double ax, unsigned& quadrant, DoubleWord& r, double& absoluteError) {
    if (ax < 0x1p20) {
        const int k = static_cast<int>(ax * twoOverPi + 0.5);
        const double kd = k;
        const double t1 = ax - kd * halfPi1;
        const DoubleWord s = twoSum(t1, -(kd * halfPi2));
        r = add(add(s, negate(twoProduct(kd, halfPi3))), -(kd * halfPi4));
        quadrant = static_cast<unsigned>(k) & 3u;
        absoluteError = 0x1p-140;
        return true;
    }
    const int precision = 128;
    const Reduction reduction = reduce(ax, precision);
    const int top = reduction.r.topBit();
    if (top < 52) return false;
    const double hi =
        std::ldexp(static_cast<double>(reduction.r.bits(top - 52, 53)), top - 52 - precision);
    const int from = top - 105 > 0 ? top - 105 : 0;
    const double lo =
        std::ldexp(static_cast<double>(reduction.r.bits(from, top - 52 - from)), from - precision);
    r = fastTwoSum(hi, lo);
    if (reduction.negative) r = negate(r);
    quadrant = reduction.quadrant;
    absoluteError = 0x1p-125;
    return true;
}

// The double-word phase, and the exact one where it cannot decide, for
// 2^-27 <= ax < infinity: sin ax (when wanted) and cos ax (likewise).
void doubleWordSinCos(double ax, bool wantSine, bool wantCosine, double& s, double& c) {
    unsigned quadrant = 0;
    DoubleWord r{0.0, 0.0};
    double absoluteError = 0.0;
    bool sineDone = false;
    bool cosineDone = false;
    if (reduceFast(ax, quadrant, r, absoluteError)) {
        const DoubleWord z = multiply(r, r);
        const DoubleWord sinR = sinOfReduced(r, z);
        const DoubleWord cosR = cosOfReduced(z);
        // sin x and cos x by quadrant: (sin r, cos r, -sin r, -cos r) and
        // (cos r, -sin r, -cos r, sin r).
        const DoubleWord forSine[4] = {sinR, cosR, negate(sinR), negate(cosR)};
        const DoubleWord forCosine[4] = {cosR, negate(sinR), negate(cosR), sinR};
        sineDone = roundsSafely(forSine[quadrant], 0x1p-96, absoluteError, s);
        cosineDone = roundsSafely(forCosine[quadrant], 0x1p-96, absoluteError, c);
    }
    if (wantSine && !sineDone) {
        slowPaths.fetch_add(1, std::memory_order_relaxed);
        s = exactValue(ax, false);
    }
    if (wantCosine && !cosineDone) {
        slowPaths.fetch_add(1, std::memory_order_relaxed);
        c = exactValue(ax, true);
    }
}

}  // namespace

void correctlyRoundedSinCos(double x, double& sine, double& cosine) {
    if (!std::isfinite(x)) {
        sine = cosine = x - x;
        return;
    }
    const bool negativeX = std::signbit(x);
    const double ax = negativeX ? -x : x;
    if (ax < 0x1p-27) {
        sine = x;
        cosine = 1.0;
        return;
    }
    double s = 0.0;
    double c = 0.0;
    bool sineDone = false;
    bool cosineDone = false;
    if (ax < quickLimit) {
        DoubleWord sy;
        DoubleWord cy;
        evaluateQuick<true, true>(ax, sy, cy);
        sineDone = quickRounds(sy, s);
        cosineDone = quickRounds(cy, c);
        if (!sineDone || !cosineDone) quickFallThroughs.fetch_add(1, std::memory_order_relaxed);
    }
    if (!sineDone || !cosineDone) {
        double dwSine = 0.0;
        double dwCosine = 0.0;
        doubleWordSinCos(ax, !sineDone, !cosineDone, dwSine, dwCosine);
        if (!sineDone) s = dwSine;
        if (!cosineDone) c = dwCosine;
    }
    sine = negativeX ? -s : s;
    cosine = c;
}

double correctlyRoundedSin(double x) {
    if (!std::isfinite(x)) return x - x;
    const bool negativeX = std::signbit(x);
    const double ax = negativeX ? -x : x;
    if (ax < 0x1p-27) return x;
    double s = 0.0;
    bool done = false;
    if (ax < quickLimit) {
        DoubleWord sy;
        DoubleWord unused;
        evaluateQuick<true, false>(ax, sy, unused);
        done = quickRounds(sy, s);
        if (!done) quickFallThroughs.fetch_add(1, std::memory_order_relaxed);
    }
    if (!done) {
        double c = 0.0;
        doubleWordSinCos(ax, true, false, s, c);
    }
    return negativeX ? -s : s;
}

double correctlyRoundedCos(double x) {
    if (!std::isfinite(x)) return x - x;
    const double ax = std::signbit(x) ? -x : x;
    if (ax < 0x1p-27) return 1.0;
    double c = 0.0;
    bool done = false;
    if (ax < quickLimit) {
        DoubleWord unused;
        DoubleWord cy;
        evaluateQuick<false, true>(ax, unused, cy);
        done = quickRounds(cy, c);
        if (!done) quickFallThroughs.fetch_add(1, std::memory_order_relaxed);
    }
    if (!done) {
        double s = 0.0;
        doubleWordSinCos(ax, false, true, s, c);
    }
    return c;
}

namespace trig_detail {

unsigned long long slowPathCount() { return slowPaths.load(std::memory_order_relaxed); }

unsigned long long quickFallThroughCount() {
    return quickFallThroughs.load(std::memory_order_relaxed);
}

QuickPhase quickPhase(double x) {
    QuickPhase q;
    if (!std::isfinite(x)) return q;
    const bool negativeX = std::signbit(x);
    const double ax = negativeX ? -x : x;
    if (ax < 0x1p-27 || !(ax < quickLimit)) return q;
    DoubleWord sy;
    DoubleWord cy;
    evaluateQuick<true, true>(ax, sy, cy);
    if (negativeX) sy = negate(sy);
    q.applies = true;
    q.sinHi = sy.hi;
    q.sinLo = sy.lo;
    q.cosHi = cy.hi;
    q.cosLo = cy.lo;
    double rounded = 0.0;
    q.sinRounds = quickRounds(sy, rounded);
    q.cosRounds = quickRounds(cy, rounded);
    return q;
}

double quickRelativeBound() { return quickBound; }
double quickAbsoluteBoundOfReduction() { return quickAbsoluteBound; }

void withoutQuickPhase(double x, double& sine, double& cosine) {
    if (!std::isfinite(x)) {
        sine = cosine = x - x;
        return;
    }
    const bool negativeX = std::signbit(x);
    const double ax = negativeX ? -x : x;
    if (ax < 0x1p-27) {
        sine = x;
        cosine = 1.0;
        return;
    }
    double s = 0.0;
    double c = 0.0;
    doubleWordSinCos(ax, true, true, s, c);
    sine = negativeX ? -s : s;
    cosine = c;
}

double exactSin(double x) {
    if (!std::isfinite(x)) return x - x;
    const double ax = std::signbit(x) ? -x : x;
    if (ax < 0x1p-27) return x;
    const double s = exactValue(ax, false);
    return std::signbit(x) ? -s : s;
}

double exactCos(double x) {
    if (!std::isfinite(x)) return x - x;
    const double ax = std::signbit(x) ? -x : x;
    if (ax < 0x1p-27) return 1.0;
    return exactValue(ax, true);
}

}  // namespace trig_detail

}  // namespace verrin
