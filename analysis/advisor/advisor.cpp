/*
 * Turns the readings taken so far into advice: a fitted offset and centre, the cells already
 * touched, a predicted U and the touches to take next. advise returns early when a number is
 * unusable or no cell is reachable, and falls back to the opening sequence when the readings give
 * no estimate. With an estimate, the inverted normal equations, the residuals and the check's
 * findings together feed the prediction, the reason bits and the ranking. The bits gather along
 * the way, and stop is set at the end only if none is present. advise relies on options that
 * validOptions has accepted and on a count that is not negative.
 */
#include "advisor/advisor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "advisor/attitude.h"
#include "advisor/opening.h"
#include "advisor/prediction.h"
#include "advisor/tessellation.h"
#include "check/calibration_check.h"
#include "decision/conformity.h"
#include "uncertainty/fit_model.h"

namespace verrin::advisor {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

// Marks a figure that is not known, so that a 0 is not taken for a result. NaN equals nothing,
// itself included, so it has to be tested with isfinite or isnan.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// The bits that settingsOf acts on. validOptions refuses any other bit, so a new optional setting
// has to be added here as well as there.
constexpr unsigned knownGiven =
    VERRIN_ADVISOR_GIVEN_STEM | VERRIN_ADVISOR_GIVEN_REACH | VERRIN_ADVISOR_GIVEN_ARM_SIGMA;
// The fewest readings that leave the check its minimum degrees of freedom. knownNoise in advise is
// true exactly from this count on.
constexpr int minimumReadings = check::unknownCount + check::minimumDegreesOfFreedom;

bool finite(const ReadingRecord& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) &&
           std::isfinite(r.angle1) && std::isfinite(r.angle2) && std::isfinite(r.angle3);
}

// Exact equality without a tolerance: two touches that merely lie close together are not repeats,
// and neither are angles a full turn apart.
bool same(const ReadingRecord& a, const ReadingRecord& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.angle1 == b.angle1 && a.angle2 == b.angle2 &&
           a.angle3 == b.angle3;
}

// The first reading that repeats an earlier one exactly, and that earlier
// one; -1 when none does.
std::pair<int, int> firstRepeat(const ReadingRecord* readings, int count) {
    // Indices are sorted instead of comparing every pair, which brings equal readings next to each
    // other. With no reading or only one, the loop below does not run and the pair stays -1, -1.
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    const auto key = [&](int i) {
        const ReadingRecord& r = readings[i];
        return std::array<double, 6>{r.x, r.y, r.z, r.angle1, r.angle2, r.angle3};
    };
    // Equal readings are ordered by index, so a neighbour on the left is the nearest earlier copy.
    // The comparison is a valid ordering only without NaN, which is why advise tests the readings
    // with finite before it comes here.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const auto ka = key(a);
        const auto kb = key(b);
        return ka < kb || (ka == kb && a < b);
    });
    std::pair<int, int> found{-1, -1};
    for (std::size_t k = 1; k < order.size(); ++k) {
        const int a = order[k - 1];
        const int b = order[k];
        // Keeps the lowest repeating index. If readings 0, 3 and 5 are equal and so are 1 and 2,
        // the neighbours are (0, 3), (3, 5) and (1, 2), and the result is {2, 1}.
        if (same(readings[a], readings[b]) && (found.first < 0 || b < found.first)) {
            found = {b, a};
        }
    }
    return found;
}

