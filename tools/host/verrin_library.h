// Verrin.dll as an integrator's application meets it: loaded at run time,
// its exports called through pointer types of the host's own, its strings,
// pictures and dialog templates taken from its module by ID. The library's
// header is included for its records and resource IDs only; nothing of it is
// imported at link time.
#pragma once

#include <windows.h>

#include <string>

#include "calibration_report.h"
#include "verrin/verrin.h"
#include "verrin/verrin_resources.h"

namespace verrin::host {

// The sixteen exports, C calling convention: the caller removes the arguments.
using SphereCalibrateFn = int(__cdecl*)(int reserved, HANDLE abortEvent, HANDLE doneEvent,
                                        const ReadingNode* first, const BallValues* probe,
                                        const BallValues* sphere);
using VerrinCalibrateFn = int(__cdecl*)(int reserved, HANDLE abortEvent, HANDLE doneEvent,
                                        const ReadingRecord* readings, int count,
                                        const BallValues* probe, const BallValues* sphere);
using GetValuesFn = int(__cdecl*)(double* values);
using GetStatisticFn = double(__cdecl*)();
using SetLogFileNameFn = void(__cdecl*)(const char* fileName);
using SetTargetAccuracyFn = void(__cdecl*)(double accuracy);
using GetVersionFn = int(__cdecl*)();

class VerrinLibrary {
public:
    VerrinLibrary() = default;
    ~VerrinLibrary();
    VerrinLibrary(const VerrinLibrary&) = delete;
    VerrinLibrary& operator=(const VerrinLibrary&) = delete;

    // Loads the DLL and resolves every export; on failure says which part
    // failed in error (UTF-8) and leaves nothing loaded.
    bool load(const std::wstring& path, std::string& error);

    // The module handle: the instance for the DLL's dialog templates.
    HMODULE module() const { return module_; }

    // A string of the DLL's string table, UTF-8; empty when absent.
    std::string string(UINT id) const;
    // A picture of the DLL as a bitmap for this display; the caller deletes it.
    HBITMAP bitmap(UINT id) const;

    // Every getter once: the live values during a calibration, its outcome
    // afterwards.
    tools::CalibrationValues values() const;

    SphereCalibrateFn sphereCalibrate = nullptr;
    VerrinCalibrateFn verrinCalibrate = nullptr;
    GetValuesFn getCurrentProbeValues = nullptr;
    GetValuesFn getCurrentSphereValues = nullptr;
    GetStatisticFn getCurrentProbe2Sigma = nullptr;
    GetStatisticFn getCurrentSphere2Sigma = nullptr;
    GetStatisticFn getCurrentProbeMaxError = nullptr;
    GetStatisticFn getCurrentSphereMaxError = nullptr;
    GetStatisticFn getCurrentProbeMinError = nullptr;
    GetStatisticFn getCurrentSphereMinError = nullptr;
    GetStatisticFn getCurrentProbeMaxAdjust = nullptr;
    GetStatisticFn getCurrentSphereMaxAdjust = nullptr;
    SetLogFileNameFn setProbeLogFileName = nullptr;
    SetLogFileNameFn setSphereLogFileName = nullptr;
    SetTargetAccuracyFn setTargetAccuracy = nullptr;
    GetVersionFn getVersionDLL = nullptr;

private:
    HMODULE module_ = nullptr;
};

// Verrin.dll beside this program.
std::wstring libraryBesideProgram();

}  // namespace verrin::host
