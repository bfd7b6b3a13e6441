// Verrin.dll as a host sees it: loaded at run time by its full path, every
// function reached through GetProcAddress into cdecl pointer types of the
// host's own. Nothing here links against the library.
#pragma once

#include <windows.h>

#include <string>

#include "verrin/verrin.h"

namespace verrin_host {

using SphereCalibrateFn = int(__cdecl*)(int reserved, HANDLE abortEvent, HANDLE doneEvent,
                                        const ReadingNode* firstReading, const BallValues* probe,
                                        const BallValues* sphere);
using VerrinCalibrateFn = int(__cdecl*)(int reserved, HANDLE abortEvent, HANDLE doneEvent,
                                        const ReadingRecord* readings, int count,
                                        const BallValues* probe, const BallValues* sphere);
using GetValuesFn = int(__cdecl*)(double* values);
using GetDoubleFn = double(__cdecl*)();
using SetNameFn = void(__cdecl*)(const char* fileName);
using SetDoubleFn = void(__cdecl*)(double value);
using GetIntFn = int(__cdecl*)();

// The sixteen exports in ordinal order, 1 first.
inline constexpr int kExportCount = 16;
inline constexpr const char* kExportNames[kExportCount] = {
    "KovaSphereCalibrate",          "KovaVerrinCalibrate",
    "KovaGetCurrentProbeValues",    "KovaGetCurrentSphereValues",
    "KovaGetCurrentProbe2Sigma",    "KovaGetCurrentSphere2Sigma",
    "KovaGetCurrentProbeMaxError",  "KovaGetCurrentSphereMaxError",
    "KovaGetCurrentProbeMinError",  "KovaGetCurrentSphereMinError",
    "KovaGetCurrentProbeMaxAdjust", "KovaGetCurrentSphereMaxAdjust",
    "KovaSetProbeLogFileName",      "KovaSetSphereLogFileName",
    "KovaSetTargetAccuracy",        "KovaGetVersionDLL"};

struct VerrinExports {
    SphereCalibrateFn sphereCalibrate = nullptr;
    VerrinCalibrateFn verrinCalibrate = nullptr;
    GetValuesFn getProbeValues = nullptr;
    GetValuesFn getSphereValues = nullptr;
    GetDoubleFn getProbe2Sigma = nullptr;
    GetDoubleFn getSphere2Sigma = nullptr;
    GetDoubleFn getProbeMaxError = nullptr;
    GetDoubleFn getSphereMaxError = nullptr;
    GetDoubleFn getProbeMinError = nullptr;
    GetDoubleFn getSphereMinError = nullptr;
    GetDoubleFn getProbeMaxAdjust = nullptr;
    GetDoubleFn getSphereMaxAdjust = nullptr;
    SetNameFn setProbeLogFileName = nullptr;
    SetNameFn setSphereLogFileName = nullptr;
    SetDoubleFn setTargetAccuracy = nullptr;
    GetIntFn getVersion = nullptr;
};

// Windows path of the DLL the build produced. The build passes a Unix path
// when it cross-compiles; Wine maps it to a drive.
std::wstring libraryPath();

// GetProcAddress for every export, by name or by ordinal. Pointers that do
// not resolve stay null.
VerrinExports resolveByName(HMODULE module);
VerrinExports resolveByOrdinal(HMODULE module);

// The address of export ordinal (1-16) in exports, as a plain code pointer.
const void* exportAddress(const VerrinExports& exports, int ordinal);

// What GetProcAddress returned, as a plain code pointer.
const void* codeAddress(FARPROC proc);

}  // namespace verrin_host
