/*
 * verrin_exports.h - the one list of the library's exports.
 *
 * VERRIN_EXPORTS(X) calls X(ordinal, stem, result, parameters) for each of the
 * sixteen functions of Verrin.dll, in ordinal order; the exported name is
 * Kova<stem>. The build makes the module-definition file, the Linux version
 * script and the tests' expected symbol lists from it; verrin.h makes a
 * function-pointer type Verrin<stem>Fn per export from it, for hosts that load
 * the library at run time (GetProcAddress, dlsym).
 *
 * VERRIN_EVENT_EXPORTS(X) lists the Linux library's event functions the same
 * way (ordinal 0: they have none).
 *
 * Included by verrin.h; not meant to be included on its own.
 */
#ifndef VERRIN_VERRIN_EXPORTS_H
#define VERRIN_VERRIN_EXPORTS_H

/* clang-format off */
#define VERRIN_EXPORTS(X) \
    X(1, SphereCalibrate, int, (int reserved, VerrinEvent abortEvent, VerrinEvent doneEvent, const ReadingNode* firstReading, const BallValues* probe, const BallValues* sphere)) \
    X(2, VerrinCalibrate, int, (int reserved, VerrinEvent abortEvent, VerrinEvent doneEvent, const ReadingRecord* readings, int count, const BallValues* probe, const BallValues* sphere)) \
    X(3, GetCurrentProbeValues, int, (double* values)) \
    X(4, GetCurrentSphereValues, int, (double* values)) \
    X(5, GetCurrentProbe2Sigma, double, (void)) \
    X(6, GetCurrentSphere2Sigma, double, (void)) \
    X(7, GetCurrentProbeMaxError, double, (void)) \
    X(8, GetCurrentSphereMaxError, double, (void)) \
    X(9, GetCurrentProbeMinError, double, (void)) \
    X(10, GetCurrentSphereMinError, double, (void)) \
    X(11, GetCurrentProbeMaxAdjust, double, (void)) \
    X(12, GetCurrentSphereMaxAdjust, double, (void)) \
    X(13, SetProbeLogFileName, void, (const char* fileName)) \
    X(14, SetSphereLogFileName, void, (const char* fileName)) \
    X(15, SetTargetAccuracy, void, (double accuracy)) \
    X(16, GetVersionDLL, int, (void))

#define VERRIN_EVENT_EXPORTS(X) \
    X(0, CreateEvent, VerrinEvent, (int manualReset, int initiallySignalled)) \
    X(0, SetEvent, int, (VerrinEvent event)) \
    X(0, ResetEvent, int, (VerrinEvent event)) \
    X(0, WaitEvent, unsigned, (VerrinEvent event, unsigned timeoutMs)) \
    X(0, CloseEvent, void, (VerrinEvent event))
/* clang-format on */

#endif /* VERRIN_VERRIN_EXPORTS_H */
