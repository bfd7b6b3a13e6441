/*
 * minimal_host.c - the smallest complete Verrin host, for Linux and Windows.
 *
 * Reads a readings file, runs one calibration, waits for it and prints what it
 * found. It links the library (libverrin.so, or Verrin.dll through its import
 * library); the README shows the build commands. Windows hosts make the events
 * the library waits on and sets with CreateEvent, Linux hosts with the
 * library's KovaCreateEvent.
 *
 *   minimal_host READINGS      e.g. examples/sample-readings.csv
 */
#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "readings_file.h"
#include "verrin/verrin.h"

#define MAX_READINGS 500
#define TARGET 0.05

/* The readings must stay valid until the done event is set. */
static ReadingRecord readings[MAX_READINGS];

int main(int argc, char** argv) {
    BallValues probe = {0.0, 0.0, 0.0, 0.0};
    BallValues sphere = {0.0, 0.0, 0.0, 0.0};
    double offset[3];
    double centre[3];
    double twoSigma;
    int count;
    VerrinEvent done;

    if (argc != 2) {
        fprintf(stderr, "usage: minimal_host READINGS\n");
        return 2;
    }
    count = load_readings(argv[1], readings, MAX_READINGS, &probe, &sphere);
    if (count < 0) {
        perror(argv[1]);
        return 2;
    }

    KovaSetTargetAccuracy(TARGET);
#ifdef _WIN32
    done = CreateEventW(NULL, TRUE, FALSE, NULL); /* manual reset, not signalled */
#else
    done = KovaCreateEvent(1, 0);
#endif
    if (done == NULL || !KovaVerrinCalibrate(0, NULL, done, readings, count, &probe, &sphere)) {
        fprintf(stderr, "the calibration did not start\n");
        return 1;
    }
#ifdef _WIN32
    WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
#else
    KovaWaitEvent(done, VERRIN_INFINITE);
    KovaCloseEvent(done);
#endif

    KovaGetCurrentProbeValues(offset);
    KovaGetCurrentSphereValues(centre);
    twoSigma = KovaGetCurrentProbe2Sigma();
    printf("%d readings\n", count);
    printf("probe offset   %.6f %.6f %.6f\n", offset[0], offset[1], offset[2]);
    printf("sphere centre  %.6f %.6f %.6f\n", centre[0], centre[1], centre[2]);
    printf("probe two sigma %.6f (target %.3f)\n", twoSigma, TARGET);
    return twoSigma >= 0.0 && twoSigma <= TARGET ? 0 : 1;
}
