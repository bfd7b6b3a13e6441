// The screening of a calibration's readings before the library runs: which
// readings it calls gross, when it warns of a long run, and what
// --drop-outliers leaves out.
#include "session/screening.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "readings/readings_file.h"
#include "session/calibration_input.h"
#include "session/library_rules.h"

namespace {

using namespace verrin::tools;

// The sample (noise 0.01) with the Y of its reading on line 13 moved by
// -shift: 50 makes the run of minutes the command's tests use.
CalibrationInput sampleWithShift(double shift, double target) {
    ReadingsFile file = readReadingsFile(SAMPLE_READINGS);
    EXPECT_TRUE(file.errors.empty());
    for (ReadingRecord& r : file.readings) {
        if (r.y == 50.451248) r.y -= shift;
    }
    CalibrationRequest request;
    EXPECT_TRUE(file.lineNumbers.size() > 2 && file.lineNumbers[2] == 13);
    std::string error;
    EXPECT_TRUE(requestFromReadingsFile("shifted.csv", std::move(file), "", "", request, error));
    request.target = target;
    CalibrationInput input;
    InputProblem problem;
    EXPECT_TRUE(prepareCalibration(std::move(request), input, problem)) << problem.message;
    return input;
}

bool anyHas(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

struct ScreeningCase {
    const char* name;
    double shift;
    double target;
    bool gross;       // line 13 is named
    bool mayRunLong;  // and a run of up to 125 s is foretold
};

TEST(Screening, NamesReadingsThatKeepTheFitPoor) {
    const ScreeningCase cases[] = {
        {"the sample", 0.0, 0.05, false, false},
        // A bad touch, an outlier for the check, is the check's to name after the run.
        {"a bad touch", 1.0, 0.05, false, false},
        {"5 off, loose target", 5.0, 1.0, true, false},
        {"5 off, tight target", 5.0, 0.05, true, true},
        {"50 off at target 1", 50.0, 1.0, true, true},
        {"50 off, a target above its two sigma", 50.0, 20.0, true, false},
    };
    for (const ScreeningCase& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationInput input = sampleWithShift(c.shift, c.target);
        const Screening s = screenCalibration(input, false);
        ASSERT_TRUE(s.fitted);
        EXPECT_EQ(input.readings.size(), 60u);  // nothing left out without drop
        EXPECT_EQ(s.mayRunLong, c.mayRunLong);
        EXPECT_EQ(s.outliers, c.shift > 0.0 ? 1 : 0);
        if (!c.gross) {
            EXPECT_TRUE(s.gross.empty()) << s.gross.front().residual;
            EXPECT_TRUE(input.warnings.empty()) << input.warnings.front();
            continue;
        }
        ASSERT_EQ(s.gross.size(), 1u);
        EXPECT_EQ(s.gross[0].line, 13);
        EXPECT_EQ(s.gross[0].index, 2);
        EXPECT_GT(std::fabs(s.gross[0].residual - s.residualMedian), s.outlierThreshold);
        EXPECT_TRUE(anyHas(input.warnings, "shifted.csv:13: far off the other readings"));
        EXPECT_TRUE(anyHas(input.warnings, "--drop-outliers leaves it out of the first run"));
        EXPECT_EQ(anyHas(input.warnings, "may take up to about 125 s"), c.mayRunLong);
        if (c.mayRunLong) {
            EXPECT_EQ(s.longestSeconds, passLimitWhilePoor * probeSolveTimeLimitSeconds);
            EXPECT_GT(s.twoSigma, std::max(c.target, refinementTwoSigma));
        }
    }
}

TEST(Screening, DropLeavesTheGrossReadingsOutWithTheirLines) {
    CalibrationInput input = sampleWithShift(50.0, 1.0);
    const std::vector<int> linesBefore = input.lineNumbers;
    const Screening s = screenCalibration(input, true);
    ASSERT_EQ(s.gross.size(), 1u);
    ASSERT_EQ(input.readings.size(), 59u);
    ASSERT_EQ(input.lineNumbers.size(), 59u);
    EXPECT_EQ(input.readingsInSource, 60);
    EXPECT_EQ(std::count(input.lineNumbers.begin(), input.lineNumbers.end(), 13), 0);
    // The others keep their order and lines.
    std::vector<int> expected = linesBefore;
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(input.lineNumbers, expected);
    EXPECT_EQ(input.readings[2].y, 51.302944);  // line 14's reading follows line 12's
    EXPECT_TRUE(anyHas(input.warnings,
                       "--drop-outliers: 1 reading far off the others left out "
                       "of the first run (line 13)"));
    EXPECT_FALSE(anyHas(input.warnings, "may take up to"));

    // Screened again, what is left has nothing gross.
    const Screening again = screenReadings(input);
    EXPECT_TRUE(again.fitted);
    EXPECT_TRUE(again.gross.empty());
}

// Many readings far off are not left out: with them a fit is no judge of
// which readings are the bad ones.
TEST(Screening, DropKeepsReadingsWhenManyAreFarOff) {
    CalibrationInput input = sampleWithShift(0.0, 1.0);
    // 20 readings, every third, 200 off in Z: each is far off, but they
    // are a third of them.
    for (std::size_t i = 0; i < 20; ++i) input.readings[i * 3].z += 200.0;
    const Screening s = screenCalibration(input, true);
    ASSERT_TRUE(s.fitted);
    EXPECT_EQ(s.gross.size(), 20u);
    EXPECT_EQ(input.readings.size(), 60u);
    EXPECT_TRUE(anyHas(input.warnings,
                       "more than a quarter is too many to leave out before the "
                       "run, so they stay in"));
    // Each is named.
    std::size_t named = 0;
    for (const std::string& w : input.warnings) named += w.rfind("shifted.csv:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(named, namedGrossReadings);
}

// Readings without a file (digitized) are named by their place.
TEST(Screening, ReadingsWithoutLinesAreNamedByTheirPlace) {
    CalibrationInput input = sampleWithShift(50.0, 1.0);
    std::fill(input.lineNumbers.begin(), input.lineNumbers.end(), 0);
    input.source = "digitized";
    screenCalibration(input, true);
    EXPECT_TRUE(anyHas(input.warnings, "digitized: reading 3: far off the other readings"));
    EXPECT_TRUE(anyHas(input.warnings, "left out of the first run (reading 3)"));
}

}  // namespace
