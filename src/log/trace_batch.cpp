/*
 * Collects traces per file name and writes them in the order they were left, on deliver() or when
 * a new name finds the batch full.
 */
#include "log/trace_batch.h"

namespace verrin {

TraceBatch::Trace& TraceBatch::slotFor(const char* name, LogFileSink& files) {
    // A later trace of the same file replaces an earlier one, unless another
    // file was left in between.
    if (count_ > 0 && traces_[count_ - 1].name == name) return traces_[count_ - 1];
    // Delivering resets count_ to 0, so the new trace takes the first slot.
    if (count_ == capacity) deliver(files);
    traces_[count_].name = name;
    return traces_[count_++];
}

void TraceBatch::leave(const char* name, const std::string& text, LogFileSink& files) {
    Trace& trace = slotFor(name, files);
    trace.text = text;
    // A reused slot may still hold the pointers of the trace it replaces.
    trace.kept = nullptr;
    trace.shared.reset();
}

void TraceBatch::leaveKept(const char* name, const std::string& text, LogFileSink& files) {
    Trace& trace = slotFor(name, files);
    // Only the address is stored, so the caller's string must stay alive and unchanged until it is
    // delivered or replaced.
    trace.kept = &text;
    trace.shared.reset();
}

void TraceBatch::leaveTrace(const char* name, std::shared_ptr<const SolveTrace> trace,
                            LogFileSink& files) {
    Trace& slot = slotFor(name, files);
    slot.kept = nullptr;
    slot.shared = std::move(trace);
}

void TraceBatch::deliver(LogFileSink& files) {
    for (int i = 0; i < count_; ++i)
        replaceLogFile(files, traces_[i].name.c_str(), traces_[i].content());
    for (int i = 0; i < count_; ++i) {
        traces_[i].kept = nullptr;
        traces_[i].shared.reset();
    }
    count_ = 0;
}

}  // namespace verrin
