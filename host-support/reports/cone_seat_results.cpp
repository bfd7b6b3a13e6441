/*
 * Runs the C solves of the analysis library and gathers their per-reading records into index
 * lists. Both entry points keep one order: solve into an array with one record per reading, gather
 * it, fit the shell, then decide. The decision takes the C result, so it has to follow the solve
 * that fills it.
 */
#include "reports/cone_seat_results.h"

namespace verrin::tools {

namespace {

void gather(const std::vector<VerrinConeSeatReading>& perReading, int deviationCount,
            std::vector<double>& deviations, std::vector<Deviation>& outliers) {
    if (deviationCount > 0) {
        deviations.reserve(perReading.size());
        for (const VerrinConeSeatReading& r : perReading) deviations.push_back(r.deviation);
    }
    // Runs whatever deviationCount is, so outliers can be listed while deviations stays empty.
    // Walking in record order keeps the indices ascending.
    for (std::size_t i = 0; i < perReading.size(); ++i) {
        if (perReading[i].outlier != 0) {
            outliers.push_back(Deviation{static_cast<int>(i), perReading[i].deviation});
        }
    }
}

}  // namespace

std::vector<unsigned> coneSeatReasonBits(unsigned reasons) {
    std::vector<unsigned> bits;
    // Shifting the top bit out of an unsigned leaves 0, which ends the loop. Reasons of 5, binary
    // 101, give 1 and then 4.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (reasons & bit) bits.push_back(bit);
    }
    return bits;
}

PivotResult solvePivot(const std::vector<ReadingRecord>& readings, const PivotOptions& options) {
    VerrinPivotOptions solve;
    VerrinPivotDefaultOptions(&solve);
    solve.robust = options.robust ? 1 : 0;
    solve.threshold = options.ransacThreshold;
    PivotResult r;
    std::vector<VerrinConeSeatReading> perReading(readings.size());
    VerrinPivotSolve(readings.data(), static_cast<int>(readings.size()), &solve, &r.c,
                     perReading.data());
    gather(perReading, r.c.deviationCount, r.deviations, r.outliers);
    std::vector<ReadingRecord> used;
    // With neither kept nor dropped counted, both lists stay empty; the shell then gets all
    // readings if the solve used some, none otherwise.
    if (r.c.keptCount + r.c.droppedCount > 0) {
        for (std::size_t i = 0; i < perReading.size(); ++i) {
            (perReading[i].used != 0 ? r.kept : r.dropped).push_back(static_cast<int>(i));
            if (perReading[i].used != 0) used.push_back(readings[i]);
        }
    } else if (r.c.used > 0) {
        used = readings;
    }
    // The sphere test of the readings the solve used, as the solve ran it.
    VerrinConeSeatShellFit(used.data(), static_cast<int>(used.size()), nullptr, &r.shell);
    VerrinPivotDecide(&r.c, options.limit, &r.decision);
    return r;
}

ArticulationResult articulationTest(const std::vector<ReadingRecord>& readings, Vec3 probe,
                                    double limit) {
    const double offset[3] = {probe.x, probe.y, probe.z};
    ArticulationResult r;
    std::vector<VerrinConeSeatReading> perReading(readings.size());
    VerrinArticulationTest(readings.data(), static_cast<int>(readings.size()), offset, &r.c,
                           perReading.data());
    gather(perReading, r.c.deviationCount, r.deviations, r.outliers);
    // No reading is dropped here, so the fit takes them all.
    VerrinConeSeatShellFit(readings.data(), static_cast<int>(readings.size()), offset, &r.shell);
    VerrinArticulationDecide(&r.c, limit, &r.decision);
    return r;
}

}  // namespace verrin::tools
