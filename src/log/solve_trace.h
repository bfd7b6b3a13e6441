// A solve's trace as its log leaves it (the last pass with its verdict, then
// the wrapper's result line), kept as the numbers of that pass and spelled
// out only when its text is first read. Most traces of nested solves are
// replaced in their outer solve's batch by a later one before anything
// writes them, so most are never spelled out at all; a copy of the pass's
// numbers costs a small part of formatting them.
#pragma once

#include <string>
#include <vector>

#include "numeric/solve_control.h"

namespace verrin {

class SolveTrace {
public:
    SolveTrace() = default;
    // A trace known as text already.
    explicit SolveTrace(std::string text) : text_(std::move(text)) {}
    SolveTrace(const SolveTrace&) = delete;
    SolveTrace& operator=(const SolveTrace&) = delete;

    // The trace appendSolveTrace(text, last, decimalPoint) would spell, from a
    // copy of last's numbers (its arrays may change once this returns).
    void keepLastPass(const SolvePass& last, char decimalPoint);
    // Text that follows the trace (the result line).
    void append(const std::string& text);
    // The whole trace; spelled out at the first call.
    const std::string& text() const;

private:
    SolvePass last_;  // its arrays point into the vectors below
    std::vector<double> residuals_;
    std::vector<double> derivatives_;
    std::vector<double> adjustment_;
    std::vector<double> normal_;
    std::vector<const double*> normalRows_;
    std::vector<double> rightSide_;
    char decimalPoint_ = '.';
    bool havePass_ = false;
    std::string tail_;  // appended before the text was spelled out
    mutable std::string text_;
    mutable bool spelled_ = true;
};

}  // namespace verrin
