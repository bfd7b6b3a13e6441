#include "log/trace_format.h"

#include <cstdint>
#include <cstring>

#include "log/number_format.h"

namespace verrin {
namespace {

// Every line of a trace passes through these: inlined, they cost a line of
// distinct values (the usual case) next to nothing over formatting it.
#if defined(__GNUC__)
#define VERRIN_INLINE [[gnu::always_inline]] inline
#else
#define VERRIN_INLINE inline
#endif

VERRIN_INLINE bool sameBits(const double* a, const double* b, int count) {
    for (int k = 0; k < count; ++k) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        if (x != y) return false;
    }
    return true;
}

// Appends one line of `count` values, each "%+lf" and a blank. A line whose
// values are bit for bit those of the line before (readings all alike give
// hundreds) is the same text, copied rather than formatted again; previous
// and previousStart describe that line, and are updated.
VERRIN_INLINE void appendValueLine(std::string& out, const double* values, int count,
                                   const double*& previous, std::size_t& previousStart,
                                   char point) {
    const std::size_t start = out.size();
    if (previous != nullptr && sameBits(previous, values, count)) {
        const std::size_t length = start - previousStart;
        // Reserved first: the copy then reads from storage that stays put.
        out.reserve(start + length);
        out.append(out.data() + previousStart, length);
    } else {
        for (int k = 0; k < count; ++k) {
            appendFixed6(out, values[k], true, point);
            out += ' ';
        }
        out += '\n';
    }
    previous = values;
    previousStart = start;
}

void appendStatistic(std::string& out, const char* label, double value, char point) {
    out += label;
    appendFixed6(out, value, true, point);
    out += '\n';
}

}  // namespace

void appendPassTrace(std::string& out, const SolvePass& pass, char point) {
    out += "Total # of Passes: ";
    appendInteger(out, pass.number);
    out += "\n\nERROR\n";
    const int m = pass.selected;
    const double* previous = nullptr;
    std::size_t previousStart = 0;
    for (int o = 0; o < pass.observations; ++o) {
        appendValueLine(out, pass.residuals + static_cast<std::size_t>(o) * pass.components,
                        pass.components, previous, previousStart, point);
    }
    out += "\nSENSITIVITY COEFFICIENTS\n";
    previous = nullptr;
    const int rows = pass.observations * pass.components;
    for (int row = 0; row < rows; ++row) {
        appendValueLine(out, pass.derivatives + static_cast<std::size_t>(row) * m, m, previous,
                        previousStart, point);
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

void appendSolveTrace(std::string& out, const SolvePass& last, char point) {
    appendPassTrace(out, last, point);
    if (last.solved) {
        out += "\nRESULTS\n";
        appendStatistic(out, "2Sigma:      ", last.twoSigma, point);
        appendStatistic(out, "Min Error:   ", last.minError, point);
        appendStatistic(out, "Max Error:   ", last.maxError, point);
        appendStatistic(out, "(Max-Min)/2: ", (last.maxError - last.minError) * 0.5, point);
        out += '\n';
    } else {
        out += "\nFAILED\n";
    }
}

std::string resultLine(const char* label, double x, double y, double z, double error) {
    // "\n\n%s: X:%lf, Y:%lf, Z:%lf, E:%lf\n", through appendFixed6 for the
    // platform-independent spelling of NaN.
    const char point = currentDecimalPoint();
    std::string line = "\n\n";
    line += label;
    line += ": X:";
    appendFixed6(line, x, false, point);
    line += ", Y:";
    appendFixed6(line, y, false, point);
    line += ", Z:";
    appendFixed6(line, z, false, point);
    line += ", E:";
    appendFixed6(line, error, false, point);
    line += '\n';
    return line;
}

}  // namespace verrin
