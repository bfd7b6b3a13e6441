/*
 * verrin_check.h - a judge of a finished probe calibration, for hosts.
 *
 * The calibration library answers with a probe offset, a sphere centre and
 * a two sigma; this companion library says whether that answer can be
 * trusted. From the readings the calibration used, the two radii and the
 * library's answer it works out
 *
 *   - the residuals |ball centre - sphere centre| - (probe R + sphere R) at the
 *     library's answer and their RMS;
 *   - a second opinion: the joint least-squares optimum of the six unknowns
 *     (offset and centre together) by Levenberg-Marquardt, started from the
 *     library's answer, and how far the library's offset lies from it;
 *   - the covariance of the six unknowns at the optimum, sigma^2 (J^T J)^-1
 *     with sigma^2 = sum of squared residuals / (n - 6), their standard errors
 *     and the condition number of J;
 *   - how well the touches cover the sphere and how much the last link turned;
 *   - the readings whose residual stands out (robust: median and MAD);
 *   - a verdict, good or poor, with every reason that applies.
 *
 * Lengths are in the readings' unit (mm for arm data), angles in degrees.
 * Nothing here throws or crashes on bad input: NaN or infinite readings, too
 * few of them, zero radii or a NaN answer give a poor verdict with reasons.
 *
 * Part of the analysis library (verrin_analysis.h), VerrinAnalysis.dll
 * (32-bit Windows, __cdecl, exported by name) and libverrin_analysis.so; these
 * functions are those of VerrinCheck.dll 1.0. It does not call the
 * calibration library.
 */
#ifndef VERRIN_VERRIN_CHECK_H
#define VERRIN_VERRIN_CHECK_H

#include "verrin.h"

#if defined(_WIN32)
#define VERRIN_CHECK_CALL __cdecl
#if defined(VERRIN_BUILDING_CHECK)
#define VERRIN_CHECK_API __declspec(dllexport)
#elif defined(VERRIN_CHECK_STATIC)
#define VERRIN_CHECK_API
#else
#define VERRIN_CHECK_API __declspec(dllimport)
#endif
#else
#define VERRIN_CHECK_CALL
#if defined(VERRIN_BUILDING_CHECK)
#define VERRIN_CHECK_API __attribute__((visibility("default")))
#else
#define VERRIN_CHECK_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The value VerrinCheckVersion returns. */
#define VERRIN_CHECK_VERSION 1

/* At most this many outliers are listed; outlierCount may be larger. */
#define VERRIN_CHECK_MAX_OUTLIERS 500

/* The reasons of a poor verdict, one bit each in VerrinCheckResult.reasons.
 * VerrinCheckReasonCode names them ("too-few-readings", ...). */
#define VERRIN_CHECK_INVALID_INPUT 0x0001u     /* a reading, radius or value not finite, R <= 0 */
#define VERRIN_CHECK_TOO_FEW_READINGS 0x0002u  /* too few degrees of freedom to judge */
#define VERRIN_CHECK_ILL_CONDITIONED 0x0004u   /* J nearly singular: some unknown is not fixed */
#define VERRIN_CHECK_POOR_COVERAGE 0x0008u     /* touches or orientations too alike */
#define VERRIN_CHECK_OUTLIERS 0x0010u          /* some residuals stand out */
#define VERRIN_CHECK_AWAY_FROM_OPTIMUM 0x0020u /* the library's offset is not the optimum */
#define VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET 0x0040u /* expanded uncertainty > target */
#define VERRIN_CHECK_TWO_SIGMA_ABOVE_TARGET 0x0080u   /* library's two sigma > target, or failed */
#define VERRIN_CHECK_NO_OPTIMUM 0x0100u               /* the joint solve found no finite optimum */
#define VERRIN_CHECK_TIME_LIMIT_REACHED 0x0200u       /* a solve ended at its time limit */
/* Reasons added in 1.2 of the analysis library (verrin_analysis.h); a host
 * built against 1.0 sees good == 0 with a bit it has no name for. */
#define VERRIN_CHECK_TARGET_TOO_LOOSE                                                    \
    0x0400u                           /* target so far above the noise it judges nothing \
                                       */
#define VERRIN_CHECK_DIVERGED 0x0800u /* the library's answer is no fit of the readings */
#define VERRIN_CHECK_REASON_COUNT 12

typedef struct VerrinCheckInput {
    const ReadingRecord* readings; /* the readings the calibration used */
    int count;
    double probeRadius;   /* probe-ball radius */
    double sphereRadius;  /* reference sphere radius */
    double probe[3];      /* the library's probe offset */
    double sphere[3];     /* the library's sphere centre */
    double probeTwoSigma; /* KovaGetCurrentProbe2Sigma after the run (-1: failed solve) */
    double target;        /* the target accuracy (KovaSetTargetAccuracy) */
    int timeLimitReached; /* 1: a solve of the run ended at its time limit, so the result
                             depends on the machine's speed (a run of 5 s or more) */
} VerrinCheckInput;

typedef struct VerrinCheckCoverage {
    /* Smallest eigenvalue of the (centred) scatter matrix of the touch
     * directions, the unit vectors from the sphere centre to each ball centre:
     * 1/3 for touches all over the sphere, 0 when they lie on one circle. */
    double directionScatter;
    /* Half-angle in degrees of the widest cone around the sphere centre that
     * holds no touch direction (to within about 3 degrees): 90 or more means
     * every touch came from one side. */
    double largestEmptyCone;
    /* RMS angle in degrees between the probe's direction in the world
     * (rotation x offset) of each reading and their mean direction. */
    double orientationSpread;
} VerrinCheckCoverage;

