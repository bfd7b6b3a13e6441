// The plain-text trace a model's solve leaves in its log file: the file is
// rewritten at every pass, so it ends holding the last pass of the latest
// solve, and the model's solve wrapper appends one result line.
#pragma once

#include <cstdio>

#include "log/log_file_name.h"

namespace verrin {

class CalibrationLog {
public:
    CalibrationLog() = default;
    CalibrationLog(const CalibrationLog&) = delete;
    CalibrationLog& operator=(const CalibrationLog&) = delete;
    ~CalibrationLog() { close(); }

    // Closes the previous pass's file and, when a name is set, opens it anew
    // ("wt") and writes the pass header. A file that does not open costs only
    // this pass's trace. Every write below does nothing while no file is open.
    void startPass(const LogFileName& name, int pass);
    void close();
    bool isOpen() const { return file_ != nullptr; }

    void residualHeading();
    void coefficientHeading();
    void value(double v);  // "%+lf "
    void endLine();
    void answer(const double* adjustments, int count);
    void solveFailed(const double* const* matrix, const double* vector, int count);
    void results(double twoSigma, double minError, double maxError);
    void failureMark();

private:
    std::FILE* file_ = nullptr;
};

// Appends "\n\n<LABEL>: X:..., Y:..., Z:..., E:...\n" in mode "at" when a name
// is set; a file that does not open is passed over.
void appendResultLine(const LogFileName& name, const char* label, double x, double y, double z,
                      double error);

}  // namespace verrin
