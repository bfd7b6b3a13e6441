#include "log/calibration_log.h"

namespace verrin {

void CalibrationLog::startPass(const LogFileName& name, int pass) {
    close();
    char path[LogFileName::capacity];
    if (!name.copyTo(path)) return;
    file_ = std::fopen(path, "wt");
    if (file_ != nullptr) std::fprintf(file_, "Total # of Passes: %d\n", pass);
}

void CalibrationLog::close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void CalibrationLog::residualHeading() {
    if (file_ != nullptr) std::fputs("\nERROR\n", file_);
}

void CalibrationLog::coefficientHeading() {
    if (file_ != nullptr) std::fputs("\nSENSITIVITY COEFFICIENTS\n", file_);
}

void CalibrationLog::value(double v) {
    if (file_ != nullptr) std::fprintf(file_, "%+lf ", v);
}

void CalibrationLog::endLine() {
    if (file_ != nullptr) std::fputs("\n", file_);
}

void CalibrationLog::answer(const double* adjustments, int count) {
    if (file_ == nullptr) return;
    std::fputs("\nANSWER\n", file_);
    for (int k = 0; k < count; ++k) std::fprintf(file_, "%+lf ", adjustments[k]);
    std::fputs("\n", file_);
}

void CalibrationLog::solveFailed(const double* const* matrix, const double* vector, int count) {
    if (file_ == nullptr) return;
    std::fputs("\nSolve Failed\n", file_);
    std::fputs("MATRIX:\n", file_);
    for (int k = 0; k < count; ++k) {
        for (int l = 0; l < count; ++l) std::fprintf(file_, "%+010.6lf ", matrix[k][l]);
        std::fputs("\n", file_);
    }
    std::fputs("VECTOR:\n", file_);
    for (int k = 0; k < count; ++k) std::fprintf(file_, "%+010.6lf ", vector[k]);
    std::fputs("\n\n", file_);
}

void CalibrationLog::results(double twoSigma, double minError, double maxError) {
    if (file_ == nullptr) return;
    std::fputs("\nRESULTS\n", file_);
    std::fprintf(file_, "2Sigma:      %+lf\n", twoSigma);
    std::fprintf(file_, "Min Error:   %+lf\n", minError);
    std::fprintf(file_, "Max Error:   %+lf\n", maxError);
    std::fprintf(file_, "(Max-Min)/2: %+lf\n\n", (maxError - minError) * 0.5);
}

void CalibrationLog::failureMark() {
    if (file_ != nullptr) std::fputs("\nFAILED\n", file_);
}

void appendResultLine(const LogFileName& name, const char* label, double x, double y, double z,
                      double error) {
    char path[LogFileName::capacity];
    if (!name.copyTo(path)) return;
    std::FILE* file = std::fopen(path, "at");
    if (file == nullptr) return;
    std::fprintf(file, "\n\n%s: X:%lf, Y:%lf, Z:%lf, E:%lf\n", label, x, y, z, error);
    std::fclose(file);
}

}  // namespace verrin
