// The text of a model's trace, formatted apart from where it goes: the last
// pass of a solve with its verdict, and the result line of the model's solve
// wrapper.
#pragma once

#include <string>

#include "numeric/solve_control.h"

namespace verrin {

// One pass: its residuals, derivatives and answer, or the failed system.
void appendPassTrace(std::string& out, const SolvePass& pass, char decimalPoint);
// The trace a solve leaves: its last pass, then its results or "FAILED".
void appendSolveTrace(std::string& out, const SolvePass& last, char decimalPoint);
// "\n\n<label>: X:..., Y:..., Z:..., E:...\n", as printf's "%lf" spells them.
std::string resultLine(const char* label, double x, double y, double z, double error);

}  // namespace verrin
