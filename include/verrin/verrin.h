/*
 * verrin.h - the C interface of the Verrin probe calibration library.
 *
 * Verrin estimates the probe offset of an articulated coordinate-measuring arm
 * (the centre of the probe ball in the frame of the arm's last link) and the
 * centre of a reference sphere from arm readings taken while the probe touches
 * the sphere from many directions.
 *
 * The library keeps one calibration context per process. A calibration runs on
 * a worker thread of the library's own: a calibrate call returns at once, the
 * host waits for its done event (or polls the getters) and may signal its abort
 * event to end the calibration early. Results stay readable through the getters
 * until the next calibration overwrites them.
 *
 * On 32-bit Windows the library is Verrin.dll; every function uses the C
 * calling convention (__cdecl) and is exported by name and by ordinal 1 to 16
 * in the order of this header. On Linux it is libverrin.so, which also offers
 * a small event object (KovaCreateEvent and friends) in place of Windows events.
 */
#ifndef VERRIN_VERRIN_H
#define VERRIN_VERRIN_H

#include <stddef.h>
#include <stdint.h>

#include "verrin_exports.h"

/* The value KovaGetVersionDLL returns. */
#define VERRIN_VERSION 100

/* ---------------------------------------------------------------------------
 * Calling convention and symbol visibility
 * ------------------------------------------------------------------------- */
#if defined(_WIN32)
#define VERRIN_CALL __cdecl
#if defined(VERRIN_BUILDING_LIBRARY)
/* Verrin.dll takes its export table from a module-definition file. */
#define VERRIN_API
#else
#define VERRIN_API __declspec(dllimport)
#endif
#else
#define VERRIN_CALL
#if defined(VERRIN_BUILDING_LIBRARY)
#define VERRIN_API __attribute__((visibility("default")))
#else
#define VERRIN_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Records the calibrate functions take
 * ------------------------------------------------------------------------- */

/* An event handle: a Windows event HANDLE on Windows, a handle made by
 * KovaCreateEvent on Linux. Null is allowed wherever an event is taken. */
typedef void* VerrinEvent;

/* A starting probe offset with the probe-ball radius, or a starting sphere
 * centre with the sphere radius, in the host's length unit. 32 bytes. */
typedef struct BallValues {
    double x;
    double y;
    double z;
    double r;
} BallValues;

/* One arm reading, double precision: the position of the last link and its
 * orientation as z-x-z Euler angles in degrees. 48 bytes, in an array.
 *
 * The rotation of a reading is R = Rz(angle1) Rx(angle2) Rz(angle3), each a
 * right-handed rotation about the named axis of the arm's frame, angles in
 * degrees; the probe-ball centre of a reading for a probe offset p (in the
 * frame of the last link) is R p + t, t = (x, y, z). ReadingNode's angles
 * mean the same. */
typedef struct ReadingRecord {
    double x;
    double y;
    double z;
    double angle1;
    double angle2;
    double angle3;
} ReadingRecord;

/* One arm reading, single precision, as a node of a singly linked list.
 * 32 bytes on 32-bit Windows. hostData is never read by the library. */
typedef struct ReadingNode {
    float x;
    float y;
    float z;
    float angle1;
    float angle2;
    float angle3;
    uint32_t hostData;
    struct ReadingNode* next;
} ReadingNode;

#if defined(__cplusplus)
#define VERRIN_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define VERRIN_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

VERRIN_STATIC_ASSERT(sizeof(BallValues) == 32, "BallValues is 32 bytes");
VERRIN_STATIC_ASSERT(offsetof(BallValues, r) == 24, "BallValues.r at offset 24");
VERRIN_STATIC_ASSERT(sizeof(ReadingRecord) == 48, "ReadingRecord is 48 bytes");
VERRIN_STATIC_ASSERT(offsetof(ReadingRecord, angle1) == 24, "ReadingRecord.angle1 at offset 24");
VERRIN_STATIC_ASSERT(offsetof(ReadingRecord, angle3) == 40, "ReadingRecord.angle3 at offset 40");
VERRIN_STATIC_ASSERT(offsetof(ReadingNode, angle3) == 20, "ReadingNode.angle3 at offset 20");
VERRIN_STATIC_ASSERT(offsetof(ReadingNode, hostData) == 24, "ReadingNode.hostData at offset 24");
#if defined(_WIN32) && !defined(_WIN64)
VERRIN_STATIC_ASSERT(sizeof(ReadingNode) == 32, "ReadingNode is 32 bytes on 32-bit Windows");
VERRIN_STATIC_ASSERT(offsetof(ReadingNode, next) == 28, "ReadingNode.next at offset 28");
#endif