// Text appended to the advice's missing words, "; " between the parts; cut
// at the buffer's end.
struct Words {
    std::string text;
    void add(const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += "; ";
        text += part;
    }
    // The parameter is a reference to the array, so sizeof gives the whole buffer and not the size
    // of a pointer. One byte is kept back for the terminator, and a text that is too long loses
    // its end.
    void write(char (&out)[VERRIN_ADVISOR_MISSING_SIZE]) const {
        const std::size_t n = std::min(text.size(), sizeof out - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
};

// Patterns may hold conversions for doubles only. One that uses a alone is fine, since printf
// ignores surplus arguments; text beyond 159 characters is cut.
std::string format(const char* pattern, double a, double b = 0.0) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// "the lower half at the back": where a direction lies, in the arm's frame
// (X to the right, Y to the back, the stem's side down).
std::string regionWords(const StemFrame& frame, const Vector3d& d) {
    const double latitude = latitudeOf(frame, d);
    std::string words = latitude > 60.0   ? "the top"
                        : latitude >= 0.0 ? "the upper half"
                                          : "the lower half, below the equator,";
    // The part of d square to the stem's axis. For a unit d its length is the cosine of the
    // latitude, so above 0.3 means within about 72.5 degrees of the equator: latitude 65 still
    // gives "the top at the back", while 80 gives "the top" alone.
    const Vector3d h = d - d.dot(frame.up) * frame.up;
    if (h.norm() > 0.3) {
        if (std::abs(h.y()) >= std::abs(h.x())) {
            words += h.y() > 0.0 ? " at the back" : " at the front";
        } else {
            words += h.x() > 0.0 ? " on the right" : " on the left";
        }
    }
    // The lower half's words end in a comma meant to lead into a side; it goes when no side was
    // added.
    if (words.back() == ',') words.pop_back();
    return words;
}

// The component of largest magnitude decides. The sign is dropped because a direction and its
// opposite describe the same axis of the error.
const char* axisName(const Vector3d& worst) {
    int k = 0;
    worst.cwiseAbs().maxCoeff(&k);
    return k == 0 ? "X" : k == 1 ? "Y" : "Z";
}

// A targetU of 0 means that none was stated, and targetTwoSigma takes its place. validOptions
// demands that the latter be above 0, so the result is positive.
double effectiveTarget(const VerrinAdvisorOptions& o) {
    return o.targetU > 0.0 ? o.targetU : o.targetTwoSigma;
}

// The options once given has been applied; the initial values stand for whatever was not given. An
// armSigma of 0 means not stated and drops out when advise takes the largest noise.
struct Settings {
    StemFrame frame;
    double belowEquator = VERRIN_ADVISOR_DEFAULT_BELOW_EQUATOR;
    Reach reach{VERRIN_ADVISOR_DEFAULT_MAX_LEAN, VERRIN_ADVISOR_DEFAULT_MAX_ROLL};
    double armSigma = 0.0;
    int suggestions = VERRIN_ADVISOR_DEFAULT_SUGGESTIONS;
};

// belowEquatorDegrees is read only together with the stem bit: a value set without that bit has no
// effect and the default remains.
Settings settingsOf(const VerrinAdvisorOptions& o) {
    Settings s;
    if ((o.given & VERRIN_ADVISOR_GIVEN_STEM) != 0u) {
        s.frame = stemFrame(Vector3d(o.stemDirection[0], o.stemDirection[1], o.stemDirection[2]));
        s.belowEquator = o.belowEquatorDegrees;
    } else {
        s.frame = stemFrame(Vector3d(0.0, 0.0, -1.0));
    }
    if ((o.given & VERRIN_ADVISOR_GIVEN_REACH) != 0u) {
        s.reach = Reach{o.maxLeanDegrees, o.maxRollDegrees};
    }
    if ((o.given & VERRIN_ADVISOR_GIVEN_ARM_SIGMA) != 0u) s.armSigma = o.armSigma;
    s.suggestions = o.suggestionCount;
    return s;
}

// Only lean and roll are limited; the azimuth may be any. With a maxRoll of 90, rolls of 120 and
// 180 both become 90, so touches that differ in the sequence can end up alike.
Attitude withinReach(Attitude a, const Reach& reach) {
    a.lean = std::min(a.lean, reach.maxLean);
    a.roll = std::clamp(a.roll, -reach.maxRoll, reach.maxRoll);
    return a;
}

// Leaves pose and predictedU alone. They keep the NaN from clear for an opening touch, and advise
// sets them for a ranked one.
void fillSuggestion(VerrinTouchSuggestion& s, int cell, const Attitude& a) {
    const Vector3d& d = tessellation().centres[static_cast<std::size_t>(cell)];
    for (int k = 0; k < 3; ++k) s.direction[k] = d(k);
    s.cell = cell;
    s.leanDegrees = a.lean;
    s.azimuthDegrees = a.azimuth;
    s.rollDegrees = a.roll;
}

// The opening's touches from the next one on, each at the reachable cell
// nearest its nominal direction, within the reach.
void openingSuggestions(const Settings& s, const std::vector<int>& reachable, int next,
                        VerrinAdvice& advice) {
    // The cap keeps the wrap-around below from listing an opening touch twice.
    const int count = std::min(s.suggestions, openingCount);
    for (int k = 0; k < count; ++k) {
        const OpeningTouch& t =
            openingSequence()[static_cast<std::size_t>((next + k) % openingCount)];
        const Vector3d nominal = directionAt(s.frame, t.latitude, t.azimuth);
        // Among unit vectors the largest dot product is the smallest angle. The strict comparison
        // keeps the earlier cell on a tie, and reachable must not be empty, which advise has made
        // sure of. When few cells are reachable, several touches can share one.
        int cell = reachable.front();
        for (const int c : reachable) {
            if (nominal.dot(tessellation().centres[static_cast<std::size_t>(c)]) >
                nominal.dot(tessellation().centres[static_cast<std::size_t>(cell)]))
                cell = c;
        }
        VerrinTouchSuggestion& out = advice.suggestions[advice.suggestionCount++];
        fillSuggestion(out, cell, withinReach(t.attitude, s.reach));
        out.opening = 1;
    }
}

}  // namespace

void defaultOptions(VerrinAdvisorOptions& o) {
    std::memset(&o, 0, sizeof o);
    // With no bit set, settingsOf ignores the stem, reach and arm sigma written below and uses the
    // initial values in Settings. The two sets agree, so a changed default has to be changed in
    // both places.
    o.given = 0u;
    o.targetU = 0.0;
    o.targetTwoSigma = VERRIN_ADVISOR_DEFAULT_TWO_SIGMA;
    o.armSigma = 0.0;
    o.stemDirection[0] = 0.0;
    o.stemDirection[1] = 0.0;
    o.stemDirection[2] = -1.0;
    o.belowEquatorDegrees = VERRIN_ADVISOR_DEFAULT_BELOW_EQUATOR;
    o.maxLeanDegrees = VERRIN_ADVISOR_DEFAULT_MAX_LEAN;
    o.maxRollDegrees = VERRIN_ADVISOR_DEFAULT_MAX_ROLL;
    o.suggestionCount = VERRIN_ADVISOR_DEFAULT_SUGGESTIONS;
}

// The ranges are written as !(value >= limit) so that NaN, which fails every comparison, is
// refused too. Fields whose given bit is absent are not tested, because settingsOf does not read
// them.
bool validOptions(const VerrinAdvisorOptions& o) {
    if ((o.given & ~knownGiven) != 0u) return false;
    if (!(std::isfinite(o.targetU) && o.targetU >= 0.0)) return false;
    if (!(std::isfinite(o.targetTwoSigma) && o.targetTwoSigma > 0.0)) return false;
    // openingSuggestions writes up to this many entries with no bound of its own, so the upper
    // limit here is what bounds it.
    if (o.suggestionCount < 1 || o.suggestionCount > VERRIN_ADVISOR_MAX_SUGGESTIONS) return false;
    if ((o.given & VERRIN_ADVISOR_GIVEN_ARM_SIGMA) != 0u &&
        !(std::isfinite(o.armSigma) && o.armSigma > 0.0))
        return false;
    if ((o.given & VERRIN_ADVISOR_GIVEN_STEM) != 0u) {
        const Vector3d s(o.stemDirection[0], o.stemDirection[1], o.stemDirection[2]);
        if (!s.allFinite() || !(s.norm() > 0.0)) return false;
        // The limit may be negative: -30 leaves only cells at latitude 30 or higher, while 90
        // admits the whole sphere.
        if (!(o.belowEquatorDegrees >= -90.0 && o.belowEquatorDegrees <= 90.0)) return false;
    }
    if ((o.given & VERRIN_ADVISOR_GIVEN_REACH) != 0u) {
        if (!(o.maxLeanDegrees >= 0.0 && o.maxLeanDegrees <= 90.0)) return false;
        if (!(o.maxRollDegrees >= 0.0 && o.maxRollDegrees <= 180.0)) return false;
    }
    return true;
}

void clear(VerrinAdvice& a) {
    // Zeroing comes first, since the NaN and -1 values are written over it. advise counts up
    // suggestionCount, coveredCells and covered from these zeros.
    std::memset(&a, 0, sizeof a);
    a.minimumReadings = minimumReadings;
    a.completion = 0.0;
    a.targetU = notANumber;
    a.sigma = notANumber;
    a.predictedU = notANumber;
    for (int k = 0; k < 3; ++k) {
        a.worstDirection[k] = notANumber;
        a.probe[k] = notANumber;
        a.sphere[k] = notANumber;
    }
    // -1 means none, as 0 is the index of the first reading; the cells below use it for the same
    // reason.
    a.worstOutlier = -1;
    for (VerrinTouchSuggestion& s : a.suggestions) {
        s.direction[0] = s.direction[1] = s.direction[2] = notANumber;
        s.leanDegrees = s.azimuthDegrees = s.rollDegrees = notANumber;
        s.pose =
            ReadingRecord{notANumber, notANumber, notANumber, notANumber, notANumber, notANumber};
        s.predictedU = notANumber;
        s.cell = -1;
    }
}

void clear(VerrinAdviceSpread& spread) {
    spread.errorU = notANumber;
    for (double& a : spread.semiAxes) a = notANumber;
    for (double& a : spread.suggestionWorstAxisU) a = notANumber;
}

// Every call starts afresh; nothing is carried over from earlier advice. Because both outputs are
// cleared first, each early return leaves unknown figures as NaN and stop at 0. The vectors and
// strings used here can throw, so a caller that must not let exceptions out has to catch them.
void advise(const VerrinAdvisorInput& in, const VerrinAdvisorOptions& options, VerrinAdvice& advice,
            VerrinAdviceSpread* spread) {
    clear(advice);
    if (spread != nullptr) clear(*spread);
    Words missing;
    const int n = in.count;
    advice.readings = n;
    advice.targetU = effectiveTarget(options);

    // Bad input: nothing is advised on readings that cannot be used.
    if (!(std::isfinite(in.probeRadius) && in.probeRadius > 0.0 && std::isfinite(in.sphereRadius) &&
          in.sphereRadius > 0.0)) {
        advice.reasons = VERRIN_ADVISOR_INVALID_INPUT;
        missing.add("the probe ball's and the sphere's radii must be numbers above 0");
        missing.write(advice.missing);
        return;
    }
    // Has to run before firstRepeat and the fit, which both need finite numbers. Indices count
    // from 0 but the words count from 1: index 0 is "reading 1".
    for (int i = 0; i < n; ++i) {
        if (!finite(in.readings[i])) {
            advice.reasons = VERRIN_ADVISOR_INVALID_INPUT;
            missing.add("reading " + std::to_string(i + 1) +
                        " holds a value that is not a number: take it again");
            missing.write(advice.missing);
            return;
        }
    }

    const Settings s = settingsOf(options);
    std::vector<int> reachable;
    for (int c = 0; c < cellCount; ++c) {
        const bool within =
            latitudeOf(s.frame, tessellation().centres[static_cast<std::size_t>(c)]) >=
            -s.belowEquator;
        advice.reachable[c] = within ? 1 : 0;
        if (within) reachable.push_back(c);
    }
    advice.reachableCells = static_cast<int>(reachable.size());
    // Past this point at least one cell is reachable. openingSuggestions needs that for its first
    // pick, and the completion figure needs it to have a divisor above 0.
    if (reachable.empty()) {
        advice.reasons = VERRIN_ADVISOR_NO_REACHABLE_CELL;
        missing.add(
            "no cell of the sphere is within reach: allow touches further below the "
            "equator");
        missing.write(advice.missing);
        return;
    }

    unsigned reasons = 0u;
    if (n < minimumReadings) reasons |= VERRIN_ADVISOR_TOO_FEW_READINGS;
    const std::pair<int, int> repeat = firstRepeat(in.readings, n);
    if (repeat.first >= 0) reasons |= VERRIN_ADVISOR_DUPLICATES;

    // The estimate: the check's joint optimum, with its coverage and outliers.
    const double rho = in.probeRadius + in.sphereRadius;
    // Becomes true only if the check finds an optimum and the information matrix can be inverted.
    // x, inverse and poses are meaningful only then, and the branch for a missing estimate returns
    // before they are used.
    bool estimate = false;
    VerrinCheckResult checked{};
    VerrinCheckFindings findings{};
    uncertainty::Vector6 x;
    Matrix6 inverse;
    std::vector<uncertainty::Pose> poses;
    // The opening's length, not minimumReadings, decides whether a fit is tried. Having too few
    // readings for the check is only a reason bit and does not block an estimate.
    if (n >= openingCount) {
        VerrinCheckInput ci{};
        ci.readings = in.readings;
        ci.count = n;
        ci.probeRadius = in.probeRadius;
        ci.sphereRadius = in.sphereRadius;
        // No offset or centre is put forward to be judged, so these are NaN. What counts
        // afterwards is the optimum, the coverage, the outliers, the noise floor and the reason
        // bits.
        for (int k = 0; k < 3; ++k) ci.probe[k] = ci.sphere[k] = notANumber;
        ci.probeTwoSigma = 0.0;
        ci.target = options.targetTwoSigma;
        check::Options co;
        co.armSigma = s.armSigma;
        check::judge(ci, co, checked, findings);
        if (checked.optimumFound != 0) {
            // The offset fills the first three unknowns and the centre the last three. The split
            // of x further down depends on this order.
            for (int k = 0; k < 3; ++k) {
                x(k) = checked.optimumProbe[k];
                x(k + 3) = checked.optimumSphere[k];
            }
            poses = uncertainty::posesOf(in.readings, n);
            // The normal equations are taken at the optimum for a noise of 1; their inverse is the
            // covariance of the unknowns once scaled by sigma squared.
            const uncertainty::Normal normal = uncertainty::normalEquations(poses, x, rho);
            estimate = invertInformation(normal.jtj, inverse);
        }
    }

    if (!estimate) {
        if (n < openingCount) {
            reasons |= VERRIN_ADVISOR_OPENING;
            missing.add("opening: take touch " + std::to_string(n + 1) + " of the " +
                        std::to_string(openingCount) + " of the opening sequence");
        } else {
            reasons |= VERRIN_ADVISOR_ONE_DIRECTION;
            missing.add(
                "the touches so far do not fix the offset and the centre (from one "
                "direction, or the link not turned): take the opening touches");
        }
        if (repeat.first >= 0) {
            missing.add("reading " + std::to_string(repeat.first + 1) + " repeats reading " +
                        std::to_string(repeat.second + 1));
        }
        advice.reasons = reasons;
        // Below openingCount the remainder is n itself, so the first suggestion is the touch named
        // in the words. With exactly openingCount readings and still no estimate it is 0, and the
        // sequence starts over.
        openingSuggestions(s, reachable, n % openingCount, advice);
        missing.write(advice.missing);
        return;
    }

    advice.hasEstimate = 1;
    for (int k = 0; k < 3; ++k) {
        advice.probe[k] = x(k);
        advice.sphere[k] = x(k + 3);
    }
    // The mask.
    std::array<bool, faceCount> faceReachable{};
    std::array<bool, faceCount> faceCovered{};
    std::vector<Vector3d> directions;
    directions.reserve(poses.size());
    for (const uncertainty::Pose& p : poses) {
        // Where a touch landed is worked out from its reading and the fit, not from an earlier
        // suggestion. A touch without a cell is left out of the mask and of the distances used for
        // the candidates.
        const Vector3d d = uncertainty::separation(p, x);
        const int cell = cellOf(d);
        if (cell < 0) continue;
        directions.push_back(d.normalized());
        // Stops at 255 instead of growing further: 300 touches in one cell show as 255.
        if (advice.covered[cell] < 255) ++advice.covered[cell];
    }
    int reachableFaces = 0;
    int coveredFaces = 0;
    for (int c = 0; c < cellCount; ++c) {
        // coveredCells includes touched cells outside the reach, while a face counts as covered
        // only through a cell that is both reachable and touched.
        if (advice.covered[c] > 0) ++advice.coveredCells;
        if (advice.reachable[c] != 0) faceReachable[static_cast<std::size_t>(faceOf(c))] = true;
        if (advice.reachable[c] != 0 && advice.covered[c] > 0)
            faceCovered[static_cast<std::size_t>(faceOf(c))] = true;
    }
    for (int f = 0; f < faceCount; ++f) {
        reachableFaces += faceReachable[static_cast<std::size_t>(f)] ? 1 : 0;
        coveredFaces += faceCovered[static_cast<std::size_t>(f)] ? 1 : 0;
    }
    // One touched cell is enough for its whole face, so 4 covered faces out of 16 reachable give
    // 25. A covered face is also a reachable one, which keeps the figure at 100 or below.
    advice.completion = 100.0 * coveredFaces / reachableFaces;

    // The noise a touch is predicted with.
    std::vector<double> res;
    uncertainty::residuals(poses, x, rho, res);
    double squares = 0.0;
    for (const double e : res) squares += e * e;
    // The divisor is the readings left over after the fitted unknowns. With 6 unknowns, 10
    // readings and squares adding up to 0.0004 this is sqrt(0.0004 / 4) = 0.01. Without a surplus
    // reading the scatter is unknown, not 0.
    const double scatter =
        n > check::unknownCount ? std::sqrt(squares / (n - check::unknownCount)) : notANumber;
    // The finite tests matter because std::max keeps or drops a NaN depending on the order of its
    // arguments. An arm sigma of 0.005, a floor of 0.002 and a scatter of 0.01 give 0.01.
    double sigma =
        std::max(s.armSigma, std::isfinite(findings.noiseFloor) ? findings.noiseFloor : 0.0);
    if (std::isfinite(scatter)) sigma = std::max(sigma, scatter);
    if (!(sigma > 0.0)) {
        reasons |= VERRIN_ADVISOR_NO_NOISE;
        sigma = 1.0;  // ranks the touches; no U is stated
    } else {
        advice.sigma = sigma;
    }

    const OffsetSpread now = offsetSpread(inverse, sigma);
    for (int k = 0; k < 3; ++k) advice.worstDirection[k] = now.worst(k);
    if ((reasons & VERRIN_ADVISOR_NO_NOISE) == 0u) {
        advice.predictedU = now.u;
        if (spread != nullptr) {
            spread->errorU = now.u;
            for (int k = 0; k < 3; ++k) spread->semiAxes[k] = now.axes(k);
        }
    }
    // Without a noise figure the target cannot be shown to be met, so the bit is set without
    // asking decideConformity, and the advice cannot say stop.
    if ((reasons & VERRIN_ADVISOR_NO_NOISE) != 0u ||
        analysis::decideConformity(now.u, 0.0, advice.targetU) != analysis::Conformity::conforms) {
        reasons |= VERRIN_ADVISOR_TARGET_NOT_REACHED;
    }
    const bool poorCoverage =
        (checked.reasons & (VERRIN_CHECK_POOR_COVERAGE | VERRIN_CHECK_ILL_CONDITIONED)) != 0u;
    if (poorCoverage) reasons |= VERRIN_ADVISOR_COVERAGE;
    if (checked.outlierCount > 0) {
        reasons |= VERRIN_ADVISOR_OUTLIERS;
        advice.outlierCount = checked.outlierCount;
        // The count may exceed the list, so the search covers only the listed entries. Residuals
        // carry a sign: among 0.02, -0.05 and 0.03 the second is the worst.
        int worst = 0;
        const int listed = std::min(checked.outlierCount, VERRIN_CHECK_MAX_OUTLIERS);
        for (int k = 1; k < listed; ++k) {
            if (std::abs(checked.outlierResidual[k]) > std::abs(checked.outlierResidual[worst]))
                worst = k;
        }
        advice.worstOutlier = checked.outlierIndex[worst];
    }
    // The comparison with sigma waits until there are enough degrees of freedom, as a scatter from
    // a few surplus readings says little. The check's own bit was judged on targetTwoSigma,
    // whereas this comparison uses the target in force, which may be targetU.
    const bool knownNoise = n - check::unknownCount >= check::minimumDegreesOfFreedom;
    if ((checked.reasons & VERRIN_CHECK_TARGET_TOO_LOOSE) != 0u ||
        (knownNoise && advice.targetU > check::loosestTargetToNoise * sigma)) {
        reasons |= VERRIN_ADVISOR_TARGET_TOO_LOOSE;
    }

    // The candidates: every reachable cell, or while the coverage is poor
    // those furthest from any touch (within 80 % of the largest distance).
    std::vector<int> cells = reachable;
    if (poorCoverage && !directions.empty()) {
        std::vector<double> gap(cells.size());
        double widest = 0.0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Vector3d& c = tessellation().centres[static_cast<std::size_t>(cells[i])];
            // Holds the largest cosine, thus the smallest angle, to any touch; -1 is the lowest a
            // cosine can be. The clamp below keeps rounding just above 1 from turning acos into
            // NaN.
            double nearest = -1.0;
            for (const Vector3d& d : directions) nearest = std::max(nearest, c.dot(d));
            gap[i] = std::acos(std::clamp(nearest, -1.0, 1.0));
            widest = std::max(widest, gap[i]);
        }
        // With gaps of 10, 50 and 60 degrees the limit is 48, so the last two cells stay. The cell
        // with the widest gap always passes, so the list cannot become empty.
        std::vector<int> far;
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (gap[i] >= 0.8 * widest) far.push_back(cells[i]);
        cells = far;
    }
    const Vector3d offset = x.head<3>();
    const Vector3d centre = x.tail<3>();
    const std::vector<Candidate> candidates = candidatesAt(s.frame, cells, s.reach, offset);
    const std::vector<Ranked> ranked = rankCandidates(inverse, candidates, sigma, s.suggestions);
    for (const Ranked& r : ranked) {
        const Candidate& c = candidates[static_cast<std::size_t>(r.candidate)];
        VerrinTouchSuggestion& out = advice.suggestions[advice.suggestionCount++];
        fillSuggestion(out, c.cell, c.attitude);
        // A pose needs an offset and a centre, so only suggestions made from an estimate carry
        // one.
        out.pose = poseFor(c.rotation, c.direction, offset, centre, rho);
        if ((reasons & VERRIN_ADVISOR_NO_NOISE) == 0u) {
            out.predictedU = r.u;
            // suggestionCount was already raised when out was taken, hence the - 1 that keeps this
            // figure level with its suggestion.
            if (spread != nullptr)
                spread->suggestionWorstAxisU[advice.suggestionCount - 1] = r.worstAxisU;
        }
    }

