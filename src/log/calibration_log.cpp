// A model log's states over one solve:
//
// - between solves: trace_ is the latest solve's trace when haveTrace_, under
//   traceName_; it stays for latestTrace() and a replay of the solve;
// - beginSolve: output_ says where this solve's text goes (files, the outer
//   solve's batch when nested, an observer); passName_ is empty and
//   haveTrace_ false;
// - each pass: passName_ is the name read as the pass started; a pass that
//   finds the name changed writes the previous pass to the old name first,
//   as a file opened by every pass would have been left;
// - solveEnded: trace_ keeps the numbers of the last pass, under its
//   passName_ (none when the log was off), to be spelled out when read;
// - endSolve: the result line joins trace_ when it goes to the same file, or
//   is appended to the file it names; then the trace is committed: straight
//   to its file for a solve of the driver, into the outer solve's batch for a
//   nested one.
//
// Traces held in a batch (the outer solve's nestedTraces_, or the batch a
// nested solve writes into) are delivered before any other write, so every
// file sees its writes in the order the solves made them.
#include "log/calibration_log.h"

#include <cstring>

#include "log/number_format.h"
#include "log/trace_format.h"

namespace verrin {

void initialiseLogState() { initialiseLogFileWriter(); }

void ModelLog::beginSolve(const LogOutput& output, TraceBatch* nestedTraces) {
    output_ = output;
    nestedTraces_ = nestedTraces;
    passName_[0] = '\0';
    haveTrace_ = false;
    ownTrace_ = nullptr;
}

void ModelLog::deliverHeldTraces() {
    if (TraceBatch* held = nested() ? output_.batch : nestedTraces_) held->deliver(*output_.files);
}

void ModelLog::passStarting(int number, const SolvePass* previous) {
    char name[LogFileName::capacity];
    if (!name_.copyTo(name, nameSnapshot_)) name[0] = '\0';
    // The name changed since the previous pass: that pass's file keeps it, as
    // it would had every pass opened its own.
    if (number > 1 && previous != nullptr && passName_[0] != '\0' &&
        std::strcmp(name, passName_) != 0) {
        std::string text;
        appendPassTrace(text, *previous, currentDecimalPoint());
        deliverHeldTraces();
        replaceLogFile(*output_.files, passName_, text);
    }
    std::memcpy(passName_, name, sizeof name);
}

void ModelLog::passFinished(const SolvePass& /*pass*/) {
    // The outer solve brings its nested solves' traces to their files.
    if (!nested() && nestedTraces_ != nullptr) nestedTraces_->deliver(*output_.files);
}

void ModelLog::solveEnded(const SolveSummary& /*summary*/, const SolvePass& last) {
    haveTrace_ = false;
    ownTrace_ = nullptr;
    if (passName_[0] == '\0') return;
    auto trace = std::make_shared<SolveTrace>();
    trace->keepLastPass(last, currentDecimalPoint());
    ownTrace_ = trace.get();
    trace_ = std::move(trace);
    std::memcpy(traceName_, passName_, sizeof passName_);
    haveTrace_ = true;
}

void ModelLog::endSolve(const SolveSummary& summary, double x, double y, double z) {
    char name[LogFileName::capacity];
    const bool named = name_.copyTo(name, nameSnapshot_);
    if (summary.hasTwoSigma() && named) {
        const std::string line = resultLine(label_, x, y, z, summary.twoSigma);
        if (haveTrace_ && std::strcmp(name, traceName_) == 0) {
            if (ownTrace_ == nullptr) {
                // Not this solve's own trace: a copy takes the line.
                auto copy = std::make_shared<SolveTrace>(trace_->text());
                ownTrace_ = copy.get();
                trace_ = std::move(copy);
            }
            ownTrace_->append(line);
        } else {
            // The line goes to another file than the trace: both as they come.
            commit();
            haveTrace_ = false;
            deliverHeldTraces();
            appendToLogFile(*output_.files, name, line);
        }
    }
    finishSolve(summary.result(), named ? name : nullptr);
}

void ModelLog::endSolveWithoutResultLine(const SolveSummary& summary) {
    char name[LogFileName::capacity];
    const bool named = name_.copyTo(name, nameSnapshot_);
    finishSolve(summary.result(), named ? name : nullptr);
}

void ModelLog::replaySolve(const LogOutput& output, std::shared_ptr<const SolveTrace> trace,
                           const SolveSummary& summary) {
    output_ = output;
    nestedTraces_ = nullptr;
    // Replays come thousands of times per calibration, mostly with the log
    // off: the name is copied only when there is one.
    const char* const name = name_.current(nameSnapshot_);
    haveTrace_ = name[0] != '\0';
    ownTrace_ = nullptr;
    if (haveTrace_) {
        std::memcpy(traceName_, name, sizeof traceName_);
        trace_ = std::move(trace);
    }
    finishSolve(summary.result(), haveTrace_ ? traceName_ : nullptr);
}

void ModelLog::replaySolve(const LogOutput& output, const std::string& trace,
                           const SolveSummary& summary) {
    replaySolve(output, std::make_shared<const SolveTrace>(trace), summary);
}

// The end every solve wrapper shares, replayed ones included.
void ModelLog::finishSolve(double result, const char* name) {
    commit();
    if (!nested()) deliverHeldTraces();
    if (output_.observer != nullptr) {
        const std::string* trace = name != nullptr ? latestTrace() : nullptr;
        // The observer reads a file it is pointed to: bring it up to date.
        if (trace == nullptr && name != nullptr) deliverHeldTraces();
        output_.observer->solveEnded(label_, result, trace, trace == nullptr ? name : nullptr);
    }
}

void ModelLog::commit() {
    if (!haveTrace_) return;
    // From here the trace may be shared: no more lines join it.
    ownTrace_ = nullptr;
    if (nested()) {
        output_.batch->leaveTrace(traceName_, trace_, *output_.files);
    } else {
        deliverHeldTraces();
        replaceLogFile(*output_.files, traceName_, trace_->text());
    }
}

bool ModelLog::latestIsNamed() const {
    if (!haveTrace_) return false;
    const char* name = name_.current(nameSnapshot_);
    return name[0] != '\0' && std::strcmp(name, traceName_) == 0;
}

const std::string* ModelLog::latestTrace() const {
    return latestIsNamed() ? &trace_->text() : nullptr;
}

std::shared_ptr<const SolveTrace> ModelLog::latestSharedTrace() const {
    return latestIsNamed() ? trace_ : nullptr;
}

}  // namespace verrin
