/*
 * Fits the offset and the centre jointly to the readings, picks out those far enough off to keep
 * the library's fit poor, and words warnings about them. screenReadings works out the numbers;
 * nameGrossReadings turns them into text and, when asked, removes the readings. screenCalibration
 * puts the warnings into the input and may shorten it, while screeningWarnings returns them and
 * leaves the input's lists alone.
 */
#include "session/screening.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>

#include "check/calibration_check.h"
#include "session/library_rules.h"
#include "verrin/verrin_check.h"

namespace verrin::tools {

namespace {

// Where a reading came from: its file line, or its place among the readings.
std::string placeOf(const std::string& source, const OutlierLine& reading) {
    if (reading.line > 0) return fmt::format("{}:{}", source, reading.line);
    // index counts from 0, the text from 1: index 4 prints as reading 5.
    return fmt::format("{}: reading {}", source, reading.index + 1);
}

std::string listOf(const std::vector<OutlierLine>& readings) {
    // The first entry decides for the whole list, so the lines must be known for all of the
    // readings or for none.
    const bool lines = !readings.empty() && readings.front().line > 0;
    std::string list = lines ? (readings.size() == 1 ? "line " : "lines ")
                             : (readings.size() == 1 ? "reading " : "readings ");
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (i == namedGrossReadings) {
            list += fmt::format(" and {} more", readings.size() - i);
            break;
        }
        if (i > 0) list += ", ";
        const OutlierLine& r = readings[i];
        list += std::to_string(lines ? r.line : r.index + 1);
    }
    return list;
}

}  // namespace

Screening screenReadings(const CalibrationInput& input) {
    Screening screening;
    const int n = static_cast<int>(input.readings.size());
    VerrinCheckInput check{};
    check.readings = input.readings.data();
    check.count = n;
    check.probeRadius = input.probe.r;
    check.sphereRadius = input.sphere.r;
    const double start[2][3] = {{input.probe.x, input.probe.y, input.probe.z},
                                {input.sphere.x, input.sphere.y, input.sphere.z}};
    for (int k = 0; k < 3; ++k) {
        check.probe[k] = start[0][k];
        check.sphere[k] = start[1][k];
    }
    check.probeTwoSigma = noTwoSigma;  // nothing has run yet
    check.target = input.target;
    // The result holds the outliers' table: too large for a worker's stack.
    // Only the optimum and the outliers are read here; the readings' poses and
    // closed-form optimum stay in the input's memo for the run's own check.
    const auto result = std::make_unique<VerrinCheckResult>();
    VerrinCheckFindings findings;
    check::checkCalibration(&check, nullptr, result.get(), &findings, input.checkMemo.get(),
                            check::Extent::optimumAndOutliers);
    // With one reading, n - 1 would divide by zero below. The result returned here has no gross
    // readings, so nothing is warned of or dropped.
    if (result->optimumFound == 0 || n < 2) return screening;

    screening.fitted = true;
    screening.residualMedian = result->residualMedian;
    screening.outlierThreshold = result->outlierThreshold;
    // The root changes a mean over n into one over n - 1: with 5 readings and an rms of 0.004 this
    // gives 2 * 0.004 * sqrt(1.25), about 0.0089.
    screening.twoSigma =
        2.0 * result->optimumRms * std::sqrt(static_cast<double>(n) / static_cast<double>(n - 1));
    // One reading's weight in the two sigma falls with the root of n, so the distance needed grows
    // with it: 0.25 for 25 readings, 0.5 for 100.
    const double grossDeviation = refinementTwoSigma * std::sqrt(static_cast<double>(n)) / 2.0;
    screening.outliers = result->outlierCount;
    for (const OutlierLine& o : outlierLines(*result, input.lineNumbers)) {
        if (std::fabs(o.residual - result->residualMedian) >= grossDeviation) {
            screening.gross.push_back(o);
        }
    }
    // Gross readings alone are not enough: with a target at or above the two sigma, the run is not
    // expected to last.
    screening.mayRunLong = !screening.gross.empty() && screening.twoSigma > input.target;
    if (screening.mayRunLong) {
        // 25 passes of 5 s each give 125 s.
        screening.longestSeconds = passLimitWhilePoor * probeSolveTimeLimitSeconds;
    }
    return screening;
}

