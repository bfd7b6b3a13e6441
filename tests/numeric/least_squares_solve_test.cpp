// The Gauss-Newton solve of LeastSquaresModel: convergence, the stop tests and
// their order, the derivative steps, the statistics and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "log/calibration_log.h"
#include "models/host_environment.h"
#include "numeric/least_squares_model.h"
#include "platform/platform.h"
#include "support/case_name.h"
#include "support/failing_allocation.h"
#include "support/host_events.h"
#include "support/scratch_folder.h"

namespace {

using verrin_test::CaseName;

using verrin::LeastSquaresModel;
using verrin::SolveStop;
using verrin_test::HostEvent;

// A model whose residual is a function of the parameters, recording every call
// with the parameters it saw.
class TestModel : public LeastSquaresModel {
public:
    struct Call {
        int observation;
        int component;
        std::vector<double> parameters;
    };
    using Residual = std::function<double(const TestModel&, int, int)>;

    TestModel(int observations, int components, int parameterTotal, std::uint32_t mask, Residual f)
        : f_(std::move(f)) {
        setComponentsPerObservation(components);
        allocateParameters(parameterTotal);
        setAdjustMask(mask);
        setObservationCount(observations);
    }

    double residual(int observation, int component) override {
        ++callCount;
        if (record && calls.size() < 100000) {
            std::vector<double> now(getParameterCount());
            for (int i = 0; i < getParameterCount(); ++i) now[i] = getParameter(i);
            calls.push_back({observation, component, now});
        }
        return f_(*this, observation, component);
    }

    double p(int i) const { return getParameter(i); }

    // The solve as the models run it: the host's abort event and tick count,
    // and the trace in the model's log.
    double solve(verrin::platform::EventHandle abortEvent, double threshold,
                 std::uint32_t timeLimitMs) {
        verrin::HostSolveEnvironment environment(abortEvent);
        log.beginSolve(environment.logOutput());
        const verrin::SolveSummary summary =
            LeastSquaresModel::solve(environment, &log, threshold, timeLimitMs);
        log.endSolveWithoutResultLine(summary);
        return summary.result();
    }
    void setLogFileName(const char* name) { log.setFileName(name); }
    verrin::ModelLog log{"TEST"};

    bool record = true;  // the first 100000 calls
    long long callCount = 0;
    std::vector<Call> calls;

private:
    Residual f_;
};

// Never reached by a healthy solve here; a regression that stops converging
// ends at it instead of running on.
constexpr std::uint32_t noTimeLimit = 10000;

// r0 = 1 + p, r1 = 1 - p from p = 0.25: the first pass has residuals
// (1.25, 0.75), base step 0.25, derivatives exactly (1, -1), N = 2, g = 0.5,
// so it subtracts exactly 0.25 and lands on p = 0; every later pass has the
// residuals (1, 1) and adjusts by exactly 0.
class QuarterStepModel : public TestModel {
public:
    QuarterStepModel()
        : TestModel(2, 1, 1, 1u, [](const TestModel& m, int o, int) {
              return o == 0 ? 1.0 + m.p(0) : 1.0 - m.p(0);
          }) {
        setParameter(0, 0.25);
    }
};
const double firstPassTwoSigma = 2.0 * std::sqrt(0.125);  // residuals (1.25, 0.75)

enum class Event { None, Clear, Signalled };

struct StopCase {
    const char* name;
    Event event;
    double threshold;
    double adjustLimit;
    int passes;
    SolveStop stop;
};

class SolveStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(SolveStopTest, EndsAfterTheExpectedPass) {
    const StopCase& c = GetParam();
    QuarterStepModel model;
    model.record = false;
    model.setAdjustLimit(c.adjustLimit);
    HostEvent clear(false);
    HostEvent signalled(true);
    const verrin::platform::EventHandle event = c.event == Event::None    ? nullptr
                                                : c.event == Event::Clear ? clear.handle()
                                                                          : signalled.handle();

