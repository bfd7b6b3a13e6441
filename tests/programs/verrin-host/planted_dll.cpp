// A stand-in for a Verrin.dll planted where a host must never look for its
// library: its DllMain writes a marker file named by VERRIN_PLANTED_MARKER, so
// a test sees whether anything ever loaded it. It exports nothing.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[2048];
    const DWORD length = GetEnvironmentVariableW(L"VERRIN_PLANTED_MARKER", path, 2048);
    if (length == 0 || length >= 2048) return TRUE;
    const HANDLE marker =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(marker, "DllMain ran\n", 12, &written, nullptr);
        CloseHandle(marker);
    }
    return TRUE;
}
