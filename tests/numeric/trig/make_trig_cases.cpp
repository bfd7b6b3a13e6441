// Writes trig_cases.txt, the sine and cosine cases both targets check: every
// line an argument and MPFR's sin and cos of it (bits in hex) and the family
// it belongs to; the header line holds the digest of MPFR's results over the
// random arguments the test draws.
//
//   build/native/bin/make_trig_cases > tests/numeric/trig/trig_cases.txt
//
// Hard cases, results close to a midpoint between doubles, constructed:
//   small-sin  x - sin x = (j + 1/2) ulp(x): the doubles next to the root lie
//              within about x^2/4 ulp of a midpoint (2^-52 ulp near 2^-26);
//   small-cos  1 - cos x = (2j + 1) 2^-54, likewise within about x^2 ulp;
//   turn-cos   x near k pi/2 + those roots: sin or cos is near -+1 there;
//   near-turn  q 2^e closest to a multiple of pi/2 (q < 2^53 a denominator of
//              a convergent of 2^(e+1)/pi): the reduction cancels most bits;
// and found: degree-hard, the hardest of 4 million angles in degrees of the
// readings' range converted as the pose conversion converts them; degrees,
// every whole degree from -720 to 720; special, zeros, subnormals, the ends
// of the exponent range and of the code's ranges; table-edge, halfway between
// the quick phase's table points i pi/1024 (where its reduced argument is
// largest) and beside them, and next to 2048, where the quick phase ends.
#include <mpfr.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "numeric/trig/mpfr_reference.h"
#include "numeric/trig/trig_arguments.h"
#include "numeric/trig/trig_random_run.h"