    const double result = model.solve(event, c.threshold, noTimeLimit);

    EXPECT_EQ(model.lastStop(), c.stop);
    EXPECT_EQ(model.lastPassCount(), c.passes);
    EXPECT_EQ(model.callCount, 2 * 2 * c.passes);  // n (1 + M) residuals per pass
    // Every pass's update is applied, the stopping one's included.
    EXPECT_EQ(model.p(0), 0.0);
    EXPECT_EQ(model.getMaxAdjust(), c.passes == 1 ? 0.25 : 0.0);
    // A stop at the adjust limit is a success like the others.
    EXPECT_EQ(result, c.passes == 1 ? firstPassTwoSigma : 0.0);
    EXPECT_EQ(result, model.getTwoSigma());
}

const double aboveQuarter = std::nextafter(0.25, 1.0);

INSTANTIATE_TEST_SUITE_P(Stops, SolveStopTest,
                         ::testing::Values(
                             // maxAdjust equal to the threshold is not below it.
                             StopCase{"ThresholdEqualToMaxAdjustGoesOn", Event::None, 0.25, 1e6, 2,
                                      SolveStop::Converged},
                             StopCase{"ThresholdAboveMaxAdjustStops", Event::None, aboveQuarter,
                                      1e6, 1, SolveStop::Converged},
                             // Threshold 0 never converges, so only the adjust limit can stop.
                             StopCase{"AdjustLimitEqualToMaxAdjustStops", Event::None, 0.0, 0.25, 1,
                                      SolveStop::AdjustLimit},
                             StopCase{"AdjustLimitAboveMaxAdjustGoesOn", Event::None, 0.25,
                                      aboveQuarter, 2, SolveStop::Converged},
                             StopCase{"SignalledEventStillRunsOnePass", Event::Signalled, 0.0, 1e6,
                                      1, SolveStop::Aborted},
                             StopCase{"AbortIsTestedBeforeTheAdjustLimit", Event::Signalled, 0.0,
                                      0.25, 1, SolveStop::Aborted},
                             StopCase{"AbortIsTestedBeforeConvergence", Event::Signalled, 1e300,
                                      1e6, 1, SolveStop::Aborted},
                             StopCase{"ClearEventDoesNotStop", Event::Clear, 0.25, 1e6, 2,
                                      SolveStop::Converged}),
                         CaseName());

// With threshold 0 the quarter-step model never converges, so the time limit
// of 0 ends it: after the first pass at whose end the tick count differs from
// the start. Every earlier pass ended with the start tick, so no tick read
// inside it can differ from the one read in the first pass.
TEST(SolveTest, TimeLimitZeroEndsOnceTheTickHasMoved) {
    std::vector<std::uint32_t> lastCallTick;  // read in the last residual call of each pass
    long long calls = 0;
    TestModel model(2, 1, 1, 1u, [&](const TestModel& m, int o, int) {
        if (++calls % 4 == 0) lastCallTick.push_back(verrin::platform::tickCount());
        return o == 0 ? 1.0 + m.p(0) : 1.0 - m.p(0);
    });
    model.record = false;
    model.setParameter(0, 0.25);
    const std::uint32_t before = verrin::platform::tickCount();

    const double result = model.solve(nullptr, 0.0, 0);
    const std::uint32_t after = verrin::platform::tickCount();

    EXPECT_EQ(model.lastStop(), SolveStop::TimeLimit);
    EXPECT_EQ(result, model.lastPassCount() == 1 ? firstPassTwoSigma : 0.0);
    ASSERT_EQ(static_cast<int>(lastCallTick.size()), model.lastPassCount());
    for (std::size_t k = 0; k + 1 < lastCallTick.size(); ++k) {
        ASSERT_EQ(lastCallTick[k], lastCallTick[0]) << "pass " << k + 1 << " ended late";
    }
    if (lastCallTick.size() > 1) {
        EXPECT_NE(after, lastCallTick[0]);
    } else {
        EXPECT_NE(after, before);
    }
}

// Two equal residuals of 2 whose derivatives are +1.7e308 and -1.7e308: N
// overflows to inf, g to inf + -inf = NaN, so the adjustment is NaN. A NaN
// maxAdjust is not at least the threshold: the solve ends as a success.
TEST(SolveTest, NotANumberAdjustmentEndsAsSuccess) {
    TestModel model(2, 1, 1, 1u, [](const TestModel& m, int o, int) {
        return 2.0 + (o == 0 ? 1.7e308 : -1.7e308) * m.p(0);
    });
    // Were NaN taken for "not converged", the time limit would end it.
    const double result = model.solve(nullptr, 1e-5, 2000);

    EXPECT_EQ(model.lastStop(), SolveStop::Converged);
    EXPECT_EQ(model.lastPassCount(), 1);
    EXPECT_EQ(result, 0.0);
    EXPECT_TRUE(std::isnan(model.getMaxAdjust()));
    EXPECT_TRUE(std::isnan(model.p(0)));
}

// A model on points at distance 5 from (10, -20, 30), two residual components
// per point, with a parameter in the middle that the mask leaves alone:
// parameters (centre x, radius, centre y, centre z), mask 0b1101.
TEST(SolveTest, ConvergesToAKnownSolutionAwayFromTheOrigin) {
    static const double offsets[][3] = {{5, 0, 0},  {-5, 0, 0}, {0, 5, 0},  {0, -5, 0}, {0, 0, 5},
                                        {0, 0, -5}, {3, 4, 0},  {0, -3, 4}, {-4, 0, 3}, {0, 4, -3}};
    const int count = 10;
    TestModel model(count, 2, 4, 0b1101u, [](const TestModel& m, int o, int c) {
        const double dx = 10.0 + offsets[o][0] - m.p(0);
        const double dy = -20.0 + offsets[o][1] - m.p(2);
        const double dz = 30.0 + offsets[o][2] - m.p(3);
        const double squared = dx * dx + dy * dy + dz * dz;
        const double radius = m.p(1);
        return c == 0 ? std::sqrt(squared) - radius : (squared - radius * radius) / (2.0 * radius);
    });
    model.setParameter(0, 12.0);
    model.setParameter(1, 5.0);
    model.setParameter(2, -18.5);
    model.setParameter(3, 31.0);

    const double result = model.solve(nullptr, 1e-10, noTimeLimit);

    EXPECT_EQ(model.lastStop(), SolveStop::Converged);
    EXPECT_EQ(model.lastPassCount(), 7);
    EXPECT_NEAR(model.p(0), 10.0, 1e-12);
    EXPECT_EQ(model.p(1), 5.0);
    EXPECT_NEAR(model.p(2), -20.0, 1e-12);
    EXPECT_NEAR(model.p(3), 30.0, 1e-12);
    EXPECT_LT(result, 1e-10);
    EXPECT_EQ(result, model.getTwoSigma());
    EXPECT_LT(model.getMaxAdjust(), 1e-10);

    const int residuals = count * 2;
    const int perPass = residuals * (1 + 3);
    ASSERT_EQ(model.callCount, static_cast<long long>(perPass) * model.lastPassCount());
    // The extremes are those of the last pass's base residuals, which come
    // first in the pass, observation by observation, components in order.
    const std::size_t lastPass = static_cast<std::size_t>(perPass) * (model.lastPassCount() - 1);
    double largest = -1e300;
    double smallest = 1e300;
    for (int r = 0; r < residuals; ++r) {
        const TestModel::Call& call = model.calls[lastPass + r];
        EXPECT_EQ(call.observation, r / 2);
        EXPECT_EQ(call.component, r % 2);
        const double v = [&] {
            const double dx = 10.0 + offsets[call.observation][0] - call.parameters[0];
            const double dy = -20.0 + offsets[call.observation][1] - call.parameters[2];
            const double dz = 30.0 + offsets[call.observation][2] - call.parameters[3];
            const double squared = dx * dx + dy * dy + dz * dz;
            return call.component == 0 ? std::sqrt(squared) - 5.0 : (squared - 25.0) / 10.0;
        }();
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
    EXPECT_EQ(model.getMaxError(), largest);
    EXPECT_EQ(model.getMinError(), smallest);
}

// r = offset + p0 * (o + 1) + p1 * (+1 or -1) from p = (0, 0): each call in the
// first pass's derivative sweep sees one parameter at exactly s.
struct BaseStepCase {
    const char* name;
    std::vector<double> offsets;
    double step;
};

class BaseStepTest : public ::testing::TestWithParam<BaseStepCase> {};

TEST_P(BaseStepTest, FirstPassStepsAreTheBaseStep) {
    const BaseStepCase& c = GetParam();
    const int count = static_cast<int>(c.offsets.size());
    TestModel model(count, 1, 2, 3u, [&c](const TestModel& m, int o, int) {
        return c.offsets[o] + m.p(0) * (o + 1) + m.p(1) * (o % 2 == 0 ? 1.0 : -1.0);
    });
    model.solve(nullptr, 1e300, noTimeLimit);  // one pass

    ASSERT_EQ(model.calls.size(), static_cast<std::size_t>(count * 3));
    for (int o = 0; o < count; ++o) {
        for (int k = 0; k < 2; ++k) {
            const TestModel::Call& call = model.calls[count + o * 2 + k];
            EXPECT_EQ(call.observation, o);
            EXPECT_EQ(call.parameters[k], c.step) << "observation " << o << " parameter " << k;
            EXPECT_EQ(call.parameters[1 - k], 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BaseStepTest,
    ::testing::Values(BaseStepCase{"EqualResidualsGiveTheFloor", {3.0, 3.0, 3.0}, 0.005},
                      BaseStepCase{"HalfTheRange", {-1.0, 2.0, 0.5}, 1.5},
                      BaseStepCase{"HalfTheRangeAtTheFloor", {0.0, 0.01}, 0.005},
                      BaseStepCase{"HalfTheRangeJustAboveTheFloor", {0.0, 0.0125}, 0.00625}),
    CaseName());

// Later passes step each parameter by the size of its previous adjustment when
// that exceeds the base step. The residuals here are linear with their least-
// squares solution at p = (-3, -0.1), where they are (0.5, 0.2, -0.3): the
// second pass has s = 0.4, so p0 (adjusted by about 3) steps by its last
// adjustment and p1 (adjusted by about 0.1) by s.
TEST(SolveTest, LaterPassesStepByTheLastAdjustmentWhenLarger) {
    static const double offsets[] = {3.6, 6.1, 8.8};
    TestModel model(3, 1, 2, 3u, [](const TestModel& m, int o, int) {
        return offsets[o] + m.p(0) * (o + 1) + m.p(1) * (o % 2 == 0 ? 1.0 : -1.0);
    });
    model.solve(nullptr, 1e-9, noTimeLimit);
    ASSERT_EQ(model.lastPassCount(), 2);

    const std::size_t second = 3 * 3;
    // Starting from 0, the first adjustment is minus where the pass left p.
    const std::vector<double> start = model.calls[second].parameters;
    double largest = -1e300;
    double smallest = 1e300;
    for (int o = 0; o < 3; ++o) {
        const double v = offsets[o] + start[0] * (o + 1) + start[1] * (o % 2 == 0 ? 1.0 : -1.0);
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
    const double s = (largest - smallest) * 0.5;
    ASSERT_GT(s, 0.005);
    ASSERT_GT(std::fabs(start[0]), s);
    ASSERT_LT(std::fabs(start[1]), s);
    for (int o = 0; o < 3; ++o) {
        const TestModel::Call& moveP0 = model.calls[second + 3 + o * 2];
        const TestModel::Call& moveP1 = model.calls[second + 3 + o * 2 + 1];
        EXPECT_EQ(moveP0.parameters[0], start[0] + std::fabs(start[0]));
        EXPECT_EQ(moveP1.parameters[1], start[1] + s);
    }
}

// r = p0 - t: p1 has no effect, its column of derivatives is 0, and the
// normal equations fail at the second step of the first pass.
TEST(SolveTest, SingularFirstPassKeepsTheParametersAndReportsThatPass) {
    static const double t[] = {1.0, 2.0, 4.0};
    TestModel model(3, 1, 2, 3u, [](const TestModel& m, int o, int) { return m.p(0) - t[o]; });
    model.setParameter(0, 0.1);
    model.setParameter(1, 0.2);
    model.restoreSolve({-1.0, 0.0, 0.0, 42.0}, verrin::SolveSummary{});

    const double result = model.solve(nullptr, 1e-5, noTimeLimit);

    EXPECT_EQ(result, -1.0);
    EXPECT_EQ(model.lastStop(), SolveStop::SingularPass);
    EXPECT_EQ(model.lastPassCount(), 1);
    // Residuals (-0.9, -1.9, -3.9): statistics of this pass.
    EXPECT_EQ(model.getMaxError(), 0.1 - 1.0);
    EXPECT_EQ(model.getMinError(), 0.1 - 4.0);
    const double sum = (0.1 - 1.0) + (0.1 - 2.0) + (0.1 - 4.0);
    const double squares =
        (0.1 - 1.0) * (0.1 - 1.0) + (0.1 - 2.0) * (0.1 - 2.0) + (0.1 - 4.0) * (0.1 - 4.0);
    EXPECT_EQ(model.getTwoSigma(), 2.0 * std::sqrt(std::fabs((squares - sum * sum / 3.0) / 2.0)));
    EXPECT_EQ(model.getMaxAdjust(), 42.0);
    // Each parameter is brought back by subtracting its step s = 1.5, which
    // here differs from its starting value in the last bit.
    const double s = ((0.1 - 1.0) - (0.1 - 4.0)) * 0.5;
    ASSERT_NE((0.1 + s) - s, 0.1);
    EXPECT_EQ(model.p(0), (0.1 + s) - s);
    EXPECT_EQ(model.p(1), (0.2 + s) - s);
}

// Residuals that never change (all derivatives 0, so the pass is singular)
// show how the extremes start and which residual a tie keeps.
struct ExtremesCase {
    const char* name;
    std::vector<double> residuals;
    double maxError;
    double minError;
};

class ExtremesTest : public ::testing::TestWithParam<ExtremesCase> {};

TEST_P(ExtremesTest, MaxAndMinError) {
    const ExtremesCase& c = GetParam();
    TestModel model(static_cast<int>(c.residuals.size()), 1, 1, 1u,
                    [&c](const TestModel&, int o, int) { return c.residuals[o]; });
    EXPECT_EQ(model.solve(nullptr, 1e-5, noTimeLimit), -1.0);
    EXPECT_EQ(model.getMaxError(), c.maxError);
    EXPECT_EQ(std::signbit(model.getMaxError()), std::signbit(c.maxError));
    EXPECT_EQ(model.getMinError(), c.minError);
    EXPECT_EQ(std::signbit(model.getMinError()), std::signbit(c.minError));
}

INSTANTIATE_TEST_SUITE_P(Extremes, ExtremesTest,
                         ::testing::Values(
                             // max starts at -1e11 and min at +1e11, not at the first residual.
                             ExtremesCase{"AllBelowMaxStart", {-2e11, -3e11}, -1e11, -3e11},
                             ExtremesCase{"AllAboveMinStart", {3e11, 2e11}, 3e11, 1e11},
                             // A residual equal to the extreme so far replaces it: -0.0 after 0.0
                             // is kept by both, 0.0 after -0.0 too.
                             ExtremesCase{"NegativeZeroAfterZero", {0.0, -0.0}, -0.0, -0.0},
                             ExtremesCase{"ZeroAfterNegativeZero", {-0.0, 0.0}, 0.0, 0.0}),
                         CaseName());

// Three equal residuals of 0.1: rounding leaves the sum of squares less the
// squared sum over n slightly negative (-5.2e-18). Its absolute value goes
// under the root, so the two sigma is small, not NaN.
TEST(SolveTest, TwoSigmaTakesTheAbsoluteValueBeforeTheRoot) {
    TestModel model(3, 1, 1, 1u, [](const TestModel&, int, int) { return 0.1; });
    model.solve(nullptr, 1e-5, noTimeLimit);  // singular: the derivatives are 0
    const double squares = 0.1 * 0.1 + 0.1 * 0.1 + 0.1 * 0.1;
    const double sum = 0.1 + 0.1 + 0.1;
    ASSERT_LT(squares - sum * sum / 3.0, 0.0);
    EXPECT_EQ(model.getTwoSigma(), 2.0 * std::sqrt(std::fabs((squares - sum * sum / 3.0) / 2.0)));
    EXPECT_GT(model.getTwoSigma(), 0.0);
}

// One residual: the divisor n - 1 is 0.
TEST(SolveTest, SingleResidualGivesANonFiniteTwoSigma) {
    TestModel model(1, 1, 1, 1u, [](const TestModel& m, int, int) { return m.p(0) - 3.0; });
    const double result = model.solve(nullptr, 1e-5, noTimeLimit);
    EXPECT_FALSE(std::isfinite(result));
    EXPECT_FALSE(std::isfinite(model.getTwoSigma()));
    EXPECT_NEAR(model.p(0), 3.0, 1e-9);
}

// Bits of the mask at or above parameterCount select nothing; a mask that
// selects nothing still runs one pass of residuals and stays in its storage.
TEST(SolveTest, MaskSelectsOnlyExistingParameters) {
    TestModel all(3, 1, 2, 0xFFFFFFFFu,
                  [](const TestModel& m, int o, int) { return m.p(0) * o + m.p(1) - o; });
    all.setParameter(0, 2.0);
    all.solve(nullptr, 1e300, noTimeLimit);
    EXPECT_EQ(all.callCount, 3 * (1 + 2));

    TestModel none(3, 1, 2, 0b100u, [](const TestModel& m, int o, int) { return m.p(0) * o; });
    none.setParameter(0, 2.0);
    const double result = none.solve(nullptr, 1e-5, noTimeLimit);
    EXPECT_EQ(none.callCount, 3);
    EXPECT_EQ(none.lastPassCount(), 1);
    EXPECT_EQ(result, none.getTwoSigma());
    EXPECT_EQ(none.p(0), 2.0);
}

// A refused solve changes nothing and touches no log file.
struct RefusalCase {
    const char* name;
    std::function<void(TestModel&)> spoil;
    int failingAllocation;        // 0: none
    bool parametersLost = false;  // spoil left no parameter array
};

class RefusedSolveTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedSolveTest, ChangesNothing) {
    const RefusalCase& c = GetParam();
    verrin_test::ScratchFolder dir;
    const std::string log = dir.file("model.log");
    verrin_test::writeBytes(log, "earlier content\n");

    TestModel model(3, 1, 3, 7u, [](const TestModel& m, int o, int) { return m.p(0) - o; });
    model.setParameter(0, 1.5);
    model.restoreSolve({11.0, 12.0, 13.0, 14.0}, verrin::SolveSummary{});
    model.setLogFileName(log.c_str());
    if (c.spoil) c.spoil(model);

    double result = 0.0;
    {
        verrin_test::FailingArrayAllocation failing(c.failingAllocation);
        result = model.solve(nullptr, 1e-5, noTimeLimit);
        EXPECT_GE(verrin_test::arrayAllocationsSinceArmed(), c.failingAllocation);
    }
    EXPECT_EQ(result, -1.0);
    EXPECT_EQ(model.lastStop(), SolveStop::Refused);
    EXPECT_EQ(model.callCount, 0);
    EXPECT_EQ(model.getTwoSigma(), 11.0);
    EXPECT_EQ(model.getMaxError(), 12.0);
    EXPECT_EQ(model.getMinError(), 13.0);
    EXPECT_EQ(model.getMaxAdjust(), 14.0);
    if (model.getParameterCount() == 3) {
        EXPECT_EQ(model.getParameter(0), c.parametersLost ? 0.0 : 1.5);
    }
    EXPECT_EQ(verrin_test::readBytes(log), "earlier content\n");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedSolveTest,
    ::testing::Values(
        RefusalCase{"NoObservations", [](TestModel& m) { m.setObservationCount(0); }, 0},
        RefusalCase{"NegativeObservations", [](TestModel& m) { m.setObservationCount(-3); }, 0},
        RefusalCase{"NoParameters", [](TestModel& m) { m.allocateParameters(0); }, 0},
        RefusalCase{"NegativeParameters", [](TestModel& m) { m.allocateParameters(-1); }, 0},
        RefusalCase{"NoComponents", [](TestModel& m) { m.setComponentsPerObservation(0); }, 0},
        RefusalCase{"NegativeComponents", [](TestModel& m) { m.setComponentsPerObservation(-1); },
                    0},
        // Three parameters counted, none allocated: every getter reads 0.
        RefusalCase{"NoParameterArray",
                    [](TestModel& m) {
                        verrin_test::FailingArrayAllocation failing(1);
                        m.allocateParameters(3);
                    },
                    0, true},
        // The solve obtains its storage in pieces; any of them may be missing.
        RefusalCase{"FirstPieceOfStorageMissing", nullptr, 1},
        RefusalCase{"SecondPieceOfStorageMissing", nullptr, 2},
        RefusalCase{"ThirdPieceOfStorageMissing", nullptr, 3}),
    CaseName());

}  // namespace

namespace {

// What a summary says of its solve: a stop by the solve's own tests, the
// abort or the time limit is a success, with a two sigma unless that is NaN;
// the result a wrapper reports is the two sigma of a success, -1.0 otherwise.
struct SummaryCase {
    const char* name;
    SolveStop stop;
    double twoSigma;
    bool succeeded;
    bool hasTwoSigma;
    double result;
};

class SolveSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SolveSummaryTest, SuccessTwoSigmaAndResult) {
    const SummaryCase& c = GetParam();
    const verrin::SolveSummary summary{c.stop, 2, c.twoSigma};
    EXPECT_EQ(summary.succeeded(), c.succeeded);
    EXPECT_EQ(summary.hasTwoSigma(), c.hasTwoSigma);
    if (std::isnan(c.result)) {
        EXPECT_TRUE(std::isnan(summary.result()));
    } else {
        EXPECT_EQ(summary.result(), c.result);
    }
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Summaries, SolveSummaryTest,
    ::testing::Values(SummaryCase{"Converged", SolveStop::Converged, 0.5, true, true, 0.5},
                      SummaryCase{"ConvergedAtZero", SolveStop::Converged, 0.0, true, true, 0.0},
                      SummaryCase{"AdjustLimit", SolveStop::AdjustLimit, 0.5, true, true, 0.5},
                      SummaryCase{"Aborted", SolveStop::Aborted, 0.5, true, true, 0.5},
                      SummaryCase{"TimeLimit", SolveStop::TimeLimit, 0.5, true, true, 0.5},
                      SummaryCase{"NotANumber", SolveStop::Converged, notANumber, true, false,
                                  notANumber},
                      SummaryCase{"SingularPass", SolveStop::SingularPass, 0.5, false, false, -1.0},
                      SummaryCase{"Refused", SolveStop::Refused, -1.0, false, false, -1.0}),
    CaseName());

}  // namespace
