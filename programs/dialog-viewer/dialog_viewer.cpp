// Shows one of Verrin.dll's dialog templates the way a host would create it,
// for a look or a screenshot. Links nothing of the library: the DLL is loaded
// by its path and the dialog built from the template in its module.
//
//   verrin_dialog_viewer DLL DIALOG_ID [--fill] [--seconds N] [--ready FILE]
//
// --fill      puts example values into the edits and value labels
// --seconds   closes the dialog after N seconds (default 10)
// --ready     once the dialog is drawn, writes "left top width height" of its
//             window in screen pixels to FILE
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "outcome/exit_codes.h"
#include "verrin/verrin_resources.h"

namespace {

struct Options {
    const wchar_t* dllPath = nullptr;
    WORD dialogId = 0;
    bool fill = false;
    UINT seconds = 10;
    const wchar_t* readyFile = nullptr;
};

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT_PTR kReadyTimer = 2;

const Options* options = nullptr;

// A calibration that has run: the starting values the host showed, and the
// statistics the getters gave.
void fillExample(HWND dialog) {
    const struct {
        int id;
        const wchar_t* text;
    } values[] = {
        {VERRIN_IDC_PROBE_X, L"12.7031"},
        {VERRIN_IDC_PROBE_Y, L"-0.4120"},
        {VERRIN_IDC_PROBE_Z, L"154.2288"},
        {VERRIN_IDC_PROBE_R, L"3.0000"},
        {VERRIN_IDC_SPHERE_X, L"812.0552"},
        {VERRIN_IDC_SPHERE_Y, L"-203.9917"},
        {VERRIN_IDC_SPHERE_Z, L"-45.6301"},
        {VERRIN_IDC_SPHERE_R, L"12.7000"},
        {VERRIN_IDC_PROBE_2SIGMA, L"0.0183"},
        {VERRIN_IDC_PROBE_HALF_SPREAD, L"0.0141"},
        {VERRIN_IDC_PROBE_MAX_ADJUST, L"0.00002"},
        {VERRIN_IDC_SPHERE_2SIGMA, L"0.0097"},
        {VERRIN_IDC_SPHERE_HALF_SPREAD, L"0.0088"},
        {VERRIN_IDC_SPHERE_MAX_ADJUST, L"0.00001"},
        {VERRIN_IDC_FILE_NAME, L"C:\\Arm\\sphere_points.txt"},
    };
    for (const auto& v : values) {
        if (HWND control = GetDlgItem(dialog, v.id)) SetWindowTextW(control, v.text);
    }
    CheckDlgButton(dialog, VERRIN_IDC_FROM_FILE, BST_CHECKED);
}

void writeReadyFile(HWND dialog) {
    RECT r;
    GetWindowRect(dialog, &r);
    FILE* file = _wfopen(options->readyFile, L"w");
    if (file == nullptr) return;
    std::fprintf(file, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fclose(file);
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            if (options->fill) fillExample(dialog);
            SetTimer(dialog, kCloseTimer, options->seconds * 1000, nullptr);
            if (options->readyFile != nullptr) SetTimer(dialog, kReadyTimer, 500, nullptr);
            return TRUE;
        case WM_TIMER:
            if (wParam == kReadyTimer) {
                KillTimer(dialog, kReadyTimer);
                writeReadyFile(dialog);
            } else {
                DestroyWindow(dialog);
            }
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) DestroyWindow(dialog);
            return TRUE;
        case WM_DESTROY:
            PostQuitMessage(0);
            return TRUE;
        default:
            return FALSE;
    }
}

bool parse(int argc, wchar_t** argv, Options& result) {
    if (argc < 3) return false;
    result.dllPath = argv[1];
    result.dialogId = static_cast<WORD>(std::wcstoul(argv[2], nullptr, 10));
    for (int i = 3; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--fill") == 0) {
            result.fill = true;
        } else if (std::wcscmp(argv[i], L"--seconds") == 0 && i + 1 < argc) {
            result.seconds = static_cast<UINT>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (std::wcscmp(argv[i], L"--ready") == 0 && i + 1 < argc) {
            result.readyFile = argv[++i];
        } else {
            return false;
        }
    }
    return result.dialogId != 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    Options parsed;
    if (argv == nullptr || !parse(argc, argv, parsed)) {
        std::fprintf(stderr,
                     "usage: verrin_dialog_viewer DLL DIALOG_ID [--fill] [--seconds N] "
                     "[--ready FILE]\n");
        return verrin::exit_code::badInput;
    }
    options = &parsed;

    HMODULE module = LoadLibraryW(parsed.dllPath);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %ls (error %lu)\n", parsed.dllPath, GetLastError());
        return verrin::exit_code::targetMissed;
    }
    HWND dialog =
        CreateDialogParamW(module, MAKEINTRESOURCEW(parsed.dialogId), nullptr, dialogProc, 0);
    if (dialog == nullptr) {
        std::fprintf(stderr, "cannot create dialog %u (error %lu)\n", parsed.dialogId,
                     GetLastError());
        return verrin::exit_code::targetMissed;
    }
    SetWindowPos(dialog, HWND_TOP, 16, 16, 0, 0, SWP_NOSIZE);
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    FreeLibrary(module);
    return verrin::exit_code::success;
}