/* ---------------------------------------------------------------------------
 * Calibration (ordinals 1 and 2)
 *
 * Both functions return 1 when a calibration worker was started and 0 when it
 * was not: while a calibration runs (until its done event is set: a call made
 * once the done event is seen is accepted), when probe or sphere is null, or
 * when no thread could be created. A
 * refused call stores nothing and touches neither event.
 *
 * The two BallValues records are copied; the readings are not: keep them valid
 * and unchanged until the done event is signalled. At most 500 readings are
 * used. abortEvent is tested with a zero wait after every solver pass; once a
 * test has seen it signalled the calibration remembers it, so an auto-reset
 * event works as well as a manual-reset one. doneEvent is set once when the
 * worker ends, whatever the outcome. Either event may be null.
 * ------------------------------------------------------------------------- */

/* Calibrates from a linked list of single-precision readings. A null list
 * starts a worker that ends at once (returns 1, sets doneEvent). reserved is
 * ignored. */
VERRIN_API int VERRIN_CALL KovaSphereCalibrate(int reserved, VerrinEvent abortEvent,
                                               VerrinEvent doneEvent,
                                               const ReadingNode* firstReading,
                                               const BallValues* probe,
                                               const BallValues* sphere);

/* Calibrates from an array of count double-precision readings. A count of 0 or
 * below runs no solve but still sets doneEvent; a null array is like a null
 * list. reserved is ignored. */
VERRIN_API int VERRIN_CALL KovaVerrinCalibrate(int reserved, VerrinEvent abortEvent,
                                               VerrinEvent doneEvent,
                                               const ReadingRecord* readings, int count,
                                               const BallValues* probe,
                                               const BallValues* sphere);

/* ---------------------------------------------------------------------------
 * Results (ordinals 3 to 12)
 *
 * The getters read the live models: before any calibration they give the
 * starting state (values 0.0, two sigma -1.0, the other statistics 0.0), while
 * a calibration runs they give its latest values (each double read whole), and
 * afterwards what it left. A two sigma of -1.0 after a calibration means its
 * first solve failed. Work that a calibration has done once with the same
 * inputs is replayed rather than repeated, so polling during a run may see
 * fewer intermediate values than the solves would pass through; the values at
 * the end are the same.
 * ------------------------------------------------------------------------- */

/* Writes the probe offset X, Y, Z into values[0..2]; returns 1. A null pointer
 * writes nothing. */
VERRIN_API int VERRIN_CALL KovaGetCurrentProbeValues(double* values);
/* Writes the sphere centre X, Y, Z into values[0..2]; returns 1. A null pointer
 * writes nothing. */
VERRIN_API int VERRIN_CALL KovaGetCurrentSphereValues(double* values);

/* Two sigma of the residuals of the latest probe / sphere solver pass. */
VERRIN_API double VERRIN_CALL KovaGetCurrentProbe2Sigma(void);
VERRIN_API double VERRIN_CALL KovaGetCurrentSphere2Sigma(void);
/* Largest signed residual of the latest probe / sphere solver pass. */
VERRIN_API double VERRIN_CALL KovaGetCurrentProbeMaxError(void);
VERRIN_API double VERRIN_CALL KovaGetCurrentSphereMaxError(void);
/* Smallest signed residual of the latest probe / sphere solver pass. */
VERRIN_API double VERRIN_CALL KovaGetCurrentProbeMinError(void);
VERRIN_API double VERRIN_CALL KovaGetCurrentSphereMinError(void);
/* Largest absolute adjustment of the latest successful probe / sphere pass. */
VERRIN_API double VERRIN_CALL KovaGetCurrentProbeMaxAdjust(void);
VERRIN_API double VERRIN_CALL KovaGetCurrentSphereMaxAdjust(void);

