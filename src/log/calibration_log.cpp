#include "log/calibration_log.h"

#include <cstdio>
#include <cstring>

#include "log/log_file_writer.h"
#include "log/number_format.h"
#include "log/solve_end_observer.h"

namespace verrin {
namespace {

// Solves under way on the worker thread: 1 for a solve of the driver, more
// inside its residuals.
int activeSolves = 0;

// Traces of nested solves not yet written, in the order they were left.
struct PendingTrace {
    ModelLog* owner = nullptr;
    std::string name;
    std::string text;
};
constexpr int maxPending = 4;
struct PendingTraces {
    PendingTrace traces[maxPending];
    int count = 0;
};
// Constructed on first use: initialiseLogState() makes that happen at load.
PendingTraces& pendingTraces() {
    static PendingTraces traces;
    return traces;
}

void writePending() {
    PendingTrace* const pending = pendingTraces().traces;
    int& pendingCount = pendingTraces().count;
    for (int i = 0; i < pendingCount; ++i) {
        replaceLogFile(pending[i].name.c_str(), pending[i].text);
        pending[i].owner = nullptr;
    }
    pendingCount = 0;
}

void dropPendingOf(const ModelLog* owner) {
    PendingTrace* const pending = pendingTraces().traces;
    int& pendingCount = pendingTraces().count;
    int kept = 0;
    for (int i = 0; i < pendingCount; ++i) {
        if (pending[i].owner == owner) continue;
        if (kept != i) {
            pending[kept].owner = pending[i].owner;
            pending[kept].name.swap(pending[i].name);
            pending[kept].text.swap(pending[i].text);
        }
        ++kept;
    }
    pendingCount = kept;
}

void leavePending(ModelLog* owner, const char* name, const std::string& text) {
    PendingTrace* const pending = pendingTraces().traces;
    int& pendingCount = pendingTraces().count;
    // A later trace of the same file replaces an earlier one, unless another
    // file was left in between (both logs may name one file).
    if (pendingCount > 0 && pending[pendingCount - 1].name == name) {
        pending[pendingCount - 1].owner = owner;
        pending[pendingCount - 1].text = text;
        return;
    }
    if (pendingCount == maxPending) writePending();
    pending[pendingCount].owner = owner;
    pending[pendingCount].name = name;
    pending[pendingCount].text = text;
    ++pendingCount;
}

void appendPass(std::string& out, const SolvePass& pass, char point) {
    out += "Total # of Passes: ";
    appendInteger(out, pass.number);
    out += "\n\nERROR\n";
    const int m = pass.selected;
    for (int o = 0; o < pass.observations; ++o) {
        for (int c = 0; c < pass.components; ++c) {
            appendFixed6(out, pass.residuals[o * pass.components + c], true, point);
            out += ' ';
        }
        out += '\n';
    }
    out += "\nSENSITIVITY COEFFICIENTS\n";
    const int rows = pass.observations * pass.components;
    for (int row = 0; row < rows; ++row) {
        const double* jRow = pass.derivatives + static_cast<std::size_t>(row) * m;
        for (int k = 0; k < m; ++k) {
            appendFixed6(out, jRow[k], true, point);
            out += ' ';
        }
        out += '\n';
    }
    if (pass.solved) {
        out += "\nANSWER\n";
        for (int k = 0; k < m; ++k) {
            appendFixed6(out, pass.adjustment[k], true, point);
            out += ' ';
        }
        out += '\n';
    } else {
        out += "\nSolve Failed\nMATRIX:\n";
        for (int k = 0; k < m; ++k) {
            for (int l = 0; l < m; ++l) {
                appendZeroFilled(out, pass.normalRows[k][l]);
                out += ' ';
            }
            out += '\n';
        }
        out += "VECTOR:\n";
        for (int k = 0; k < m; ++k) {
            appendZeroFilled(out, pass.rightSide[k]);
            out += ' ';
        }
        out += "\n\n";
    }
}

void appendStatistic(std::string& out, const char* label, double value, char point) {
    out += label;
    appendFixed6(out, value, true, point);
    out += '\n';
}

}  // namespace

void initialiseLogState() {
    pendingTraces();
    initialiseLogFileWriter();
}

ModelLog::~ModelLog() { dropPendingOf(this); }

void ModelLog::beginSolve() {
    ++activeSolves;
    nested_ = activeSolves > 1;
    passName_[0] = '\0';
    haveTrace_ = false;
}

void ModelLog::passStarting(int number, const SolvePass* previous) {
    char name[LogFileName::capacity];
    if (!name_.copyTo(name)) name[0] = '\0';
    // The name changed since the previous pass: that pass's file keeps it, as
    // it would had every pass opened its own.
    if (number > 1 && previous != nullptr && passName_[0] != '\0' &&
        std::strcmp(name, passName_) != 0) {
        std::string text;
        appendPass(text, *previous, currentDecimalPoint());
        writePending();
        replaceLogFile(passName_, text);
    }
    std::memcpy(passName_, name, sizeof name);
}

void ModelLog::passFinished(const SolvePass& /*pass*/) {
    // The outermost solve brings pending nested traces to their files.
    if (activeSolves == 1 && pendingTraces().count > 0) writePending();
}

void ModelLog::solveEnded(const SolveSummary& /*summary*/, const SolvePass& last) {
    haveTrace_ = false;
    if (passName_[0] == '\0') return;
    const char point = currentDecimalPoint();
    trace_.clear();
    appendPass(trace_, last, point);
    if (last.solved) {
        trace_ += "\nRESULTS\n";
        appendStatistic(trace_, "2Sigma:      ", last.twoSigma, point);
        appendStatistic(trace_, "Min Error:   ", last.minError, point);
        appendStatistic(trace_, "Max Error:   ", last.maxError, point);
        appendStatistic(trace_, "(Max-Min)/2: ", (last.maxError - last.minError) * 0.5, point);
        trace_ += '\n';
    } else {
        trace_ += "\nFAILED\n";
    }
    std::memcpy(traceName_, passName_, sizeof passName_);
    haveTrace_ = true;
}

void ModelLog::endSolve(double result, double x, double y, double z) {
    char name[LogFileName::capacity];
    const bool named = name_.copyTo(name);
    if (result >= 0.0 && named) {
        char line[1400];
        const int n = std::snprintf(line, sizeof line, "\n\n%s: X:%lf, Y:%lf, Z:%lf, E:%lf\n",
                                    label_, x, y, z, result);
        const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (haveTrace_ && std::strcmp(name, traceName_) == 0) {
            trace_.append(line, length < sizeof line ? length : sizeof line - 1);
        } else {
            // The line goes to another file than the trace: both as they come.
            commit();
            haveTrace_ = false;
            writePending();
            appendToLogFile(name,
                            std::string(line, length < sizeof line ? length : sizeof line - 1));
        }
    }
    commit();
    if (!nested_) writePending();
    if (solveEndObserverSet()) {
        const std::string* trace = named ? latestTrace() : nullptr;
        if (trace == nullptr && named) writePending();
        notifySolveEnd(label_, result, trace, named && trace == nullptr ? name : nullptr);
    }
    --activeSolves;
    nested_ = activeSolves > 1;
}

void ModelLog::commit() {
    if (!haveTrace_) return;
    if (nested_) {
        leavePending(this, traceName_, trace_);
    } else {
        writePending();
        replaceLogFile(traceName_, trace_);
    }
}

const std::string* ModelLog::latestTrace() const {
    char name[LogFileName::capacity];
    if (!haveTrace_ || !name_.copyTo(name) || std::strcmp(name, traceName_) != 0) return nullptr;
    return &trace_;
}

void ModelLog::replaySolve(const std::string& trace, double result) {
    ++activeSolves;
    nested_ = activeSolves > 1;
    char name[LogFileName::capacity];
    haveTrace_ = name_.copyTo(name);
    if (haveTrace_) {
        std::memcpy(traceName_, name, sizeof name);
        trace_ = trace;
    }
    commit();
    if (!nested_) writePending();
    if (solveEndObserverSet())
        notifySolveEnd(label_, result, haveTrace_ ? &trace_ : nullptr, nullptr);
    --activeSolves;
    nested_ = activeSolves > 1;
}

}  // namespace verrin
