// Verrin.dll as an integrator's application meets it: loaded at run time,
// its exports called through the public header's pointer types, its strings,
// pictures and dialog templates taken from its module by ID. The library's
// header is included for its records and resource IDs only; nothing of it is
// imported at link time.
#pragma once

#include <windows.h>

#include <string>

#include "reports/calibration_report.h"
#include "session/library_exports.h"
#include "verrin/verrin.h"
#include "verrin/verrin_resources.h"

namespace verrin::host {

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

    // The sixteen exports, C calling convention: the caller removes the
    // arguments. Set by load().
    tools::LibraryExports exports;

private:
    HMODULE module_ = nullptr;
};

// The full path of Verrin.dll beside this program; empty when the program's
// own path cannot be had whole.
std::wstring libraryBesideProgram();

}  // namespace verrin::host