    // What is missing, the gravest first.
    if (advice.worstOutlier >= 0) {
        // The order of the parts matters because Words::write cuts the end: when space runs out,
        // the later and lesser ones are lost.
        missing.add("reading " + std::to_string(advice.worstOutlier + 1) +
                    " stands out from the others: take it again" +
                    (advice.outlierCount > 1
                         ? " (" + std::to_string(advice.outlierCount) + " readings stand out)"
                         : std::string()));
    }
    if (repeat.first >= 0) {
        missing.add("reading " + std::to_string(repeat.first + 1) + " repeats reading " +
                    std::to_string(repeat.second + 1) + ": take a new touch instead");
    }
    // The words describe the first suggestion, so text and list point to the same place. The Z
    // axis only fills in when there is no suggestion.
    const Vector3d next = advice.suggestionCount > 0 ? Vector3d(advice.suggestions[0].direction[0],
                                                                advice.suggestions[0].direction[1],
                                                                advice.suggestions[0].direction[2])
                                                     : Vector3d::UnitZ();
    if (poorCoverage) {
        missing.add("touch " + regionWords(s.frame, next) +
                    format(": the touches leave a cone of %.0f degrees empty and the probe has "
                           "turned %.0f degrees",
                           checked.coverage.largestEmptyCone, checked.coverage.orientationSpread));
    }
    if ((reasons & VERRIN_ADVISOR_TARGET_NOT_REACHED) != 0u) {
        // The region is told in the arm's frame, but the axis letter belongs to the offset and so
        // to the last link's frame. A missing noise figure has no part of its own; it is told
        // here, since that case always sets this bit too.
        std::string words = "touch " + regionWords(s.frame, next) + ": the offset's " +
                            axisName(now.worst) + " is poorly fixed";
        if ((reasons & VERRIN_ADVISOR_NO_NOISE) == 0u)
            words += format(" (U of its error %.4g, target %.4g)", now.u, advice.targetU);
        else
            words += " (no noise known yet: state the arm's sigma)";
        missing.add(words);
    }
    if ((reasons & VERRIN_ADVISOR_TOO_FEW_READINGS) != 0u) {
        missing.add("take at least " + std::to_string(minimumReadings - n) +
                    " more touches: the check judges " + std::to_string(minimumReadings) +
                    " or more");
    }
    if ((reasons & VERRIN_ADVISOR_TARGET_TOO_LOOSE) != 0u) {
        missing.add(
            format("the target is more than %.0f times the readings' noise and judges "
                   "nothing: set a tighter one",
                   check::loosestTargetToNoise));
    }
    advice.reasons = reasons;
    // Any bit prevents stopping, so a newly added reason does so without a change here.
    advice.stop = reasons == 0u ? 1 : 0;
    missing.write(advice.missing);
}

}  // namespace verrin::advisor