namespace {

// The warnings of screening; with dropFrom (input itself), the readings
// left out of it.
void nameGrossReadings(const Screening& screening, const CalibrationInput& input,
                       CalibrationInput* dropFrom, std::vector<std::string>& warnings) {
    const bool drop = dropFrom != nullptr;
    const std::vector<OutlierLine>& gross = screening.gross;
    if (gross.empty()) return;

    const std::string& source = input.source;
    for (std::size_t i = 0; i < gross.size() && i < namedGrossReadings; ++i) {
        warnings.push_back(fmt::format(
            "{}: far off the other readings: residual {:.6f} in a joint fit of the offset and "
            "the centre (median {:.6f}; an outlier is further than {:.6f} from it)",
            placeOf(source, gross[i]), gross[i].residual, screening.residualMedian,
            screening.outlierThreshold));
    }
    const std::size_t count = gross.size();
    const char* s = count == 1 ? "" : "s";
    const char* them = count == 1 ? "it" : "them";
    const int used = static_cast<int>(input.readings.size());
    const int kept = used - static_cast<int>(count);
    // Many readings far off are no few bad touches but a fit that went
    // wrong or readings of another kind: not for a screening to pick from.
    const bool few = count * 4 <= input.readings.size();
    // The quarter is tested in whole numbers: 5 of 20 readings may go (20 <= 20), 5 of 19 may not
    // (20 > 19).
    if (drop && kept >= minReadings && few) {
        std::vector<bool> left(input.readings.size(), false);
        // The indices come from the screening of this same input, so its readings must not have
        // changed in between.
        for (const OutlierLine& o : gross) left[static_cast<std::size_t>(o.index)] = true;
        std::vector<ReadingRecord> readings;
        std::vector<int> lineNumbers;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (left[i]) continue;
            readings.push_back(input.readings[i]);
            lineNumbers.push_back(input.lineNumbers[i]);
        }
        // input and dropFrom are one object, so the kept readings were copied out first and input
        // is shortened from here on. The return skips the warnings below, which describe a run
        // with the far-off readings still in.
        dropFrom->readings = std::move(readings);
        dropFrom->lineNumbers = std::move(lineNumbers);
        warnings.push_back(
            fmt::format("--drop-outliers: {} reading{} far off the others left out of the first "
                        "run ({})",
                        count, s, listOf(gross)));
        return;
    }
    if (drop) {
        // When both limits are broken, the quarter is the reason given.
        warnings.push_back(fmt::format(
            "--drop-outliers: {} of {} readings are far off the others; {}, so they stay in", count,
            used,
            few ? "too few would be left to calibrate without them"
                : "more than a quarter is too many to leave out before the run"));
    }
    // Also reached after a refused drop, where the hint at --drop-outliers is left off because the
    // option was already given.
    if (screening.mayRunLong) {
        warnings.push_back(fmt::format(
            "{} reading{} far off the others keep{} the library's fit poor (two sigma about "
            "{:.6f}, above the target {} and {}): the calibration may take up to about {:.0f} s, "
            "its {} passes each running a solve to its {:.0f}-s limit{}",
            count, s, count == 1 ? "s" : "", screening.twoSigma, input.target, refinementTwoSigma,
            screening.longestSeconds, passLimitWhilePoor, probeSolveTimeLimitSeconds,
            drop ? "" : fmt::format("; --drop-outliers leaves {} out of the first run", them)));
    } else if (!drop) {
        warnings.push_back(
            fmt::format("{} reading{} far off the others; --drop-outliers leaves {} out of the "
                        "first run",
                        count, s, them));
    }
}

}  // namespace

Screening screenCalibration(CalibrationInput& input, bool drop) {
    // The result describes the readings before some are left out, so its indices and counts do not
    // fit a shortened input.
    const Screening screening = screenReadings(input);
    nameGrossReadings(screening, input, drop ? &input : nullptr, input.warnings);
    return screening;
}

std::vector<std::string> screeningWarnings(const CalibrationInput& input) {
    std::vector<std::string> warnings;
    nameGrossReadings(screenReadings(input), input, nullptr, warnings);
    return warnings;
}

}  // namespace verrin::tools
