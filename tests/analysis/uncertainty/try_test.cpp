/*
 * Simulates calibrations for three group choices and three reading counts, evaluates the
 * uncertainty of each and prints the results for reading by eye. It asserts nothing about the
 * figures. Each of the nine runs prints one summary line, followed by a line for each uncertainty
 * source with its share for the probe and the sphere.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include "simulated.h"
namespace verrin_test {
TEST(Try, Numbers) {
    for (auto groups : std::vector<std::vector<int>>{{}, {2}, {1}}) {
      for (int count : {29, 60, 500}) {
        SimulatedCalibration c = simulatedCalibration(count, 3, groups);
        VerrinUncertaintyOptions o;
        VerrinUncertaintyDefaultOptions(&o);
        o.given = VERRIN_GIVEN_SPHERE_DIAMETER | VERRIN_GIVEN_PROBE_DIAMETER;
        o.sphereDiameter = 12.7; o.sphereDiameterU = 0.001; o.probeDiameterU = 0.002;
        VerrinUncertaintyResult r;
        // One entry per reading, sized before the call because the evaluation gets only a bare
        // pointer.
        std::vector<VerrinLeaveOneOut> loo(c.readings.size());
        auto t0 = std::chrono::steady_clock::now();
        VerrinUncertaintyEvaluate(&c.input, &o, &r, loo.data(), nullptr, nullptr);
        // Covers the evaluation alone, as the simulation is done before t0 is taken.
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("g%zu n=%d reasons=%x U lin %.6f mc %.6f semi lin %.6f mc %.6f trials %d batches %d stab %d valid %d diff %.2g tol %.2g loo %.6f max %.6f rho %.5f+-%.5f nom %.5f  %.3fs nu %.1f\n",
            groups.size(), count, r.reasons, r.linearisedProbe.expandedUncertainty, r.monteCarloProbe.expandedUncertainty,
            r.linearisedProbe.semiAxes[0], r.monteCarloProbe.semiAxes[0], r.trials, r.batches, r.stabilised, r.linearValid,
            r.validationDifference, r.validationTolerance, r.leaveOneOutRms, r.leaveOneOutMax, r.fittedRadiusSum, r.fittedRadiusSumU, r.nominalRadiusSum, s, r.effectiveDegreesOfFreedom);
        for (int k = 0; k < r.sourceCount; ++k) std::printf("   %s %.6f %.6f\n", VerrinUncertaintySourceName(r.sources[k].source), r.sources[k].probe, r.sources[k].sphere);
      }
    }
}
}
