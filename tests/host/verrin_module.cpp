/*
 * Finds Verrin.dll and turns its exports into typed function pointers. libraryPath() gives the
 * path to load, and the module handle then goes to resolveByName() or resolveByOrdinal(). Both
 * fill an array indexed by ordinal minus one and share fromProcs(), so their tables can differ
 * only in how each address was looked up. exportAddress() and codeAddress() reduce typed and raw
 * pointers to one type, so that they can be compared.
 */
#include "verrin_module.h"

namespace verrin_host {
namespace {

// Through void(*)() so that the cast between unrelated function types is
// one the compiler accepts without a warning.
template <typename Fn>
void assign(Fn& target, FARPROC proc) {
    target = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

template <typename Fn>
const void* address(Fn fn) {
    return reinterpret_cast<const void*>(reinterpret_cast<void (*)()>(fn));
}

// Slot i holds the export with ordinal i + 1, so this order, kExportNames and the switch in
// exportAddress() must change together: procs[12] is ordinal 13, KovaSetProbeLogFileName.
VerrinExports fromProcs(const FARPROC (&procs)[kExportCount]) {
    VerrinExports e;
    assign(e.sphereCalibrate, procs[0]);
    assign(e.verrinCalibrate, procs[1]);
    assign(e.getProbeValues, procs[2]);
    assign(e.getSphereValues, procs[3]);
    assign(e.getProbe2Sigma, procs[4]);
    assign(e.getSphere2Sigma, procs[5]);
    assign(e.getProbeMaxError, procs[6]);
    assign(e.getSphereMaxError, procs[7]);
    assign(e.getProbeMinError, procs[8]);
    assign(e.getSphereMinError, procs[9]);
    assign(e.getProbeMaxAdjust, procs[10]);
    assign(e.getSphereMaxAdjust, procs[11]);
    assign(e.setProbeLogFileName, procs[12]);
    assign(e.setSphereLogFileName, procs[13]);
    assign(e.setTargetAccuracy, procs[14]);
    assign(e.getVersion, procs[15]);
    return e;
}

std::wstring widen(const char* text) {
    // With length -1 the size counts the terminating zero: "abc" gives 4 and the string is made 3
    // long. A failed call gives 0 and an empty text 1; both return an empty string.
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    return wide;
}

}  // namespace

std::wstring libraryPath() {
    const char* path = VERRIN_DLL_PATH;
    if (path[0] != '/') return widen(path);
    // A Unix path: Wine knows where its drives point.
    using DosNameFn = WCHAR*(__cdecl*)(const char*);
    DosNameFn toDos = nullptr;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        assign(toDos, GetProcAddress(kernel, "wine_get_dos_file_name"));
    }
    if (toDos != nullptr) {
        if (WCHAR* dos = toDos(path)) {
            std::wstring result(dos);
            // The name Wine returns is on the process heap: it is copied first, then freed here.
            HeapFree(GetProcessHeap(), 0, dos);
            return result;
        }
    }
    // Wine's default Z: drive is the Unix root, so /b/Verrin.dll becomes Z:\b\Verrin.dll.
    std::wstring result = L"Z:" + widen(path);
    for (wchar_t& c : result) {
        if (c == L'/') c = L'\\';
    }
    return result;
}

VerrinExports resolveByName(HMODULE module) {
    FARPROC procs[kExportCount];
    for (int i = 0; i < kExportCount; ++i) procs[i] = GetProcAddress(module, kExportNames[i]);
    return fromProcs(procs);
}

VerrinExports resolveByOrdinal(HMODULE module) {
    FARPROC procs[kExportCount];
    for (int i = 0; i < kExportCount; ++i) {
        // Ordinals start at 1 and travel in the low word of the name argument.
        procs[i] = GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
    }
    return fromProcs(procs);
}

const void* codeAddress(FARPROC proc) { return address(proc); }

const void* exportAddress(const VerrinExports& e, int ordinal) {
    switch (ordinal) {
        case 1:
            return address(e.sphereCalibrate);
        case 2:
            return address(e.verrinCalibrate);
        case 3:
            return address(e.getProbeValues);
        case 4:
            return address(e.getSphereValues);
        case 5:
            return address(e.getProbe2Sigma);
        case 6:
            return address(e.getSphere2Sigma);
        case 7:
            return address(e.getProbeMaxError);
        case 8:
            return address(e.getSphereMaxError);
        case 9:
            return address(e.getProbeMinError);
        case 10:
            return address(e.getSphereMinError);
        case 11:
            return address(e.getProbeMaxAdjust);
        case 12:
            return address(e.getSphereMaxAdjust);
        case 13:
            return address(e.setProbeLogFileName);
        case 14:
            return address(e.setSphereLogFileName);
        case 15:
            return address(e.setTargetAccuracy);
        case 16:
            return address(e.getVersion);
        default:
            return nullptr;
    }
}

}  // namespace verrin_host
