// Per-reading residuals after a calibration: how far each reading's probe-ball
// centre lies from a fitted sphere surface, and which readings stand out.
// Standing out is the calibration check's call alone (its robust threshold
// and its outliers, verrin_check.h): the text report, the JSON, the plot and
// a second run without outliers all show the same bad touches. Every figure
// of one table (each residual, the median, the threshold, the flags) is taken
// at one answer, which the table names.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "verrin/verrin.h"
#include "verrin/verrin_check.h"

namespace verrin::tools {

struct CalibrationReport;

// The answer a residual table is taken at.
enum class ResidualAnswer {
    library,  // the library's offset and centre (the check found no optimum)
    optimum,  // the check's least-squares optimum, where its outliers are judged
};

struct ResidualReport {
    ResidualAnswer answer = ResidualAnswer::library;
    std::vector<double> residuals;  // per reading, in the length unit; + outside
    std::vector<bool> flagged;      // the check's outliers
    // The check's, at the same answer; NaN when there was no check or it
    // could not tell (then nothing is flagged).
    double median = std::numeric_limits<double>::quiet_NaN();
    double spread = std::numeric_limits<double>::quiet_NaN();  // the check's robust spread
    double limit = std::numeric_limits<double>::quiet_NaN();   // the check's outlier threshold

    // Per row, as the file counts: the reading's number (1-based, among the
    // readings of the first run) and its file line (0: none).
    std::vector<int> readingNumbers;
    std::vector<int> lines;
    // Left out of the run by --drop-outliers: shown, at the same answer, but
    // neither judged nor part of the median.
    std::vector<bool> dropped;
    // The residuals at the library's answer, beside those at the optimum,
    // when the two answers differ by more than three standard errors (empty
    // otherwise). Not flagged: a wrong answer makes every touch look bad.
    std::vector<double> libraryResiduals;

    // The check gave a threshold, so the flags mean something.
    bool judged() const { return std::isfinite(limit); }
    bool showsLibrary() const { return !libraryResiduals.empty(); }
};

// probe: an offset with the ball radius; sphere: a centre with the sphere
// radius. Each residual is |ball centre - sphere centre| - (sphere R + probe
// R). The flags, median, spread and threshold are check's (nullptr: none,
// nothing flagged); the rows are numbered 1, 2, ... with no lines.
ResidualReport computeResiduals(const std::vector<ReadingRecord>& readings, const BallValues& probe,
                                const BallValues& sphere, const VerrinCheckResult* check);

// The table of a finished run: at the check's optimum when it found one (else
// at the library's answer), with the library's residuals beside it when its
// answer is away from the optimum. used: the readings the run calibrated on;
// all: those of the first run (the same without --drop-outliers), whose
// numbering and lines the rows keep, the dropped readings among them.
ResidualReport residualsOfRun(const CalibrationReport& report,
                              const std::vector<ReadingRecord>& used,
                              const std::vector<ReadingRecord>& all);

double median(std::vector<double> values);

}  // namespace verrin::tools
