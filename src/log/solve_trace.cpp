/*
 * Holds a solve's last pass as copied numbers and turns them into text on the first text() call.
 * keepLastPass() starts a new trace; append() adds to the tail before spelling and straight to the
 * text after it. The spelled_ flag decides which applies and keeps the tail from being added
 * twice.
 */
#include "log/solve_trace.h"

#include "log/trace_format.h"

namespace verrin {

void SolveTrace::keepLastPass(const SolvePass& last, char decimalPoint) {
    const std::size_t n =
        static_cast<std::size_t>(last.observations) * static_cast<std::size_t>(last.components);
    const std::size_t m = static_cast<std::size_t>(last.selected);
    residuals_.assign(last.residuals, last.residuals + n);
    derivatives_.assign(last.derivatives, last.derivatives + n * m);
    adjustment_.assign(last.adjustment, last.adjustment + m);
    rightSide_.assign(last.rightSide, last.rightSide + m);
    // Sized before the loop takes row addresses, since a later reallocation would leave them
    // dangling. Rows lie end to end: with m = 3, row 2 starts at element 6.
    normal_.resize(m * m);
    normalRows_.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        for (std::size_t l = 0; l < m; ++l) normal_[k * m + l] = last.normalRows[k][l];
        normalRows_[k] = normal_.data() + k * m;
    }
    last_ = last;
    // The struct copy above brought the caller's pointers along, so each is redirected to this
    // object's own arrays.
    last_.residuals = residuals_.data();
    last_.derivatives = derivatives_.data();
    last_.adjustment = adjustment_.data();
    last_.normalRows = normalRows_.data();
    last_.rightSide = rightSide_.data();
    decimalPoint_ = decimalPoint;
    havePass_ = true;
    tail_.clear();
    text_.clear();
    spelled_ = false;
}

void SolveTrace::append(const std::string& text) {
    if (spelled_)
        text_ += text;
    else
        tail_ += text;
}

const std::string& SolveTrace::text() const {
    if (!spelled_) {
        text_.clear();
        if (havePass_) {
            // About eleven characters a number: one allocation for the usual trace.
            const std::size_t numbers =
                residuals_.size() + derivatives_.size() + normal_.size() + 2 * adjustment_.size();
            // With n = 10 and m = 3 that is 10 + 30 + 9 + 6 = 55 numbers, so 861 bytes plus the
            // tail.
            text_.reserve(numbers * 11 + 256 + tail_.size());
            appendSolveTrace(text_, last_, decimalPoint_);
        }
        text_ += tail_;
        spelled_ = true;
    }
    return text_;
}

}  // namespace verrin
