// The plain-text trace a model's solve leaves in its log file: the last pass
// of the latest solve, and the result line of the model's solve wrapper.
//
// A solve keeps its passes in memory and the file is written once, when the
// solve's wrapper has ended, with the bytes that rewriting it at every pass
// would have left. A solve that runs inside another solve's residual (the
// nested sphere solves) leaves its trace pending; pending traces are written
// at the end of every pass of the outermost solve and when it ends, so the
// file is never more than one outer pass behind. A name that changes during a
// solve takes effect at the next pass, as if each pass opened the file anew.
#pragma once

#include <string>

#include "log/log_file_name.h"
#include "numeric/solve_control.h"

namespace verrin {

// Constructs the state the logs share (pending traces, what was written
// where), so that it outlives whatever is constructed after this call.
void initialiseLogState();

class ModelLog final : public SolveObserver {
public:
    // label: "PROBE" or "SPHERE", for the result line.
    explicit ModelLog(const char* label) : label_(label) {}
    ModelLog(const ModelLog&) = delete;
    ModelLog& operator=(const ModelLog&) = delete;
    ~ModelLog();

    void setFileName(const char* name) { name_.set(name); }
    const LogFileName& fileName() const { return name_; }

    // Brackets one solve and its wrapper: beginSolve() before solve(),
    // endSolve() after it with the solve's result and the model's parameters
    // 0-2, for the result line of a result of 0 or more.
    void beginSolve();
    void endSolve(double result, double x, double y, double z);
    // For a solve that has no wrapper to add a result line.
    void endSolveWithoutResultLine() { endSolve(-1.0, 0.0, 0.0, 0.0); }

    // The trace the latest solve left (result line included), when it left one
    // under the name now set; null otherwise.
    const std::string* latestTrace() const;
    // Leaves `trace` as if a solve bracketed by begin/endSolve had left it
    // under the name now set (for a solve whose outcome, result, is known
    // already). With no name set it leaves nothing.
    void replaySolve(const std::string& trace, double result);

    void passStarting(int number, const SolvePass* previous) override;
    void passFinished(const SolvePass& pass) override;
    void solveEnded(const SolveSummary& summary, const SolvePass& last) override;

private:
    void commit();

    const char* label_;
    LogFileName name_;
    char passName_[LogFileName::capacity] = {};   // where the current pass goes
    char traceName_[LogFileName::capacity] = {};  // where trace_ belongs
    std::string trace_;
    bool haveTrace_ = false;
    bool nested_ = false;
};

}  // namespace verrin
