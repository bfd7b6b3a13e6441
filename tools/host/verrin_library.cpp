/*
 * Loads Verrin.dll at run time and wraps what the host takes from it: function pointers, strings,
 * bitmaps and the current calibration values. load has to succeed first, because values calls the
 * pointers without a null test. The module is kept once the exports are resolved and the version
 * matches, and the destructor frees it, after which the pointers must not be called.
 */
#include "verrin_library.h"

#include <fmt/format.h>

#include "text.h"

namespace verrin::host {

namespace {

// GetProcAddress hands out one generic pointer type; the cast through
// void (*)() tells the compiler that the real type is known to the caller.
template <typename Function>
bool resolve(HMODULE module, const char* name, Function& out, std::string& error) {
    const FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        error = fmt::format("Verrin.dll has no export {}", name);
        return false;
    }
    // Reached only when the export exists, so a failed lookup leaves out as it was.
    out = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return true;
}

}  // namespace

VerrinLibrary::~VerrinLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
}

bool VerrinLibrary::load(const std::wstring& path, std::string& error) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        error = fmt::format("cannot load {} (error {})", narrow(path), GetLastError());
        return false;
    }
    // The chain stops at the first export that is missing, so error names that one.
    const bool resolved =
        resolve(module, "KovaSphereCalibrate", sphereCalibrate, error) &&
        resolve(module, "KovaVerrinCalibrate", verrinCalibrate, error) &&
        resolve(module, "KovaGetCurrentProbeValues", getCurrentProbeValues, error) &&
        resolve(module, "KovaGetCurrentSphereValues", getCurrentSphereValues, error) &&
        resolve(module, "KovaGetCurrentProbe2Sigma", getCurrentProbe2Sigma, error) &&
        resolve(module, "KovaGetCurrentSphere2Sigma", getCurrentSphere2Sigma, error) &&
        resolve(module, "KovaGetCurrentProbeMaxError", getCurrentProbeMaxError, error) &&
        resolve(module, "KovaGetCurrentSphereMaxError", getCurrentSphereMaxError, error) &&
        resolve(module, "KovaGetCurrentProbeMinError", getCurrentProbeMinError, error) &&
        resolve(module, "KovaGetCurrentSphereMinError", getCurrentSphereMinError, error) &&
        resolve(module, "KovaGetCurrentProbeMaxAdjust", getCurrentProbeMaxAdjust, error) &&
        resolve(module, "KovaGetCurrentSphereMaxAdjust", getCurrentSphereMaxAdjust, error) &&
        resolve(module, "KovaSetProbeLogFileName", setProbeLogFileName, error) &&
        resolve(module, "KovaSetSphereLogFileName", setSphereLogFileName, error) &&
        resolve(module, "KovaSetTargetAccuracy", setTargetAccuracy, error) &&
        resolve(module, "KovaGetVersionDLL", getVersionDLL, error);
    if (!resolved) {
        FreeLibrary(module);
        return false;
    }
    // Has to follow the resolving, since it calls one of the exports. The match is exact: a newer
    // interface is refused just like an older one.
    if (getVersionDLL() != VERRIN_VERSION) {
        error = fmt::format("{} has interface version {}; this host needs {}", narrow(path),
                            getVersionDLL(), VERRIN_VERSION);
        FreeLibrary(module);
        return false;
    }
    // Set last, so the destructor cannot free a module that a failure path above has already
    // freed.
    module_ = module;
    return true;
}

std::string VerrinLibrary::string(UINT id) const {
    // With a length of 0 LoadStringW points into the resource itself, which
    // is not terminated.
    const wchar_t* text = nullptr;
    // The result is the length in characters, which is what marks the end of the text in the
    // resource.
    const int length = LoadStringW(module_, id, reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    return narrow(std::wstring_view(text, static_cast<std::size_t>(length)));
}

HBITMAP VerrinLibrary::bitmap(UINT id) const {
    // Width and height of 0 without LR_DEFAULTSIZE keep the picture's own size.
    return static_cast<HBITMAP>(
        LoadImageW(module_, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

// The getters are called one after another and nothing here holds the worker still, so during a
// run the figures may stem from different moments.
tools::CalibrationValues VerrinLibrary::values() const {
    tools::CalibrationValues v;
    getCurrentProbeValues(v.probe);
    getCurrentSphereValues(v.sphere);
    v.probeFit.twoSigma = getCurrentProbe2Sigma();
    v.probeFit.minError = getCurrentProbeMinError();
    v.probeFit.maxError = getCurrentProbeMaxError();
    v.probeFit.maxAdjust = getCurrentProbeMaxAdjust();
    v.sphereFit.twoSigma = getCurrentSphere2Sigma();
    v.sphereFit.minError = getCurrentSphereMinError();
    v.sphereFit.maxError = getCurrentSphereMaxError();
    v.sphereFit.maxAdjust = getCurrentSphereMaxAdjust();
    return v;
}

std::wstring libraryBesideProgram() {
    wchar_t path[MAX_PATH] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring result(path, length);
    const std::size_t slash = result.find_last_of(L"\\/");
    result.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return result + L"Verrin.dll";
}

}  // namespace verrin::host