namespace {

using verrin_test::bitsOf;
using verrin_test::fromBits;

struct Case {
    double x;
    std::string family;
};

std::vector<Case> cases;
std::set<std::uint64_t> seen;

void addCase(double x, const std::string& family) {
    if (!(x - x == 0.0)) return;
    for (const double v : {x, -x}) {
        if (seen.insert(bitsOf(v)).second) cases.push_back({v, family});
    }
}

// The doubles around a real root: the two it lies between and their outer
// neighbours.
void addAround(mpfr_t root, const std::string& family) {
    const double down = mpfr_get_d(root, MPFR_RNDD);
    const double up = mpfr_get_d(root, MPFR_RNDU);
    addCase(std::nextafter(down, 0.0), family);
    addCase(down, family);
    addCase(up, family);
    addCase(std::nextafter(up, std::numeric_limits<double>::infinity()), family);
}

void smallSin() {
    mpfr_t x, s, c, t, target;
    mpfr_inits2(600, x, s, c, t, target, static_cast<mpfr_ptr>(nullptr));
    for (const int binade : {-26, -25, -24, -22, -20, -18}) {
        const double ulp = std::ldexp(1.0, binade - 52);
        // x^3/6 over the binade, in ulps.
        const double lowest = std::ldexp(1.0, 3 * binade) / 6.0 / ulp;
        const double highest = 8.0 * lowest;
        for (double j = std::ceil(lowest - 0.5); j + 0.5 < highest && j < lowest + 40; j += 1.0) {
            mpfr_set_d(target, (j + 0.5) * ulp, MPFR_RNDN);
            // Newton on x - sin x - target from cbrt(6 target).
            mpfr_mul_ui(x, target, 6, MPFR_RNDN);
            mpfr_cbrt(x, x, MPFR_RNDN);
            for (int i = 0; i < 60; ++i) {
                mpfr_sin_cos(s, c, x, MPFR_RNDN);
                mpfr_sub(t, x, s, MPFR_RNDN);
                mpfr_sub(t, t, target, MPFR_RNDN);
                mpfr_ui_sub(c, 1, c, MPFR_RNDN);
                mpfr_div(t, t, c, MPFR_RNDN);
                mpfr_sub(x, x, t, MPFR_RNDN);
            }
            addAround(x, "small-sin");
        }
    }
    mpfr_clears(x, s, c, t, target, static_cast<mpfr_ptr>(nullptr));
}

void smallCosAndTurns() {
    mpfr_t x, y, halfPi;
    mpfr_inits2(600, x, y, halfPi, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(halfPi, MPFR_RNDN);
    mpfr_div_2ui(halfPi, halfPi, 1, MPFR_RNDN);
    std::vector<double> js;
    for (int j = 0; j < 40; ++j) js.push_back(j);
    for (int k = 6; k < 22; ++k) js.push_back(std::ldexp(1.0, k) + 1.0);
    for (const double j : js) {
        mpfr_set_d(x, (2.0 * j + 1.0) * 0x1p-54, MPFR_RNDN);
        mpfr_ui_sub(x, 1, x, MPFR_RNDN);
        mpfr_acos(x, x, MPFR_RNDN);
        addAround(x, "small-cos");
        if (j < 12) {
            // k pi/2 +- the root, for the quarter turns of -720 .. 720 degrees.
            for (int k = 1; k <= 8; ++k) {
                mpfr_mul_ui(y, halfPi, static_cast<unsigned long>(k), MPFR_RNDN);
                mpfr_add(y, y, x, MPFR_RNDN);
                addAround(y, "turn-cos");
                mpfr_mul_ui(y, halfPi, static_cast<unsigned long>(k), MPFR_RNDN);
                mpfr_sub(y, y, x, MPFR_RNDN);
                addAround(y, "turn-cos");
            }
        }
    }
    mpfr_clears(x, y, halfPi, static_cast<mpfr_ptr>(nullptr));
}

// Convergents p/q of beta = 2^(e+1)/pi with q < 2^53: q 2^e is then within
// about 1/q of a multiple of pi/2 in units of 2^e.
void nearTurns() {
    mpfr_t beta, rest, one;
    mpfr_inits2(3000, beta, rest, one, static_cast<mpfr_ptr>(nullptr));
    for (int e = -52; e <= 971; e += (e < 100 ? 1 : 4)) {
        mpfr_const_pi(beta, MPFR_RNDN);
        mpfr_ui_div(beta, 2, beta, MPFR_RNDN);
        mpfr_mul_2si(beta, beta, e, MPFR_RNDN);
        // Continued fraction, its denominators up to 2^53.
        std::uint64_t qPrev = 0, q = 1;
        mpfr_set(rest, beta, MPFR_RNDN);
        std::vector<std::uint64_t> denominators;
        for (int i = 0; i < 200; ++i) {
            mpfr_t a;
            mpfr_init2(a, 3000);
            mpfr_floor(a, rest);
            const double ad = mpfr_get_d(a, MPFR_RNDN);
            mpfr_sub(rest, rest, a, MPFR_RNDN);
            mpfr_clear(a);
            if (i > 0) {
                if (ad * static_cast<double>(q) + static_cast<double>(qPrev) >= 0x1p53) break;
                const std::uint64_t next = static_cast<std::uint64_t>(ad) * q + qPrev;
                qPrev = q;
                q = next;
                denominators.push_back(q);
            }
            if (mpfr_zero_p(rest)) break;
            mpfr_ui_div(rest, 1, rest, MPFR_RNDN);
        }
        const std::size_t n = denominators.size();
        for (std::size_t i = n >= 2 ? n - 2 : 0; i < n; ++i)
            addCase(std::ldexp(static_cast<double>(denominators[i]), e), "near-turn");
    }
    mpfr_clears(beta, rest, one, static_cast<mpfr_ptr>(nullptr));
}

void degrees() {
    for (int d = -720; d <= 720; ++d)
        addCase(d * verrin_test::ArgumentStream::radiansPerDegree, "degrees");
}

void degreeHard() {
    verrin_test::MpfrReference reference;
    verrin_test::ArgumentStream stream(0x5eed);
    std::vector<std::pair<double, double>> bySin, byCos;
    for (int i = 0; i < 4000000; ++i) {
        const double x =
            (stream.unit() * 1440.0 - 720.0) * verrin_test::ArgumentStream::radiansPerDegree;
        bySin.emplace_back(reference.sinHardness(x), x);
        byCos.emplace_back(reference.cosHardness(x), x);
    }
    for (auto* list : {&bySin, &byCos}) {
        std::partial_sort(list->begin(), list->begin() + 150, list->end());
        for (int i = 0; i < 150; ++i)
            addCase((*list)[static_cast<std::size_t>(i)].second, "degree-hard");
    }
}

void special() {
    const double inf = std::numeric_limits<double>::infinity();
    const double list[] = {0.0,
                           fromBits(1),
                           fromBits(0x000fffffffffffffull),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           std::nextafter(std::numeric_limits<double>::max(), 0.0),
                           0x1p-27,
                           std::nextafter(0x1p-27, 0.0),
                           std::nextafter(0x1p-27, 1.0),
                           0x1p-26,
                           0x1p20,
                           std::nextafter(0x1p20, 0.0),
                           std::nextafter(0x1p20, inf),
                           0x1p1023,
                           0x1p52,
                           0x1p53,
                           1.0,
                           0.5,
                           0.7853981633974483,
                           std::nextafter(0.7853981633974483, 0.0),
                           std::nextafter(0.7853981633974483, 1.0),
                           1.5707963267948966,
                           3.141592653589793,
                           6.283185307179586,
                           720.0,
                           1e6,
                           1e22,
                           1e300};
    for (const double x : list) addCase(x, "special");
}

void tableEdges() {
    const double step = 0x1.921fb54442d18p-9;  // pi/1024, rounded
    const auto around = [](double v) {
        addCase(std::nextafter(v, 0.0), "table-edge");
        addCase(v, "table-edge");
        addCase(std::nextafter(v, 1e300), "table-edge");
    };
    for (int k = 0; k <= 4096; k += 32) {
        around((k + 0.5) * step);
        around((k + 1) * step);
    }
    for (const double v : {2048.0, std::nextafter(2048.0, 0.0), std::nextafter(2048.0, 4096.0)})
        around(v);
}

}  // namespace

int main() {
    special();
    smallSin();
    smallCosAndTurns();
    nearTurns();
    degrees();
    degreeHard();
    tableEdges();
    verrin_test::MpfrReference reference;
    const verrin_test::RandomRun run =
        verrin_test::randomRunOf(verrin_test::defaultRandomSeed, verrin_test::defaultRandomCount,
                                 [&](double x, double& s, double& c) {
                                     s = reference.sin(x);
                                     c = reference.cos(x);
                                 });
    std::printf("# Generated by make_trig_cases.cpp (MPFR %s); do not edit.\n", mpfr_get_version());
    std::printf("# argument sin cos family, as bits\n");
    std::printf("random %" PRIu64 " %" PRIu64 " %016" PRIx64 "\n", verrin_test::defaultRandomSeed,
                verrin_test::defaultRandomCount, run.digest);
    for (const Case& c : cases) {
        std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %s\n", bitsOf(c.x),
                    bitsOf(reference.sin(c.x)), bitsOf(reference.cos(c.x)), c.family.c_str());
    }
}
