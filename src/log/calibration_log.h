// The plain-text trace a model's solve leaves in its log file: the last pass
// of the latest solve, and the result line of the model's solve wrapper.
//
// A solve keeps its passes in memory and the file is written once, when the
// solve's wrapper has ended, with the bytes that rewriting it at every pass
// would have left. A solve that runs inside another solve's residual (the
// nested sphere solves) leaves its trace in the outer solve's TraceBatch,
// which the outer solve delivers at the end of each of its passes and when it
// ends. A name that changes during a solve takes effect at the next pass, as
// if each pass opened the file anew.
#pragma once

#include <memory>
#include <string>

#include "log/log_file_name.h"
#include "log/log_file_writer.h"
#include "log/solve_trace.h"
#include "log/trace_batch.h"
#include "numeric/solve_control.h"

namespace verrin {

// Constructs the state the logs share (what was written where), so that it
// outlives whatever is constructed after this call.
void initialiseLogState();

// Told the end of every solve wrapper, after its result line: for a check of
// everything a calibration's solves leave behind.
class SolveEndObserver {
public:
    // label: "PROBE" or "SPHERE". trace: what the model's log holds now (line
    // ends "\n"), or null when it holds none; then traceFile, when not null,
    // names the file that does, written up to date.
    virtual void solveEnded(const char* label, double result, const std::string* trace,
                            const char* traceFile) = 0;

protected:
    ~SolveEndObserver() = default;
};

// Where a solve's log goes.
struct LogOutput {
    LogFileSink* files = &logFiles();
    // Null for a solve of the driver's; for a solve nested in another's
    // residual, the outer solve's batch, which its trace goes into.
    TraceBatch* batch = nullptr;
    SolveEndObserver* observer = nullptr;  // may be null
};

class ModelLog final : public SolveObserver {
public:
    // label: "PROBE" or "SPHERE", for the result line.
    explicit ModelLog(const char* label) : label_(label) {}
    ModelLog(const ModelLog&) = delete;
    ModelLog& operator=(const ModelLog&) = delete;

    void setFileName(const char* name) { name_.set(name); }
    const LogFileName& fileName() const { return name_; }

    // Brackets one solve and its wrapper: beginSolve() before solve(),
    // endSolve() after it with the solve's summary and the model's parameters
    // 0-2, for the result line of a solve that has a two sigma. nestedTraces:
    // the batch the solves nested in this one's residuals leave their traces
    // in, delivered by this one; null when it has none.
    void beginSolve(const LogOutput& output, TraceBatch* nestedTraces = nullptr);
    void endSolve(const SolveSummary& summary, double x, double y, double z);
    // For a solve that has no wrapper to add a result line.
    void endSolveWithoutResultLine(const SolveSummary& summary);

    // The trace the latest solve left (result line included), when it left one
    // under the name now set; null otherwise. Spells the trace out if nothing
    // has yet.
    const std::string* latestTrace() const;
    // The same trace, shared, for a memory of the solve; null when there is
    // none under the name now set.
    std::shared_ptr<const SolveTrace> latestSharedTrace() const;
    // Leaves `trace` as if a solve bracketed by begin/endSolve in `output` had
    // left it under the name now set (for a solve whose outcome, summary, is
    // known already). With no name set it leaves nothing. The log and the
    // batch of output share trace rather than copying it (a replay comes
    // thousands of times per outer solve).
    void replaySolve(const LogOutput& output, std::shared_ptr<const SolveTrace> trace,
                     const SolveSummary& summary);
    // The same for a trace known as text (copied).
    void replaySolve(const LogOutput& output, const std::string& trace,
                     const SolveSummary& summary);
    // True when a name is set now (the log is on).
    bool named() const { return name_.current(nameSnapshot_)[0] != '\0'; }

    void passStarting(int number, const SolvePass* previous) override;
    void passFinished(const SolvePass& pass) override;
    void solveEnded(const SolveSummary& summary, const SolvePass& last) override;

private:
    bool nested() const { return output_.batch != nullptr; }
    // The latest trace is there and belongs to the name now set.
    bool latestIsNamed() const;
    void deliverHeldTraces();
    void commit();
    void finishSolve(double result, const char* name);

    const char* label_;
    LogFileName name_;
    // The name as this log last read it; only the solving thread reads it.
    mutable LogFileName::Snapshot nameSnapshot_;
    LogOutput output_;
    TraceBatch* nestedTraces_ = nullptr;
    char passName_[LogFileName::capacity] = {};   // where the current pass goes
    char traceName_[LogFileName::capacity] = {};  // where trace_ belongs
    // The latest trace; shared with the batch it was left in and with the
    // memories of nested solves, which never change it.
    std::shared_ptr<const SolveTrace> trace_;
    // The trace this solve's solveEnded() made, until endSolve() adds the
    // result line to it; null once it may be shared.
    SolveTrace* ownTrace_ = nullptr;
    bool haveTrace_ = false;
};

}  // namespace verrin
