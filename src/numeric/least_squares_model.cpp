#include "numeric/least_squares_model.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "log/calibration_log.h"
#include "numeric/linear_solver.h"
#include "numeric/shared_value.h"

namespace verrin {
namespace {

constexpr int maxMaskBits = 32;

// Working storage of one solve, obtained in one piece.
struct SolveStorage {
    std::unique_ptr<double[]> block;
    std::unique_ptr<double*[]> normalRows;
    double* residuals = nullptr;    // n
    double* derivatives = nullptr;  // n rows of M
    double* normal = nullptr;       // M x M, by row
    double* rightSide = nullptr;    // M
    double* adjustment = nullptr;   // M
    int* selected = nullptr;        // parameter index of each column
    std::unique_ptr<int[]> selectedBlock;

    bool obtain(std::size_t n, std::size_t m) {
        const std::size_t total = n + n * m + m * m + 2 * m;
        block.reset(new (std::nothrow) double[total == 0 ? 1 : total]());
        normalRows.reset(new (std::nothrow) double*[m == 0 ? 1 : m]);
        selectedBlock.reset(new (std::nothrow) int[m == 0 ? 1 : m]);
        if (!block || !normalRows || !selectedBlock) return false;
        residuals = block.get();
        derivatives = residuals + n;
        normal = derivatives + n * m;
        rightSide = normal + m * m;
        adjustment = rightSide + m;
        selected = selectedBlock.get();
        for (std::size_t k = 0; k < m; ++k) normalRows[k] = normal + k * m;
        return true;
    }
};

}  // namespace

LeastSquaresModel::~LeastSquaresModel() {
    delete[] parameters;
    parameters = nullptr;
}

int LeastSquaresModel::allocateParameters(int count) {
    delete[] parameters;
    parameters = count > 0 ? new (std::nothrow) double[static_cast<std::size_t>(count)]() : nullptr;
    parameterCount = count;
    return parameters != nullptr ? 1 : 0;
}

double LeastSquaresModel::getParameter(int index) const {
    if (parameters == nullptr || index < 0 || index >= parameterCount) return 0.0;
    return loadShared(parameters[index]);
}

int LeastSquaresModel::setParameter(int index, double value) {
    if (parameters == nullptr || index < 0 || index >= parameterCount) return 0;
    storeShared(parameters[index], value);
    return 1;
}

double LeastSquaresModel::getTwoSigma() const { return loadShared(twoSigma); }
double LeastSquaresModel::getMaxError() const { return loadShared(maxError); }
double LeastSquaresModel::getMinError() const { return loadShared(minError); }
double LeastSquaresModel::getMaxAdjust() const { return loadShared(maxAdjust); }

double LeastSquaresModel::solve(platform::EventHandle abortEvent, double convergenceThreshold,
                                std::uint32_t timeLimitMs) {
    if (observationCount <= 0 || parameterCount <= 0 || componentsPerObservation <= 0 ||
        parameters == nullptr) {
        lastStop_ = SolveStop::Refused;
        lastPassCount_ = 0;
        return -1.0;
    }
    const int observations = observationCount;
    const int components = componentsPerObservation;

    int m = 0;
    int selectedIndex[maxMaskBits];
    for (int i = 0; i < parameterCount && i < maxMaskBits; ++i) {
        if ((adjustMask >> i) & 1u) selectedIndex[m++] = i;
    }

    const std::size_t n =
        static_cast<std::size_t>(observations) * static_cast<std::size_t>(components);
    SolveStorage storage;
    if (!storage.obtain(n, static_cast<std::size_t>(m))) {
        lastStop_ = SolveStop::Refused;
        lastPassCount_ = 0;
        return -1.0;
    }
    for (int k = 0; k < m; ++k) storage.selected[k] = selectedIndex[k];
    double* const v = storage.residuals;
    double* const jacobian = storage.derivatives;
    double* const normal = storage.normal;
    double* const g = storage.rightSide;
    double* const d = storage.adjustment;
    const int* const selected = storage.selected;

    CalibrationLog log;
    int pass = 0;
    bool success = true;
    SolveStop stop = SolveStop::Converged;
    const std::uint32_t startTime = platform::tickCount();

    for (;;) {
        ++pass;
        double max = -100000000000.0;
        double min = 100000000000.0;
        double sum = 0.0;
        double sumOfSquares = 0.0;
        double count = 0.0;

        log.startPass(logFileName, pass);

        log.residualHeading();
        for (int o = 0; o < observations; ++o) {
            for (int c = 0; c < components; ++c) {
                const double r = residual(o, c);
                v[o * components + c] = r;
                count += 1.0;
                sumOfSquares += r * r;
                sum += r;
                if (r >= max) max = r;
                if (r <= min) min = r;
                log.value(r);
            }
            log.endLine();
        }
        storeShared(maxError, max);
        storeShared(minError, min);

        const double passTwoSigma =
            2.0 * std::sqrt(std::fabs((sumOfSquares - sum * sum / count) / (count - 1.0)));
        storeShared(twoSigma, passTwoSigma);

        double baseStep = (max - min) * 0.5;
        if (!(baseStep > 0.005)) baseStep = 0.005;

        log.coefficientHeading();
        for (int o = 0; o < observations; ++o) {
            for (int c = 0; c < components; ++c) {
                const std::size_t row = static_cast<std::size_t>(o * components + c);
                double* const jRow = jacobian + row * static_cast<std::size_t>(m);
                for (int k = 0; k < m; ++k) {
                    const int i = selected[k];
                    const double previous = std::fabs(d[k]);
                    const double h = previous > baseStep ? previous : baseStep;
                    storeShared(parameters[i], loadShared(parameters[i]) + h);
                    const double moved = residual(o, c);
                    jRow[k] = (moved - v[row]) / h;
                    storeShared(parameters[i], loadShared(parameters[i]) - h);
                    log.value(jRow[k]);
                }
                log.endLine();
            }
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
        for (std::size_t row = 0; row < n; ++row) {
            const double* const jRow = jacobian + row * static_cast<std::size_t>(m);
            for (int k = 0; k < m; ++k) g[k] += jRow[k] * v[row];
        }

        if (solveLinearSystem(storage.normalRows.get(), g, d, m) == 0) {
            log.solveFailed(storage.normalRows.get(), g, m);
            success = false;
            stop = SolveStop::SingularPass;
            break;
        }

        log.answer(d, m);
        // A NaN adjustment, once seen, stays the largest.
        double largest = 0.0;
        for (int k = 0; k < m; ++k) {
            const int i = selected[k];
            storeShared(parameters[i], loadShared(parameters[i]) - d[k]);
            const double magnitude = std::fabs(d[k]);
            if (std::isnan(magnitude) || magnitude > largest) largest = magnitude;
        }
        storeShared(maxAdjust, largest);

        if (abortEvent != nullptr && platform::isEventSignalled(abortEvent)) {
            stop = SolveStop::Aborted;
            break;
        }
        if (static_cast<std::uint32_t>(platform::tickCount() - startTime) > timeLimitMs) {
            stop = SolveStop::TimeLimit;
            break;
        }
        if (largest >= adjustLimit) {
            stop = SolveStop::AdjustLimit;
            break;
        }
        if (!(largest >= convergenceThreshold)) {
            stop = SolveStop::Converged;
            break;
        }
    }

    if (log.isOpen()) {
        if (success) {
            log.results(loadShared(twoSigma), loadShared(minError), loadShared(maxError));
        } else {
            log.failureMark();
        }
        log.close();
    }
    lastStop_ = stop;
    lastPassCount_ = pass;
    return success ? loadShared(twoSigma) : -1.0;
}

}  // namespace verrin
