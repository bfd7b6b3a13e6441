/*
 * checked_host.c - a calibration followed by its check, for Linux and Windows.
 *
 * Runs one calibration of a readings file as minimal_host does, then hands
 * the readings and the result to the analysis library's calibration check
 * (verrin/verrin_analysis.h), which gives a second opinion: a verdict, the
 * uncertainty of the offset and how far the library's answer lies from the
 * joint least-squares optimum. It links both libraries (libverrin.so and
 * libverrin_analysis.so, or Verrin.dll and VerrinAnalysis.dll through their
 * import libraries).
 *
 *   checked_host READINGS [TARGET]     (default 0.05)
 *
 * It prints the verdict and the check's figures with 17 significant digits.
 * Exit code 0 for a good verdict, 1 for a poor one, 2 when the readings could
 * not be loaded or a library refused.
 */
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "readings_file.h"
#include "verrin/verrin.h"
#include "verrin/verrin_analysis.h"

#define MAX_READINGS 500

/* The readings must stay valid until the done event is set. */
static ReadingRecord readings[MAX_READINGS];
/* About 12 KB with its outlier lists: kept off the stack. */
static VerrinCheckResult check;

int main(int argc, char** argv) {
    BallValues probe = {0.0, 0.0, 0.0, 0.0};
    BallValues sphere = {0.0, 0.0, 0.0, 0.0};
    VerrinCheckInput input;
    double target = 0.05;
    unsigned bit;
    int count;
#ifdef _WIN32
    HANDLE done;
#else
    VerrinEvent done;
#endif

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: checked_host READINGS [TARGET]\n");
        return 2;
    }
    if (argc == 3) target = atof(argv[2]);
    if (VerrinAnalysisVersion() / 100 != VERRIN_ANALYSIS_VERSION_MAJOR) {
        fprintf(stderr, "the analysis library has version %d\n", VerrinAnalysisVersion());
        return 2;
    }
    count = load_readings(argv[1], readings, MAX_READINGS, &probe, &sphere);
    if (count < 0) {
        perror(argv[1]);
        return 2;
    }

    KovaSetTargetAccuracy(target);
#ifdef _WIN32
    done = CreateEventW(NULL, TRUE, FALSE, NULL);
#else
    done = KovaCreateEvent(1, 0);
#endif
    if (done == NULL || !KovaVerrinCalibrate(0, NULL, done, readings, count, &probe, &sphere)) {
        fprintf(stderr, "the calibration did not start\n");
        return 2;
    }
#ifdef _WIN32
    WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
#else
    KovaWaitEvent(done, VERRIN_INFINITE);
    KovaCloseEvent(done);
#endif

    /* The check judges the readings the library used: at most 500. */
    input.readings = readings;
    input.count = count;
    input.probeRadius = probe.r;
    input.sphereRadius = sphere.r;
    KovaGetCurrentProbeValues(input.probe);
    KovaGetCurrentSphereValues(input.sphere);
    input.probeTwoSigma = KovaGetCurrentProbe2Sigma();
    input.target = target;
    input.timeLimitReached = 0; /* a run of a few readings ends long before */
    if (!VerrinCheckCalibration(&input, &check)) {
        fprintf(stderr, "the check refused its input\n");
        return 2;
    }

    printf("probe %.17g %.17g %.17g\n", input.probe[0], input.probe[1], input.probe[2]);
    printf("verdict %s\n", check.good ? "good" : "poor");
    printf("reasons");
    for (bit = 1; bit < (1u << VERRIN_CHECK_REASON_COUNT); bit <<= 1) {
        if (check.reasons & bit) printf(" %s", VerrinCheckReasonCode(bit));
    }
    printf("\n");
    printf("rms %.17g\n", check.rms);
    printf("probeExpandedUncertainty %.17g\n", check.probeExpandedUncertainty);
    printf("distanceFromOptimum %.17g\n", check.distanceFromOptimum);
    printf("outliers %d\n", check.outlierCount);
    return check.good ? 0 : 1;
}