/* ---------------------------------------------------------------------------
 * Settings (ordinals 13 to 16)
 * ------------------------------------------------------------------------- */

/* Names the probe / sphere model's log file (cut to 255 bytes; the previous
 * name is replaced entirely). An empty string or a null pointer switches that
 * log off. Takes effect at the next solver pass, also during a calibration.
 * A log holds the last pass of its model's latest solve and its result line;
 * it is written when each solve ends (the sphere log of the nested sphere
 * solves at the end of each pass of the probe solve around them), and writing
 * it never changes a result. A name that is not a regular file (a folder, a
 * FIFO, a device) is passed over like a file that cannot be opened. */
VERRIN_API void VERRIN_CALL KovaSetProbeLogFileName(const char* fileName);
VERRIN_API void VERRIN_CALL KovaSetSphereLogFileName(const char* fileName);

/* Sets the target accuracy (default 0.005), stored unchanged with no range
 * test; a running calibration sees it at its next stop test. */
VERRIN_API void VERRIN_CALL KovaSetTargetAccuracy(double accuracy);

/* Returns the interface version, VERRIN_VERSION (100). */
VERRIN_API int VERRIN_CALL KovaGetVersionDLL(void);

/* ---------------------------------------------------------------------------
 * Events for Linux hosts (libverrin.so only)
 *
 * Linux has no Windows events, so the library offers its own. The calibrate
 * functions test and set exactly these objects.
 * ------------------------------------------------------------------------- */
#if !defined(_WIN32)

#define VERRIN_WAIT_OBJECT_0 0x00000000u
#define VERRIN_WAIT_TIMEOUT 0x00000102u
#define VERRIN_WAIT_FAILED 0xFFFFFFFFu
#define VERRIN_INFINITE 0xFFFFFFFFu

/* Creates an event; a manual-reset event stays signalled until reset, an
 * auto-reset one is reset by the wait it releases. Returns null when out of
 * memory. */
VERRIN_API VerrinEvent KovaCreateEvent(int manualReset, int initiallySignalled);
/* Signals the event; returns 1, or 0 for a null handle. */
VERRIN_API int KovaSetEvent(VerrinEvent event);
/* Clears the event; returns 1, or 0 for a null handle. */
VERRIN_API int KovaResetEvent(VerrinEvent event);
/* Waits up to timeoutMs milliseconds (VERRIN_INFINITE: no limit). Returns
 * VERRIN_WAIT_OBJECT_0 when signalled, VERRIN_WAIT_TIMEOUT on time-out and
 * VERRIN_WAIT_FAILED for a null handle. */
VERRIN_API unsigned KovaWaitEvent(VerrinEvent event, unsigned timeoutMs);
/* Destroys the event. Do not close an event a running calibration holds. */
VERRIN_API void KovaCloseEvent(VerrinEvent event);

#endif

/* ---------------------------------------------------------------------------
 * Function-pointer types, for hosts that load the library at run time
 *
 * One per export, named Verrin<name without Kova>Fn, for example
 *   VerrinGetCurrentProbe2SigmaFn get2Sigma =
 *       (VerrinGetCurrentProbe2SigmaFn)GetProcAddress(dll, "KovaGetCurrentProbe2Sigma");
 * ------------------------------------------------------------------------- */
#define VERRIN_FUNCTION_TYPE(ordinal, stem, result, parameters) \
    typedef result(VERRIN_CALL* Verrin##stem##Fn) parameters;
VERRIN_EXPORTS(VERRIN_FUNCTION_TYPE)
#if !defined(_WIN32)
VERRIN_EVENT_EXPORTS(VERRIN_FUNCTION_TYPE)
#endif
#undef VERRIN_FUNCTION_TYPE

#ifdef __cplusplus
}
#endif

#endif /* VERRIN_VERRIN_H */
