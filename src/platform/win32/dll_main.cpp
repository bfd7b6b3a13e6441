#include <windows.h>

// The runtime constructs and destroys the calibration context around this
// entry routine, which has nothing further to do.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