typedef struct VerrinCheckResult {
    int good;             /* 1: verdict good (reasons == 0), 0: poor */
    unsigned reasons;     /* VERRIN_CHECK_* bits */
    int readings;         /* n */
    int degreesOfFreedom; /* n - 6 */
    int minimumReadings;  /* the fewest readings this check will judge */

    double rms; /* RMS of the residuals at the library's answer */

    /* The second opinion: the joint least-squares optimum. */
    int optimumFound;
    double optimumProbe[3];
    double optimumSphere[3];
    double optimumRms;
    double distanceFromOptimum;    /* |library offset - optimum offset| */
    double distanceStandardErrors; /* the same in standard errors (Mahalanobis, offset block) */

    /* Uncertainty at the optimum; NaN where it cannot be told (n <= 6, J singular). */
    double covariance[36]; /* row-major; order probe X, Y, Z, sphere X, Y, Z */
    double probeStandardError[3];
    double sphereStandardError[3];
    /* k = 2 times the standard deviation of the offset along its worst
     * direction: the largest semi-axis of the offset's k = 2 ellipsoid. */
    double probeExpandedUncertainty;
    double conditionNumber; /* of J: largest over smallest singular value */

    VerrinCheckCoverage coverage;

    /* Outliers, at the optimum (at the library's answer without one). The
     * threshold is the readings' own: 5 x the larger of their robust spread,
     * the arm's stated repeatability (VerrinCheckCalibrationWithOptions, up to
     * 3 x that spread) and a floor of 1e-9 x the coordinates' size; never the
     * target. */
    double residualMedian;
    double residualSpread;   /* 1.4826 x median absolute deviation, confirmed inside its band */
    double outlierThreshold; /* a residual further than this from the median is an outlier */
    int outlierCount;
    int outlierIndex[VERRIN_CHECK_MAX_OUTLIERS];       /* 0-based reading index */
    double outlierResidual[VERRIN_CHECK_MAX_OUTLIERS]; /* its residual */
} VerrinCheckResult;

/* VERRIN_CHECK_VERSION. */
VERRIN_CHECK_API int VERRIN_CHECK_CALL VerrinCheckVersion(void);

/* Judges one calibration. Returns 1 with result filled, 0 when input or
 * result is null (result, when not null, then holds a poor verdict). */
VERRIN_CHECK_API int VERRIN_CHECK_CALL VerrinCheckCalibration(const VerrinCheckInput* input,
                                                              VerrinCheckResult* result);

/* Starting values for a calibration without any: the joint least-squares
 * optimum from a coarse start with the offset along the last link's Z axis.
 * Returns 1 with probe and sphere filled, 0 when none was found. */
VERRIN_CHECK_API int VERRIN_CHECK_CALL VerrinCheckStartingValues(const ReadingRecord* readings,
                                                                 int count, double probeRadius,
                                                                 double sphereRadius,
                                                                 double probe[3], double sphere[3]);

/* The code of one reason bit ("too-few-readings", ...), "" for anything else. */
VERRIN_CHECK_API const char* VERRIN_CHECK_CALL VerrinCheckReasonCode(unsigned reason);

/* ---- Additions of 1.2 (VerrinAnalysisVersion() >= 102) ------------------ */

/* A target more than this many times the readings' noise judges nothing:
 * the library's two sigma meets it whatever the touches were. */
#define VERRIN_CHECK_LOOSEST_TARGET_TO_NOISE 100.0

/* How the library's answer stands to the check's optimum. */
#define VERRIN_CHECK_ANSWER_AGREES 0   /* within 3 standard errors (or 1e-4) of the optimum */
#define VERRIN_CHECK_ANSWER_AWAY 1     /* further: another minimum, or an offset not pinned down */
#define VERRIN_CHECK_ANSWER_DIVERGED 2 /* not finite, or no fit of the readings at all */
#define VERRIN_CHECK_ANSWER_UNJUDGED 3 /* no optimum to compare with */

typedef struct VerrinCheckOptions {
    /* The arm's stated single-point repeatability, one standard deviation
     * of a touch, in the readings' unit; 0 or NaN: not stated. The outlier
     * threshold is never below 5 times it, but with 13 degrees of freedom or
     * more it counts only up to 3 times the readings' own robust spread. */
    double armSigma;
} VerrinCheckOptions;

typedef struct VerrinCheckFindings {
    /* The standard deviation of one touch the check judged by: the larger of
     * residualSpread, the arm's stated repeatability (as it counts, above)
     * and noiseFloor. */
    double noise;
    /* 1e-9 x the largest coordinate's size (plus the radii): the least noise
     * the check tells from the readings' own rounding. */
    double noiseFloor;
    double targetToNoise; /* target / noise; NaN when the noise cannot be told */
    int answer;           /* VERRIN_CHECK_ANSWER_* */
    int reserved;         /* 0; keeps the doubles on 8-byte offsets for every compiler */
    /* The library's residual RMS over noise: a fit far worse than the
     * readings allow; NaN when not told. */
    double libraryRmsToNoise;
} VerrinCheckFindings;

/* VerrinCheckCalibration with options (options may be null: none) and, when
 * findings is not null, the figures behind the verdict's new reasons.
 * Returns 1 with result filled, 0 when input or result is null. */
VERRIN_CHECK_API int VERRIN_CHECK_CALL
VerrinCheckCalibrationWithOptions(const VerrinCheckInput* input, const VerrinCheckOptions* options,
                                  VerrinCheckResult* result, VerrinCheckFindings* findings);

#ifdef __cplusplus
}
#endif

#endif /* VERRIN_VERRIN_CHECK_H */
