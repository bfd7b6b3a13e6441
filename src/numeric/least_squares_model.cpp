/*
 * Fits a model's parameters by repeated Gauss-Newton passes. Each pass takes the residuals,
 * derives their spread and the difference steps from them, builds the Jacobian by moving the
 * selected parameters, and solves the normal equations for an adjustment that is subtracted from
 * the parameters. That adjustment also sets the next pass's steps, so the working storage carries
 * state from pass to pass. Parameters and statistics are written through storeShared because other
 * threads may read them mid-solve, while the last summary is a plain member. Parameters must be
 * allocated and the counts set before solve can run.
 */
#include "numeric/least_squares_model.h"

#include <cmath>
#include <new>

#include "numeric/linear_solver.h"
#include "numeric/shared_value.h"

namespace verrin {
namespace {
// Bits in the adjust mask, and so the size of the fixed arrays in solve: parameters from index 32
// on can be read and set but are never adjusted.
constexpr int maxMaskBits = 32;

// N = sum of J(row)^T J(row) and g = sum of J(row) v(row), each entry summed
// over the rows in their order, from 0.0; N's lower triangle a copy of its
// upper one. The models' three adjusted parameters take a path of their own
// with the sums in registers: the same additions in the same order, so the
// same bits.
void formNormalEquations(const double* jacobian, const double* v, std::size_t n, int m,
                         double* normal, double* g) {
    if (m == 3) {
        double n00 = 0.0, n01 = 0.0, n02 = 0.0, n11 = 0.0, n12 = 0.0, n22 = 0.0;
        double g0 = 0.0, g1 = 0.0, g2 = 0.0;
        for (std::size_t row = 0; row < n; ++row) {
            const double* const jRow = jacobian + row * 3;
            const double j0 = jRow[0];
            const double j1 = jRow[1];
            const double j2 = jRow[2];
            n00 += j0 * j0;
            n01 += j1 * j0;
            n02 += j2 * j0;
            n11 += j1 * j1;
            n12 += j2 * j1;
            n22 += j2 * j2;
            g0 += j0 * v[row];
            g1 += j1 * v[row];
            g2 += j2 * v[row];
        }
        // Row-major order, entry (k, l) at k * 3 + l: n12 goes to 1 * 3 + 2 = 5 and its mirror to
        // 2 * 3 + 1 = 7.
        normal[0] = n00;
        normal[1] = n01;
        normal[2] = n02;
        normal[3] = n01;
        normal[4] = n11;
        normal[5] = n12;
        normal[6] = n02;
        normal[7] = n12;
        normal[8] = n22;
        g[0] = g0;
        g[1] = g1;
        g[2] = g2;
        return;
    }
    for (int k = 0; k < m * m; ++k) normal[k] = 0.0;
    for (int k = 0; k < m; ++k) g[k] = 0.0;
    for (std::size_t row = 0; row < n; ++row) {
        const double* const jRow = jacobian + row * static_cast<std::size_t>(m);
        for (int k = 0; k < m; ++k) {
            for (int l = k; l < m; ++l) normal[k * m + l] += jRow[l] * jRow[k];
        }
    }
    for (int k = 0; k < m; ++k) {
        for (int l = k; l < m; ++l) normal[l * m + k] = normal[k * m + l];
    }
    // A separate sweep leaves the sums unchanged, since each g[k] still gathers its terms in row
    // order.
    for (std::size_t row = 0; row < n; ++row) {
        const double* const jRow = jacobian + row * static_cast<std::size_t>(m);
        for (int k = 0; k < m; ++k) g[k] += jRow[k] * v[row];
    }
}

}  // namespace

// One block holds all the double arrays back to back. For n = 6 and m = 3 it has 6 + 18 + 9 + 6 =
// 39 entries: residuals from 0, derivatives from 6, the normal matrix from 24, the right side from
// 33 and the adjustment from 36. The counts must be set before normal() is called, because the
// offsets are computed from them.
bool LeastSquaresModel::Storage::obtain(std::size_t n, std::size_t m) {
    block.reset();
    normalRows.reset();
    selected.reset();
    residualCount = n;
    selectedCount = m;
    const std::size_t total = n + n * m + m * m + 2 * m;
    block.reset(new (std::nothrow) double[total == 0 ? 1 : total]);
    normalRows.reset(new (std::nothrow) double*[m == 0 ? 1 : m]);
    selected.reset(new (std::nothrow) int[m == 0 ? 1 : m]);
    if (!block || !normalRows || !selected) {
        // fits() tests the block, so dropping it makes the next solve allocate again even if its
        // shape matches the counts already stored.
        block.reset();
        return false;
    }
    for (std::size_t k = 0; k < m; ++k) normalRows[k] = normal() + k * m;
    return true;
}

LeastSquaresModel::~LeastSquaresModel() {
    delete[] parameters_;
    parameters_ = nullptr;
}

// The old array is freed first, so earlier values are lost even when the allocation fails, and no
// other thread may be reading parameters during the call. A count of zero or less leaves no array
// and returns 0; because the count is kept regardless, the accessors test the pointer as well as
// the index.
int LeastSquaresModel::allocateParameters(int count) {
    delete[] parameters_;
    parameters_ =
        count > 0 ? new (std::nothrow) double[static_cast<std::size_t>(count)]() : nullptr;
    parameterCount_ = count;
    return parameters_ != nullptr ? 1 : 0;
}

double LeastSquaresModel::getParameter(int index) const {
    if (parameters_ == nullptr || index < 0 || index >= parameterCount_) return 0.0;
    return loadShared(parameters_[index]);
}

int LeastSquaresModel::setParameter(int index, double value) {
    if (parameters_ == nullptr || index < 0 || index >= parameterCount_) return 0;
    storeShared(parameters_[index], value);
    return 1;
}

double LeastSquaresModel::getTwoSigma() const { return loadShared(twoSigma_); }
double LeastSquaresModel::getMaxError() const { return loadShared(maxError_); }
double LeastSquaresModel::getMinError() const { return loadShared(minError_); }
double LeastSquaresModel::getMaxAdjust() const { return loadShared(maxAdjust_); }

// Four separate loads: taken while a solve runs, they can mix two passes, for instance a new
// maximum error with the previous two sigma.
LeastSquaresModel::Statistics LeastSquaresModel::statistics() const {
    return Statistics{getTwoSigma(), getMaxError(), getMinError(), getMaxAdjust()};
}

// Does not touch the parameters; a caller replaying a solve has to set those itself.
void LeastSquaresModel::restoreSolve(const Statistics& statistics, const SolveSummary& summary) {
    storeShared(twoSigma_, statistics.twoSigma);
    storeShared(maxError_, statistics.maxError);
    storeShared(minError_, statistics.minError);
    storeShared(maxAdjust_, statistics.maxAdjust);
    lastSummary_ = summary;
}

void LeastSquaresModel::passResiduals(double* v) {
    const int components = componentsPerObservation_;
    for (int o = 0; o < observationCount_; ++o) {
        for (int c = 0; c < components; ++c) v[o * components + c] = residual(o, c);
    }
}

void LeastSquaresModel::passDerivatives(const double* v, const int* selected, const double* steps,
                                        int m, double* jacobian) {
    const int components = componentsPerObservation_;
    for (int o = 0; o < observationCount_; ++o) {
        for (int c = 0; c < components; ++c) {
            const std::size_t row = static_cast<std::size_t>(o * components + c);
            double* const jRow = jacobian + row * static_cast<std::size_t>(m);
            // Column k belongs to parameter selected[k], not to parameter k. The moves go through
            // storeShared, so a getter on another thread may briefly see a moved value. The
            // division relies on nonzero steps, which solve ensures with its lower bound on the
            // base step.
            for (int k = 0; k < m; ++k) {
                const int i = selected[k];
                const double h = steps[k];
                storeShared(parameters_[i], parameters_[i] + h);
                const double moved = residual(o, c);
                jRow[k] = (moved - v[row]) / h;
                storeShared(parameters_[i], parameters_[i] - h);
            }
        }
    }
}

SolveSummary LeastSquaresModel::solve(SolveEnvironment& environment, SolveObserver* observer,
                                      double convergenceThreshold, std::uint32_t timeLimitMs) {
    // A refused solve makes no observer calls and leaves the parameters and the statistics as they
    // were; only the last summary is reset.
    if (observationCount_ <= 0 || parameterCount_ <= 0 || componentsPerObservation_ <= 0 ||
        parameters_ == nullptr) {
        lastSummary_ = SolveSummary{};
        return lastSummary_;
    }
    const int observations = observationCount_;
    const int components = componentsPerObservation_;

    int m = 0;
    int selectedIndex[maxMaskBits];
    for (int i = 0; i < parameterCount_ && i < maxMaskBits; ++i) {
        // Packs the set bits in rising order: with at least three parameters, mask 5 (binary 101)
        // gives selectedIndex {0, 2} and m = 2.
        if ((adjustMask_ >> i) & 1u) selectedIndex[m++] = i;
    }

    const std::size_t n =
        static_cast<std::size_t>(observations) * static_cast<std::size_t>(components);
    if (!storage_.fits(n, static_cast<std::size_t>(m)) &&
        !storage_.obtain(n, static_cast<std::size_t>(m))) {
        lastSummary_ = SolveSummary{};
        return lastSummary_;
    }
    double* const v = storage_.residuals();
    double* const jacobian = storage_.derivatives();
    double* const normal = storage_.normal();
    double* const g = storage_.rightSide();
    double* const d = storage_.adjustment();
    int* const selected = storage_.selected.get();
    for (int k = 0; k < m; ++k) selected[k] = selectedIndex[k];
    // The adjustment vector starts each solve at zero: the first pass's steps
    // are all the base step.
    for (int k = 0; k < m; ++k) d[k] = 0.0;

    SolvePass pass;
    pass.observations = observations;
    pass.components = components;
    pass.selected = m;
    pass.residuals = v;
    pass.derivatives = jacobian;
    pass.adjustment = d;
    pass.normalRows = storage_.normalRows.get();
    pass.rightSide = g;

    SolveSummary summary;
    summary.stop = SolveStop::Converged;
    const std::uint32_t startTime = environment.clockMs();

    for (;;) {
        ++summary.passes;
        // Must run before the fields of pass are overwritten, since from the second pass on the
        // observer is shown the finished previous pass here.
        if (observer != nullptr)
            observer->passStarting(summary.passes, summary.passes > 1 ? &pass : nullptr);
        pass.number = summary.passes;
        // The extremes start crossed over, so the first ordinary residual replaces both.
        double max = -extremeStart;
        double min = extremeStart;
        double sum = 0.0;
        double sumOfSquares = 0.0;
        double count = 0.0;

        passResiduals(v);
        for (std::size_t row = 0; row < n; ++row) {
            const double r = v[row];
            count += 1.0;
            sumOfSquares += r * r;
            sum += r;
            if (r >= max) max = r;
            if (r <= min) min = r;
        }
        storeShared(maxError_, max);
        storeShared(minError_, min);

        // Twice the sample standard deviation about the mean. Residuals 1, 2, 3 give sum 6 and
        // squares 14, so (14 - 36 / 3) / 2 = 1 and two sigma is 2. The fabs keeps the root real
        // when rounding makes the difference slightly negative.
        const double passTwoSigma =
            2.0 * std::sqrt(std::fabs((sumOfSquares - sum * sum / count) / (count - 1.0)));
        storeShared(twoSigma_, passTwoSigma);
        pass.twoSigma = passTwoSigma;
        pass.minError = min;
        pass.maxError = max;

        // Half the residual range: -0.01 to 0.03 gives 0.02, while equal residuals give 0 and fall
        // back to 0.005. The negated test sends a NaN range to the fallback too.
        double baseStep = (max - min) * 0.5;
        if (!(baseStep > smallestBaseStep)) baseStep = smallestBaseStep;
        // Each parameter's step: the size of its previous adjustment, at
        // least the base step; the same for every row of the pass.
        double steps[maxMaskBits];
        for (int k = 0; k < m; ++k) {
            const double previous = std::fabs(d[k]);
            steps[k] = previous > baseStep ? previous : baseStep;
        }

        passDerivatives(v, selected, steps, m, jacobian);

        formNormalEquations(jacobian, v, n, m, normal, g);

        // On a singular pass the adjustment is not applied and maxAdjust_ keeps its earlier value.
        if (!solveLinearSystem(storage_.normalRows.get(), g, d, m)) {
            pass.solved = false;
            summary.stop = SolveStop::SingularPass;
            if (observer != nullptr) observer->passFinished(pass);
            break;
        }
        pass.solved = true;

        // A NaN adjustment, once seen, stays the largest.
        double largest = 0.0;
        for (int k = 0; k < m; ++k) {
            const int i = selected[k];
            // Subtracted because g is formed from +v. For a residual 2p - 6 at p = 5: v = 4, J =
            // 2, N = 4, g = 8, so d = 2 and p becomes 3, where the residual is zero.
            storeShared(parameters_[i], parameters_[i] - d[k]);
            const double magnitude = std::fabs(d[k]);
            if (std::isnan(magnitude) || magnitude > largest) largest = magnitude;
        }
        storeShared(maxAdjust_, largest);
        if (observer != nullptr) observer->passFinished(pass);

        // The stop tests come after the adjustment is applied, so an abort or timeout still leaves
        // a whole pass's result. Their order decides the reported reason when several hold.
        if (environment.abortRequested()) {
            summary.stop = SolveStop::Aborted;
            break;
        }
        // Unsigned subtraction survives the clock wrapping: a start of 4294967290 and a reading of
        // 10 give 16 ms.
        if (static_cast<std::uint32_t>(environment.clockMs() - startTime) > timeLimitMs) {
            summary.stop = SolveStop::TimeLimit;
            break;
        }
        if (largest >= adjustLimit_) {
            summary.stop = SolveStop::AdjustLimit;
            break;
        }
        // Negated so that a NaN adjustment, which fails every comparison, ends the loop instead of
        // iterating on.
        if (!(largest >= convergenceThreshold)) {
            summary.stop = SolveStop::Converged;
            break;
        }
    }

    // This two sigma comes from the residuals at the start of the last pass, before its adjustment
    // moved the parameters.
    summary.twoSigma = pass.twoSigma;
    // lastSummary_ is stored only afterwards, so inside solveEnded lastStop() and lastPassCount()
    // still describe the previous solve; the observer should use the summary it is given.
    if (observer != nullptr) observer->solveEnded(summary, pass);
    lastSummary_ = summary;
    return summary;
}

}  // namespace verrin
