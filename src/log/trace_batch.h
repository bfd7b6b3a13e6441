// The traces of the solves nested in one outer solve's residuals, held until
// the outer solve delivers them: at the end of each of its passes, when it
// ends, and before anything else goes to a file, so that files are written in
// the order the traces were left and never more than one outer pass behind.
#pragma once

#include <memory>
#include <string>

#include "log/log_file_writer.h"
#include "log/solve_trace.h"

namespace verrin {

class TraceBatch {
public:
    TraceBatch() = default;
    TraceBatch(const TraceBatch&) = delete;
    TraceBatch& operator=(const TraceBatch&) = delete;

    // Keeps text as the next content of the file `name`. A trace of the file
    // left last replaces it; a full batch is delivered first.
    void leave(const char* name, const std::string& text, LogFileSink& files);
    // leave(), holding a reference to text instead of a copy: for a trace that
    // stays as it is until the batch is delivered (a replayed one, which its
    // memory keeps for the whole outer solve).
    void leaveKept(const char* name, const std::string& text, LogFileSink& files);
    // leave(), sharing a solve's trace: it is spelled out when delivered, if
    // no later trace of the file replaced it first.
    void leaveTrace(const char* name, std::shared_ptr<const SolveTrace> trace, LogFileSink& files);
    // Writes the traces held, in the order they were left, and empties the batch.
    void deliver(LogFileSink& files);

private:
    struct Trace {
        std::string name;
        std::string text;                          // a copy, unless kept or shared is set
        const std::string* kept = nullptr;         // a trace left by leaveKept()
        std::shared_ptr<const SolveTrace> shared;  // a trace left by leaveTrace()
        const std::string& content() const {
            return kept != nullptr ? *kept : shared != nullptr ? shared->text() : text;
        }
    };
    // The entry the next trace of `name` goes in.
    Trace& slotFor(const char* name, LogFileSink& files);
    // Both logs may name one file, and a name may change during the outer
    // solve: a few files at most between deliveries.
    static constexpr int capacity = 4;
    Trace traces_[capacity];
    int count_ = 0;
};

}  // namespace verrin
