/*
 * minimal_host.c - the smallest complete Verrin host, on Linux.
 *
 * Reads a readings file (one "X,Y,Z,angle1,angle2,angle3" line per reading,
 * starting values in "# probe X Y Z R" and "# sphere X Y Z R" lines), runs one
 * calibration, waits for it and prints what it found.
 *
 *   cc minimal_host.c -Iinclude -Lbuild/native/bin -lverrin -o minimal_host
 *   ./minimal_host examples/sample-readings.csv
 *
 * On Windows, create the done event with CreateEvent(NULL, TRUE, FALSE, NULL),
 * wait with WaitForSingleObject and close it with CloseHandle.
 */
#include <stdio.h>

#include "verrin/verrin.h"

#define MAX_READINGS 500
#define TARGET 0.05

static ReadingRecord readings[MAX_READINGS];

int main(int argc, char** argv) {
    BallValues probe = {0.0, 0.0, 0.0, 0.0};
    BallValues sphere = {0.0, 0.0, 0.0, 0.0};
    double offset[3];
    double centre[3];
    double twoSigma;
    char line[256];
    int count = 0;
    VerrinEvent done;
    FILE* file;

    if (argc != 2) {
        fprintf(stderr, "usage: minimal_host READINGS\n");
        return 2;
    }
    file = fopen(argv[1], "r");
    if (file == NULL) {
        perror(argv[1]);
        return 2;
    }
    while (count < MAX_READINGS && fgets(line, sizeof line, file) != NULL) {
        ReadingRecord* r = &readings[count];
        if (sscanf(line, "# probe %lf %lf %lf %lf", &probe.x, &probe.y, &probe.z, &probe.r) == 4 ||
            sscanf(line, "# sphere %lf %lf %lf %lf", &sphere.x, &sphere.y, &sphere.z, &sphere.r) ==
                4) {
            continue;
        }
        if (sscanf(line, "%lf,%lf,%lf,%lf,%lf,%lf", &r->x, &r->y, &r->z, &r->angle1, &r->angle2,
                   &r->angle3) == 6) {
            ++count;
        }
    }
    fclose(file);

    /* The readings must stay valid until the done event is set. */
    KovaSetTargetAccuracy(TARGET);
    done = KovaCreateEvent(1, 0);
    if (done == NULL || !KovaVerrinCalibrate(0, NULL, done, readings, count, &probe, &sphere)) {
        fprintf(stderr, "the calibration did not start\n");
        return 1;
    }
    KovaWaitEvent(done, VERRIN_INFINITE);
    KovaCloseEvent(done);

    KovaGetCurrentProbeValues(offset);
    KovaGetCurrentSphereValues(centre);
    twoSigma = KovaGetCurrentProbe2Sigma();
    printf("%d readings\n", count);
    printf("probe offset   %.6f %.6f %.6f\n", offset[0], offset[1], offset[2]);
    printf("sphere centre  %.6f %.6f %.6f\n", centre[0], centre[1], centre[2]);
    printf("probe two sigma %.6f (target %.3f)\n", twoSigma, TARGET);
    return twoSigma >= 0.0 && twoSigma <= TARGET ? 0 : 1;
}
