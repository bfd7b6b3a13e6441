#include "log/trace_batch.h"

namespace verrin {

void TraceBatch::leave(const char* name, const std::string& text, LogFileSink& files) {
    // A later trace of the same file replaces an earlier one, unless another
    // file was left in between.
    if (count_ > 0 && traces_[count_ - 1].name == name) {
        traces_[count_ - 1].text = text;
        return;
    }
    if (count_ == capacity) deliver(files);
    traces_[count_].name = name;
    traces_[count_].text = text;
    ++count_;
}

void TraceBatch::deliver(LogFileSink& files) {
    for (int i = 0; i < count_; ++i)
        replaceLogFile(files, traces_[i].name.c_str(), traces_[i].text);
    count_ = 0;
}

}  // namespace verrin
