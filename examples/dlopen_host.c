/*
 * dlopen_host.c - a Linux host that loads libverrin.so.1 at run time.
 *
 * The Linux counterpart of runtime_host.c: it opens the library with dlopen
 * and looks its exports up with dlsym through the function-pointer types
 * verrin.h declares for every export, the library's own events among them.
 * It needs the headers only (and libdl, part of the C library), and runs one
 * calibration of a readings file:
 *
 *   dlopen_host READINGS [TARGET [LIBRARY]]   (defaults 0.005 and libverrin.so.1)
 *
 * LIBRARY is a path, or a name the dynamic loader looks up on its search path
 * (LD_LIBRARY_PATH, the system's folders). It prints what runtime_host prints:
 * the library's version, the number of readings and every result with 17
 * significant digits, and while the calibration runs, the probe's two sigma on
 * stderr every half second. Exit code 0 when the probe two sigma met the
 * target, 1 when not, 2 when the readings or the library could not be loaded.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "readings_file.h"
#include "verrin/verrin.h"

#define MAX_READINGS 500

/* The exports this host calls. */
static struct {
    VerrinGetVersionDLLFn getVersion;
    VerrinSetTargetAccuracyFn setTargetAccuracy;
    VerrinVerrinCalibrateFn verrinCalibrate;
    VerrinGetCurrentProbeValuesFn getProbeValues;
    VerrinGetCurrentSphereValuesFn getSphereValues;
    VerrinGetCurrentProbe2SigmaFn probe2Sigma;
    VerrinGetCurrentProbeMinErrorFn probeMinError;
    VerrinGetCurrentProbeMaxErrorFn probeMaxError;
    VerrinGetCurrentProbeMaxAdjustFn probeMaxAdjust;
    VerrinGetCurrentSphere2SigmaFn sphere2Sigma;
    VerrinGetCurrentSphereMinErrorFn sphereMinError;
    VerrinGetCurrentSphereMaxErrorFn sphereMaxError;
    VerrinGetCurrentSphereMaxAdjustFn sphereMaxAdjust;
    VerrinCreateEventFn createEvent;
    VerrinWaitEventFn waitEvent;
    VerrinCloseEventFn closeEvent;
} verrin;

/* dlsym gives a void*; POSIX guarantees that it holds a function's address,
 * and copying it into the pointer keeps ISO C's pedantic warning away. */
typedef void (*AnyFunction)(void);

static AnyFunction resolve(void* library, const char* name, int* missing) {
    AnyFunction f = NULL;
    void* address = dlsym(library, name);
    if (address == NULL) {
        fprintf(stderr, "the library has no export %s\n", name);
        *missing = 1;
        return NULL;
    }
    *(void**)&f = address;
    return f;
}

static int load_library(const char* path) {
    int missing = 0;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 0;
    }
#define RESOLVE(field, stem) \
    verrin.field = (Verrin##stem##Fn)resolve(library, "Kova" #stem, &missing)
    RESOLVE(getVersion, GetVersionDLL);
    RESOLVE(setTargetAccuracy, SetTargetAccuracy);
    RESOLVE(verrinCalibrate, VerrinCalibrate);
    RESOLVE(getProbeValues, GetCurrentProbeValues);
    RESOLVE(getSphereValues, GetCurrentSphereValues);
    RESOLVE(probe2Sigma, GetCurrentProbe2Sigma);
    RESOLVE(probeMinError, GetCurrentProbeMinError);
    RESOLVE(probeMaxError, GetCurrentProbeMaxError);
    RESOLVE(probeMaxAdjust, GetCurrentProbeMaxAdjust);
    RESOLVE(sphere2Sigma, GetCurrentSphere2Sigma);
    RESOLVE(sphereMinError, GetCurrentSphereMinError);
    RESOLVE(sphereMaxError, GetCurrentSphereMaxError);
    RESOLVE(sphereMaxAdjust, GetCurrentSphereMaxAdjust);
    RESOLVE(createEvent, CreateEvent);
    RESOLVE(waitEvent, WaitEvent);
    RESOLVE(closeEvent, CloseEvent);
#undef RESOLVE
    if (missing) return 0;
    if (verrin.getVersion() != VERRIN_VERSION) {
        fprintf(stderr, "%s has interface version %d, not %d\n", path, verrin.getVersion(),
                VERRIN_VERSION);
        return 0;
    }
    return 1;
}

/* The readings must stay valid until the done event is set. */
static ReadingRecord readings[MAX_READINGS];

int main(int argc, char** argv) {
    BallValues probe = {0.0, 0.0, 0.0, 0.0};
    BallValues sphere = {0.0, 0.0, 0.0, 0.0};
    double offset[3];
    double centre[3];
    double target = 0.005;
    double twoSigma;
    int count;
    VerrinEvent done;

    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: dlopen_host READINGS [TARGET [LIBRARY]]\n");
        return 2;
    }
    if (argc >= 3) target = atof(argv[2]);
    if (!load_library(argc == 4 ? argv[3] : "libverrin.so.1")) return 2;
    count = load_readings(argv[1], readings, MAX_READINGS, &probe, &sphere);
    if (count < 0) {
        perror(argv[1]);
        return 2;
    }

    verrin.setTargetAccuracy(target);
    done = verrin.createEvent(1, 0); /* manual reset, not signalled */
    if (done == NULL || !verrin.verrinCalibrate(0, NULL, done, readings, count, &probe, &sphere)) {
        fprintf(stderr, "the calibration did not start\n");
        return 1;
    }
    /* The getters give the live values while the worker runs. */
    while (verrin.waitEvent(done, 500) == VERRIN_WAIT_TIMEOUT) {
        fprintf(stderr, "probe two sigma so far %.6f\n", verrin.probe2Sigma());
    }
    verrin.closeEvent(done);

    verrin.getProbeValues(offset);
    verrin.getSphereValues(centre);
    twoSigma = verrin.probe2Sigma();
    printf("version %d\n", verrin.getVersion());
    printf("readings %d\n", count);
    printf("probe %.17g %.17g %.17g\n", offset[0], offset[1], offset[2]);
    printf("sphere %.17g %.17g %.17g\n", centre[0], centre[1], centre[2]);
    /* two sigma, min error, max error, max adjust */
    printf("probeFit %.17g %.17g %.17g %.17g\n", twoSigma, verrin.probeMinError(),
           verrin.probeMaxError(), verrin.probeMaxAdjust());
    printf("sphereFit %.17g %.17g %.17g %.17g\n", verrin.sphere2Sigma(), verrin.sphereMinError(),
           verrin.sphereMaxError(), verrin.sphereMaxAdjust());
    return twoSigma >= 0.0 && twoSigma <= target ? 0 : 1;
}
