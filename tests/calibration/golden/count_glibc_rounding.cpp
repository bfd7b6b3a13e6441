// Counts, over the readings of the whole-calibration cases (the same case
// table as whole_calibration_test.cpp: count, noise, seed, form), the angles
// where glibc's sin or cos is not the correctly rounded result the library now
// uses, and the readings whose rotation changed with it. A case none of whose
// rotations changed must keep its golden line; see README.md.
//
//   build/native/bin/count_glibc_rounding [READINGS.csv ...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/correctly_rounded_trig.h"
#include "numeric/vector3.h"
#include "readings/readings_file.h"
#include "support/readings.h"

namespace {

// The double nearest to pi/180. The comparison isolates the sine and cosine only while
// eulerToRotation converts degrees with this same factor; another would shift the arguments and be
// counted as changed rotations.
constexpr double radiansPerDegree = 0.017453292519943295;

// Tallies for one case, one file or the sum. Each reading adds three angles, so sinDiffers and
// cosDiffers are out of angles, but rotationsDiffer is out of readings.
struct Counts {
    int readings = 0;
    int angles = 0;
    int sinDiffers = 0;
    int cosDiffers = 0;
    int rotationsDiffer = 0;
};

// Compares representations, not values: 0.0 and -0.0 differ here although == calls them equal, and
// a NaN matches a NaN with the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The rotation as the library built it before: glibc's sine and cosine.
void glibcRotation(double first, double second, double third, double rotation[9]) {
    const double a = first * radiansPerDegree;
    const double b = second * radiansPerDegree;
    const double c = third * radiansPerDegree;
    const double cA = std::cos(a);
    const double sA = std::sin(a);
    const double cB = std::cos(b);
    const double sB = std::sin(b);
    const double cC = std::cos(c);
    const double sC = std::sin(c);
    // Taken three at a time, the entries are the columns of Rz(a) Rx(b) Rz(c). Keep the grouping
    // and signs: regrouping can change a last bit, and signs decide zeros. With all angles 0,
    // entry 3 is -1 * 0 - 0 = -0.0, and sameBits tells that from 0.0.
    rotation[0] = cA * cC - sA * cB * sC;
    rotation[1] = sA * cC + cA * cB * sC;
    rotation[2] = sB * sC;
    rotation[3] = -cA * sC - sA * cB * cC;
    rotation[4] = cA * cB * cC - sA * sC;
    rotation[5] = sB * cC;
    rotation[6] = sA * sB;
    rotation[7] = -cA * sB;
    rotation[8] = cB;
}

// Tests the reading twice, angle by angle and then as a whole rotation. Neither count follows from
// the other: rounding in the products and sums can absorb a last-bit difference in a sine.
void count(double a1, double a2, double a3, Counts& counts) {
    ++counts.readings;
    for (const double degrees : {a1, a2, a3}) {
        const double x = degrees * radiansPerDegree;
        ++counts.angles;
        if (!sameBits(std::sin(x), verrin::correctlyRoundedSin(x))) ++counts.sinDiffers;
        if (!sameBits(std::cos(x), verrin::correctlyRoundedCos(x))) ++counts.cosDiffers;
    }
    double before[9];
    double now[9];
    glibcRotation(a1, a2, a3, before);
    verrin::eulerToRotation(a1, a2, a3, now);
    bool changed = false;
    // Goes through all nine entries without stopping at the first difference, so that every
    // changed entry can be printed, while the reading is still counted once.
    for (int i = 0; i < 9; ++i) {
        if (!sameBits(before[i], now[i])) {
            // The reading was already counted above, hence the - 1 for a zero-based index. %a
            // prints doubles exactly in hexadecimal, so even a last-bit change is visible.
            if (std::getenv("VERRIN_SHOW_CHANGES") != nullptr)
                std::printf("  reading %d angles %a %a %a entry %d %a -> %a\n", counts.readings - 1,
                            a1, a2, a3, i, before[i], now[i]);
            changed = true;
        }
    }
    if (changed) ++counts.rotationsDiffer;
}

void print(const std::string& name, const Counts& c) {
    std::printf(
        "%-26s readings %4d angles %5d glibc-sin-not-CR %4d glibc-cos-not-CR %4d "
        "rotations-changed %4d\n",
        name.c_str(), c.readings, c.angles, c.sinDiffers, c.cosDiffers, c.rotationsDiffer);
}

struct Case {
    const char* name;
    int count;
    double noise;
    std::uint32_t seed;
    bool list;
};

// Rows with the same count, noise and seed, such as Count60Noisy and Count60NoisyLogsOff, ask for
// the same readings and so enter the total once per row.
const Case cases[] = {
    {"Count5Clean", 5, 0.0, 1, false},
    {"Count6Noisy", 6, 0.01, 2, false},
    {"Count12NoisyList", 12, 0.01, 3, true},
    {"Count29Clean", 29, 0.0, 4, false},
    {"Count60Noisy", 60, 0.01, 5, false},
    {"Count60NoisyLogsOff", 60, 0.01, 5, false},
    {"Count60NoisyTightTarget", 60, 0.01, 6, false},
    {"Count60List", 60, 0.002, 7, true},
    {"Count60FarStart", 60, 0.002, 8, false},
    {"Count60FarStartLogsOff", 60, 0.002, 8, false},
    {"Count120Noisy", 120, 0.01, 9, false},
    {"Count120NoisyLogsOff", 120, 0.01, 9, false},
    {"Count500Noisy", 500, 0.01, 11, false},
    {"Count500NoisyLogsOff", 500, 0.01, 11, false},
    {"Count500CleanList", 500, 0.0, 12, true},
};

}  // namespace

int main(int argc, char** argv) {
    Counts total;
    for (const Case& c : cases) {
        verrin_test::SimulationTruth truth;
        // The seed also moves the probe, to z = 125 for seed 5. This has to match the truth built
        // in whole_calibration_test.cpp, or other readings are counted than the goldens rest on.
        truth.probe = BallValues{0.5, -1.25, 120.0 + c.seed, 1.5};
        const std::vector<ReadingRecord> readings =
            verrin_test::spreadReadings(truth, c.count, c.noise, c.seed);
        Counts counts;
        if (c.list) {
            // Nodes hold single precision angles, so the sines are taken of other arguments than
            // in the array form: 30.1 becomes about 30.10000038 once widened again.
            for (const ReadingNode& n : verrin_test::asList(readings))
                count(n.angle1, n.angle2, n.angle3, counts);
        } else {
            for (const ReadingRecord& r : readings) count(r.angle1, r.angle2, r.angle3, counts);
        }
        print(c.name, counts);
        total.readings += counts.readings;
        total.angles += counts.angles;
        total.sinDiffers += counts.sinDiffers;
        total.cosDiffers += counts.cosDiffers;
        total.rotationsDiffer += counts.rotationsDiffer;
    }
    print("all cases", total);
    // Files get a line each and stay out of the total printed above. The first unreadable one ends
    // the program with 1, leaving later files uncounted.
    for (int i = 1; i < argc; ++i) {
        const verrin::tools::ReadingsFile file = verrin::tools::readReadingsFile(argv[i]);
        if (!file.errors.empty()) {
            std::fprintf(stderr, "%s: unreadable\n", argv[i]);
            return 1;
        }
        Counts counts;
        for (const ReadingRecord& r : file.readings) count(r.angle1, r.angle2, r.angle3, counts);
        print(argv[i], counts);
    }
}
