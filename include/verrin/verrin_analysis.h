/*
 * verrin_analysis.h - the host-side analysis of arm readings, for hosts.
 *
 * One library for what a host works out from readings without the
 * calibration library: the calibration check (verrin_check.h, included here
 * unchanged, so that one include gives everything), the cone-seat procedures
 * (pivot calibration and articulation test), the conversion of poses from
 * other systems into readings, and the verrin command's reader of readings
 * files.
 *
 * Built as VerrinAnalysis.dll (32-bit Windows, __cdecl, exported by name) and
 * as libverrin_analysis.so. A caller of the check's 1.0 functions only links
 * to the new name.
 *
 * Every function takes plain C records and caller-owned buffers. Nothing
 * throws and nothing crashes on bad input: null pointers, negative counts and
 * readings that are not finite give a defined result with a reason.
 *
 * Lengths are in the readings' unit (mm for arm data), angles in degrees.
 */
#ifndef VERRIN_VERRIN_ANALYSIS_H
#define VERRIN_VERRIN_ANALYSIS_H

#include <stddef.h>

#include "verrin.h"
#include "verrin_check.h"

#if defined(_WIN32)
#define VERRIN_ANALYSIS_CALL __cdecl
#if defined(VERRIN_BUILDING_ANALYSIS)
#define VERRIN_ANALYSIS_API __declspec(dllexport)
#elif defined(VERRIN_ANALYSIS_STATIC)
#define VERRIN_ANALYSIS_API
#else
#define VERRIN_ANALYSIS_API __declspec(dllimport)
#endif
#else
#define VERRIN_ANALYSIS_CALL
#if defined(VERRIN_BUILDING_ANALYSIS)
#define VERRIN_ANALYSIS_API __attribute__((visibility("default")))
#else
#define VERRIN_ANALYSIS_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface. A new minor version only adds; a caller
 * built against MAJOR.MINOR runs with a library whose VerrinAnalysisVersion()
 * has the same major version and a minor version at least as high. */
#define VERRIN_ANALYSIS_VERSION_MAJOR 1
#define VERRIN_ANALYSIS_VERSION_MINOR 2
#define VERRIN_ANALYSIS_VERSION \
    (VERRIN_ANALYSIS_VERSION_MAJOR * 100 + VERRIN_ANALYSIS_VERSION_MINOR)

/* Returns VERRIN_ANALYSIS_VERSION of the library loaded: major * 100 + minor. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinAnalysisVersion(void);

/* ---- Decision against a limit (1.2) -------------------------------------- */

/* A figure with its expanded uncertainty U against a limit (a maximum
 * permissible error, a tolerance), by the guard-band rule of ISO 14253-1. */
#define VERRIN_NO_LIMIT 0         /* no limit given: figures only, nothing decided */
#define VERRIN_CONFORMS 1         /* figure + U <= limit */
#define VERRIN_DOES_NOT_CONFORM 2 /* figure - U > limit */
#define VERRIN_UNDECIDED 3        /* in between, or a figure or U that cannot be used */

/* Returns one of the four above. limit NaN, infinite or not positive: no
 * limit. A figure that is not finite, or a U that is negative or NaN, with a
 * limit: undecided (never conforms). */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinDecideConformity(double figure,
                                                                    double expandedUncertainty,
                                                                    double limit);

/* The words of a decision ("conforms", "does not conform", "undecided",
 * "no limit given"); "" for any other value. */
VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinConformityText(int decision);

/* ---- Uncertainty of a calibration (1.2) --------------------------------- */

/* The uncertainty of the probe offset and the sphere centre of a finished
 * calibration as metrology laboratories state it (GUM, its supplements 1 and
 * 2): a budget of every source by the law of propagation with the joint
 * fit's sensitivities, the adaptive Monte Carlo procedure with the 95 %
 * coverage ellipsoids and shortest 95 % intervals, the validation of the
 * first by the second, the leave-one-out prediction error of every reading
 * and a decision against a tolerance.
 *
 * Model: for every reading |t_i + R_i p - c| = r + R, with the readings'
 * positions t_i scattered by the arm, the probe ball's radius r and the
 * reference sphere's radius R known to their certificates. Lengths in the
 * readings' unit (mm), temperatures in degrees C, expansion in 1/K. */

/* The sources of the budget, in VerrinUncertaintySource.source. */
#define VERRIN_SOURCE_SCATTER 0         /* readings' scatter (Type A, from the residuals) */
#define VERRIN_SOURCE_ARM 1             /* the arm's stated single-point repeatability */
#define VERRIN_SOURCE_SPHERE_DIAMETER 2 /* the sphere's certificate */
#define VERRIN_SOURCE_PROBE_DIAMETER 3  /* the probe ball's diameter */
#define VERRIN_SOURCE_TEMPERATURE 4     /* the sphere's temperature */
#define VERRIN_SOURCE_EXPANSION 5       /* the sphere's expansion coefficient */
#define VERRIN_SOURCE_COUNT 6

/* Which optional inputs VerrinUncertaintyOptions holds, bits of given. A
 * value whose bit is set must be a finite number, an uncertainty above 0. */
#define VERRIN_GIVEN_ARM_SIGMA 0x0001u       /* armSigma */
#define VERRIN_GIVEN_SPHERE_DIAMETER 0x0002u /* sphereDiameter and sphereDiameterU */
#define VERRIN_GIVEN_PROBE_DIAMETER 0x0004u  /* probeDiameterU */
#define VERRIN_GIVEN_TEMPERATURE 0x0008u     /* temperature (temperatureU, expansion, expansionU) */
#define VERRIN_GIVEN_TOLERANCE 0x0010u       /* tolerance */

/* The reasons of VerrinUncertaintyResult, one bit each in reasons.
 * VerrinUncertaintyReasonCode names them. */
#define VERRIN_UNCERTAINTY_INVALID_INPUT 0x0001u    /* a reading or an input not usable */
#define VERRIN_UNCERTAINTY_TOO_FEW_READINGS 0x0002u /* 6 or fewer: nothing to scatter */
#define VERRIN_UNCERTAINTY_NO_OPTIMUM 0x0004u       /* no finite optimum at the radii */
#define VERRIN_UNCERTAINTY_SINGULAR 0x0008u         /* J^T J singular: not every unknown fixed */
#define VERRIN_UNCERTAINTY_NOT_LINEAR 0x0010u       /* linearised figures not validated */
#define VERRIN_UNCERTAINTY_DIAMETER_CONTRADICTED 0x0020u /* readings and certificate disagree */
#define VERRIN_UNCERTAINTY_NOT_FIT_FOR_PURPOSE 0x0040u   /* expanded uncertainty > tolerance */
#define VERRIN_UNCERTAINTY_PARTIAL 0x0080u        /* cancelled: Monte Carlo of fewer trials */
#define VERRIN_UNCERTAINTY_NOT_STABILISED 0x0100u /* adaptive cap reached before stable */
#define VERRIN_UNCERTAINTY_FIT_UNDECIDED 0x0200u  /* the guard band straddles the tolerance */
#define VERRIN_UNCERTAINTY_REASON_COUNT 10

/* Defaults of VerrinUncertaintyDefaultOptions. */
#define VERRIN_UNCERTAINTY_DEFAULT_SEED 1u
#define VERRIN_UNCERTAINTY_DEFAULT_BATCH 10000    /* trials per batch of the adaptive procedure */
#define VERRIN_UNCERTAINTY_DEFAULT_MAXIMUM 200000 /* the adaptive procedure's hard cap */
#define VERRIN_UNCERTAINTY_DEFAULT_RELATIVE_TOLERANCE 0.05 /* delta: 5 % of u */
#define VERRIN_UNCERTAINTY_DEFAULT_TEMPERATURE_U 1.0       /* K */
#define VERRIN_UNCERTAINTY_DEFAULT_EXPANSION 11.5e-6       /* 1/K, steel */
#define VERRIN_UNCERTAINTY_DEFAULT_EXPANSION_U 1.0e-6      /* 1/K */
#define VERRIN_UNCERTAINTY_REFERENCE_TEMPERATURE 20.0      /* C, of the certificate */
#define VERRIN_UNCERTAINTY_COVERAGE 0.95

typedef struct VerrinUncertaintyOptions {
    unsigned given;  /* VERRIN_GIVEN_* bits */
    int trials;      /* 0: adaptive; above 0: exactly this many Monte Carlo trials; -1: none */
    double armSigma; /* mm: standard deviation of one probed point along any axis */
    double sphereDiameter;  /* mm: the certificate's diameter at 20 C */
    double sphereDiameterU; /* mm: its expanded uncertainty, k = 2 */
    double probeDiameterU;  /* mm: expanded uncertainty, k = 2, of the probe ball's diameter */
    double temperature;     /* C: the sphere's temperature while measured */
    double temperatureU;    /* K: standard uncertainty of it */
    double expansion;       /* 1/K: the sphere's linear expansion coefficient */
    double expansionU;      /* 1/K: standard uncertainty of it */
    double tolerance;       /* mm: the largest expanded uncertainty of the offset accepted */
    /* Adaptive: the numerical tolerance delta of the figures held stable, as
     * a fraction of the region's standard uncertainty along its worst
     * direction (0.001 to 0.5). */
    double relativeTolerance;
    unsigned int seed; /* the same seed gives the same bits, whatever threads */
    int threads;       /* 0: one per processor; otherwise at most this many */
    int batchSize;     /* adaptive: trials per batch (at least 100) */
    int maximumTrials; /* adaptive: the hard cap (at least one batch) */
} VerrinUncertaintyOptions;

typedef struct VerrinUncertaintyInput {
    const ReadingRecord* readings;
    int count;
    int reserved;        /* 0 */
    double probeRadius;  /* the probe ball's radius the calibration used */
    double sphereRadius; /* the sphere's radius it used (the certificate's, when given, is
                            taken instead, corrected to the temperature) */
    double probe[3];     /* a starting point near the optimum: the check's optimumProbe */
    double sphere[3];    /* the check's optimumSphere */
} VerrinUncertaintyInput;

/* A 95 % region of three coordinates (the offset or the centre). */
typedef struct VerrinUncertaintyRegion {
    double centre[3];              /* the estimate (linearised), the trials' mean (Monte Carlo) */
    double standardUncertainty[3]; /* per coordinate */
    double covariance[9];          /* row-major */
    /* k = 2 times the standard deviation along the worst direction. */
    double expandedUncertainty;
    /* The 95 % coverage ellipsoid {y: (y - centre)^T V^-1 (y - centre) <= k^2}:
     * k, the semi-axes k sqrt(eigenvalue of V), largest first, and their unit
     * directions (axes, row i for semi-axis i). */
    double coverageFactor;
    double semiAxes[3];
    double axes[9];
    /* The shortest 95 % interval of each coordinate. */
    double low[3];
    double high[3];
} VerrinUncertaintyRegion;

/* One source of the budget. */
typedef struct VerrinUncertaintySource {
    int source;                 /* VERRIN_SOURCE_* */
    int typeA;                  /* 1: evaluated from the readings (Type A), 0: stated (Type B) */
    double standardUncertainty; /* of the input quantity, in its unit (mm, K or 1/K) */
    double degreesOfFreedom;    /* infinite for a stated value */
    double probe;               /* its standard uncertainty of the offset, worst direction */
    double sphere;              /* of the centre, worst direction */
    double probeComponents[3];  /* per coordinate of the offset */
    double sphereComponents[3];
} VerrinUncertaintySource;

/* The leave-one-out prediction of one reading (caller array of count). */
typedef struct VerrinLeaveOneOut {
    double residual;  /* at the optimum of all readings */
    double predicted; /* refit without the reading, then its residual: the prediction error */
} VerrinLeaveOneOut;

typedef struct VerrinUncertaintyResult {
    int computed;     /* 1: the linearised figures are known */
    unsigned reasons; /* VERRIN_UNCERTAINTY_* bits */
    int readings;
    int degreesOfFreedom; /* n - 6 */
    double probe[3];      /* the optimum at the radii below */
    double sphere[3];
    double sphereRadius;  /* as used: certificate / 2 at the temperature, else the input */
    double sphereRadiusU; /* its standard uncertainty, 0 when not stated */
    double probeRadiusU;
    double rms;                       /* of the residuals at the optimum */
    double scatter;                   /* s = sqrt(sum of squares / (n - 6)) */
    double readingUncertainty;        /* per reading: the larger of s and the arm's sigma */
    double effectiveDegreesOfFreedom; /* Welch-Satterthwaite, worst direction of the offset */

    /* The budget, largest contribution to the offset first. */
    int sourceCount;
    int monteCarloRun; /* 1: the Monte Carlo figures are known */
    VerrinUncertaintySource sources[VERRIN_SOURCE_COUNT];
    double covariance[36]; /* linearised, row-major, offset X Y Z then centre X Y Z */
    VerrinUncertaintyRegion linearisedProbe;
    VerrinUncertaintyRegion linearisedSphere;

    /* Monte Carlo. */
    int trials;       /* refits done and used */
    int failedTrials; /* refits that found no finite optimum (left out) */
    int batches;      /* adaptive: batches run; 0 for a fixed count */
    int adaptive;     /* 1: adaptive procedure, 0: fixed count */
    int stabilised;   /* adaptive: 1 when every figure held still to its tolerance */
    int threadsUsed;
    double probeTolerance;  /* the numerical tolerance of the offset's figures (mm) */
    double sphereTolerance; /* of the centre's */
    VerrinUncertaintyRegion monteCarloProbe;
    VerrinUncertaintyRegion monteCarloSphere;

    /* Validation of the linearised figures by Monte Carlo: the largest
     * difference of a shortest interval's end or an ellipsoid semi-axis from
     * Monte Carlo's, and the numerical tolerance it is held to. linearValid:
     * 1 held, 0 not (VERRIN_UNCERTAINTY_NOT_LINEAR), -1 not validated. */
    int linearValid;
    int decision; /* VERRIN_CONFORMS (fit for purpose), ... ; VERRIN_NO_LIMIT */
    double validationDifference;
    double validationTolerance;

    /* The radius sum as the readings alone tell it (a seventh unknown), its
     * standard uncertainty, and the nominal radius sum it is compared with. */
    double fittedRadiusSum;
    double fittedRadiusSumU;
    double nominalRadiusSum;
    double nominalRadiusSumU;

    /* Leave-one-out: the RMS of the prediction errors (each reading's
     * residual after a refit without it), the largest and its reading
     * (0-based). */
    double leaveOneOutRms;
    double leaveOneOutMax;
    int leaveOneOutMaxIndex;
    int leaveOneOutCount; /* count when every reading was refitted, else 0 */

    /* The decision: figure, "the expanded uncertainty of the offset", is the
     * largest semi-axis of the offset's 95 % coverage ellipsoid, Monte
     * Carlo's (figureU its numerical tolerance) or, where Monte Carlo did not
     * run, the linearised one (figureU 0); decision is VerrinDecideConformity
     * of it against tolerance: VERRIN_CONFORMS is fit for purpose. */
    double tolerance;
    double figure;
    double figureU;
    int figureFromMonteCarlo; /* 1: Monte Carlo, 0: linearised */
    int reserved;             /* 0 */
} VerrinUncertaintyResult;

/* Returns nonzero to stop the Monte Carlo: polled between groups of trials. */
typedef int(VERRIN_ANALYSIS_CALL* VerrinCancelCallback)(void* context);

/* Fills options with the defaults: nothing given, adaptive Monte Carlo with
 * the default batch, cap, relative tolerance and seed, one thread per processor,
 * temperature uncertainty 1 K, expansion 11.5e-6 +- 1e-6 /K (for when the
 * temperature is given). Returns 1, or 0 when options is null. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinUncertaintyDefaultOptions(VerrinUncertaintyOptions* options);

/* The uncertainty of one calibration. options null: the defaults. perReading:
 * null, or count records for the leave-one-out of each reading. cancel: null,
 * or polled from the calling thread between groups of trials; a nonzero
 * answer stops the Monte Carlo, whose figures are then of the trials done
 * (VERRIN_UNCERTAINTY_PARTIAL). Returns 1 with result filled (its reasons say
 * what could not be told); 0 when input or result is null, count is negative
 * or readings is null with count > 0 (result, when not null, then holds
 * VERRIN_UNCERTAINTY_INVALID_INPUT and NaN). */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinUncertaintyEvaluate(
    const VerrinUncertaintyInput* input, const VerrinUncertaintyOptions* options,
    VerrinUncertaintyResult* result, VerrinLeaveOneOut* perReading, VerrinCancelCallback cancel,
    void* cancelContext);

/* Whether point (three values) lies in the 95 % ellipsoid of region: 1 in, 0
 * out, -1 when either is null or the region is not known. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinUncertaintyRegionContains(const VerrinUncertaintyRegion* region, const double point[3]);

/* The code of one reason bit ("uncertainty-not-linear", ...), "" for others. */
VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinUncertaintyReasonCode(unsigned reason);

/* The name of a source ("readings' scatter", ...), "" for others. */
VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinUncertaintySourceName(int source);

/* ---- Where to touch next (1.2) ------------------------------------------ */

/* An advisor for the operator taking the touches of a probe calibration: from
 * the readings so far it estimates the offset and the sphere centre (the joint
 * fit with the radii known), predicts the covariance of the offset by the
 * linearised fit, sigma^2 (J^T J)^-1 with sigma the largest of the readings'
 * scatter, the arm's stated sigma and the check's noise floor, and ranks
 * candidate touches by the offset's total variance (the trace of its block)
 * predicted once each one's row is added to J^T J. No reading is invented: a
 * candidate adds only its Jacobian row.
 *
 * U, the figure the stop rule holds against the target, is the expanded
 * uncertainty (k = 2) of the offset's error as a whole:
 *   U = 2 sigma sqrt(trace of the offset's 3 x 3 block of (J^T J)^-1),
 * twice the root mean square length of the offset's error, whatever the
 * shape of its ellipsoid (it is at least the ellipsoid's largest semi-axis,
 * and at most sqrt(3) times it). VerrinAdviseSpread also gives the
 * semi-axes.
 *
 * Cells: the sphere is cut into VERRIN_ADVISOR_CELL_COUNT cells, the 20 faces
 * of an icosahedron each split into 4 (a vertex of the icosahedron on +Z, one
 * edge from it in the X-Z plane towards +X); a touch belongs to the cell
 * whose centre is nearest its direction from the sphere centre.
 *
 * The attitude of a touch, with n the outward normal at the touch point and
 * e the tangent there pointing towards the stem (at the poles of the stem's
 * axis, the tangent nearest the arm's X axis): the probe's axis (the offset's
 * direction in the arm's frame, from the last link to the ball) is
 *   a = -cos(lean) n + sin(lean) (cos(azimuth) e + sin(azimuth) n x e),
 * so lean 0 points at the centre, lean 90 is a tangent touch, and azimuth 0
 * leans the probe down the sphere with the last link above and away from the
 * stem; roll is the turn of the last link about a from its reference
 * attitude, in which the link's X axis lies as near the stem's direction as
 * it can (the arm's X axis when a is along the stem). */
#define VERRIN_ADVISOR_CELL_COUNT 80 /* icosahedron with each face split in 4 */
#define VERRIN_ADVISOR_MAX_SUGGESTIONS 16
#define VERRIN_ADVISOR_MISSING_SIZE 256
/* Readings before the advisor has an estimate: it suggests the touches of
 * its fixed opening sequence until then. */
#define VERRIN_ADVISOR_OPENING_COUNT 7

/* options.given bits. A value whose bit is set must be finite: sigma above
 * 0, the stem not zero, belowEquatorDegrees within -90 to 90 (negative: only
 * above the equator), maxLeanDegrees within 0 to 90, maxRollDegrees within 0
 * to 180. targetU must be 0 or above, targetTwoSigma above 0 and
 * suggestionCount within 1 to VERRIN_ADVISOR_MAX_SUGGESTIONS. */
#define VERRIN_ADVISOR_GIVEN_STEM 0x1u      /* stemDirection, belowEquatorDegrees */
#define VERRIN_ADVISOR_GIVEN_REACH 0x2u     /* maxLeanDegrees, maxRollDegrees */
#define VERRIN_ADVISOR_GIVEN_ARM_SIGMA 0x4u /* armSigma */

/* Defaults of VerrinAdvisorDefaultOptions. */
#define VERRIN_ADVISOR_DEFAULT_TWO_SIGMA 0.005    /* mm, the library's target */
#define VERRIN_ADVISOR_DEFAULT_BELOW_EQUATOR 20.0 /* degrees below the equator reachable */
#define VERRIN_ADVISOR_DEFAULT_MAX_LEAN 90.0      /* degrees: tangent touches */
#define VERRIN_ADVISOR_DEFAULT_MAX_ROLL 180.0     /* degrees either way */
#define VERRIN_ADVISOR_DEFAULT_SUGGESTIONS 5

/* The reasons of VerrinAdvice, one bit each in reasons; every one stands
 * against stopping. VerrinAdviceReasonCode names them. */
#define VERRIN_ADVISOR_INVALID_INPUT 0x0001u      /* a reading or an option not usable */
#define VERRIN_ADVISOR_OPENING 0x0002u            /* no estimate yet: the opening sequence */
#define VERRIN_ADVISOR_TARGET_NOT_REACHED 0x0004u /* the error's U above the target */
#define VERRIN_ADVISOR_COVERAGE 0x0008u           /* the check's coverage rule not met */
#define VERRIN_ADVISOR_OUTLIERS 0x0010u           /* a reading stands out: take it again */
#define VERRIN_ADVISOR_NO_REACHABLE_CELL 0x0020u  /* the constraints leave no cell */
#define VERRIN_ADVISOR_ONE_DIRECTION 0x0040u      /* the touches do not fix every unknown */
#define VERRIN_ADVISOR_DUPLICATES 0x0080u         /* the same reading more than once */
#define VERRIN_ADVISOR_TOO_FEW_READINGS 0x0100u   /* fewer than the check judges */
#define VERRIN_ADVISOR_TARGET_TOO_LOOSE 0x0200u   /* target far above the noise: judges nothing */
#define VERRIN_ADVISOR_NO_NOISE 0x0400u           /* no scatter yet and no arm sigma: no U */
#define VERRIN_ADVISOR_REASON_COUNT 11

typedef struct VerrinAdvisorOptions {
    unsigned given;             /* VERRIN_ADVISOR_GIVEN_* bits */
    double targetU;             /* mm: expanded U (k = 2) of the offset wanted; 0: targetTwoSigma */
    double targetTwoSigma;      /* mm: the library's two-sigma target (KovaSetTargetAccuracy) */
    double armSigma;            /* mm: the arm's single-point sigma along any axis */
    double stemDirection[3];    /* from the sphere centre along the stem; default 0 0 -1 */
    double belowEquatorDegrees; /* how far below the equator (away from the stem's pole) a
                                   touch reaches, degrees; default 20 */
    double maxLeanDegrees;      /* 0 to 90; default 90 */
    double maxRollDegrees;      /* 0 to 180: the roll is within +-this; default 180 */
    int suggestionCount;        /* 1..VERRIN_ADVISOR_MAX_SUGGESTIONS */
    int reserved;               /* 0 */
} VerrinAdvisorOptions;

typedef struct VerrinAdvisorInput {
    const ReadingRecord* readings; /* the touches taken so far, in order */
    int count;
    int reserved;        /* 0 */
    double probeRadius;  /* the probe ball's radius */
    double sphereRadius; /* the reference sphere's radius */
} VerrinAdvisorInput;

typedef struct VerrinTouchSuggestion {
    double direction[3]; /* unit vector, sphere centre -> touch point, in the arm's frame */
    double leanDegrees;  /* the probe's attitude for it (see above) */
    double azimuthDegrees;
    double rollDegrees;
    ReadingRecord pose; /* the last link's pose that makes this touch at the current
                           estimate; NaN without an estimate */
    double predictedU;  /* U of the offset's error (2 sigma sqrt(trace)) once this touch is
                           added; NaN without an estimate */
    int cell;           /* 0..VERRIN_ADVISOR_CELL_COUNT - 1 */
    int opening;        /* 1: a touch of the opening sequence */
} VerrinTouchSuggestion;

typedef struct VerrinAdvice {
    unsigned reasons;    /* VERRIN_ADVISOR_* bits */
    int stop;            /* 1: the stop rule holds: U of the offset's error at or below the
                            target, the check's coverage rule met, enough readings, no
                            outlier, no repeat, the target not too loose */
    int hasEstimate;     /* 0: too few readings, suggestions follow the opening sequence */
    int readings;        /* count */
    int minimumReadings; /* the fewest the check judges */
    int coveredCells;    /* cells holding at least one touch */
    int reachableCells;  /* cells the constraints leave */
    unsigned char covered[VERRIN_ADVISOR_CELL_COUNT];   /* touches in each cell, up to 255 */
    unsigned char reachable[VERRIN_ADVISOR_CELL_COUNT]; /* 1: within reach */
    /* Percent: the share of the reachable faces (the icosahedron's 20, of 4
     * cells each; reachable when one of its cells is) that hold a touch. */
    double completion;
    double targetU;           /* as used */
    double sigma;             /* the noise a touch is predicted with; NaN when none */
    double predictedU;        /* U of the offset's error now, 2 sigma sqrt(trace): the stop
                                 rule's figure; NaN without an estimate */
    double worstDirection[3]; /* of the offset's k = 2 ellipsoid's largest axis */
    double probe[3];          /* the current estimate */
    double sphere[3];
    int outlierCount;
    int worstOutlier; /* 0-based reading index of the largest outlier, -1 for none */
    int suggestionCount;
    int reserved;
    VerrinTouchSuggestion suggestions[VERRIN_ADVISOR_MAX_SUGGESTIONS]; /* best first */
    char missing[VERRIN_ADVISOR_MISSING_SIZE]; /* plain words: what is missing, or "" */
} VerrinAdvice;

/* Fills options with the defaults: target = the library's default two sigma,
 * no arm sigma, stem down, 20 degrees below the equator, lean up to 90, roll
 * up to 180, five suggestions. Returns 0, or -1 when options is null. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinAdvisorDefaultOptions(VerrinAdvisorOptions* options);

/* Advises on the readings so far. options null: the defaults. Returns 0 with
 * advice filled (its reasons say what stands against stopping; a reading or
 * radius that cannot be used gives VERRIN_ADVISOR_INVALID_INPUT and no
 * suggestion); -1 when input or advice is null, count is negative or
 * readings is null with count > 0; -2 for bad options (advice, when not
 * null, then says invalid input). */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinAdvise(const VerrinAdvisorInput* input,
                                                          const VerrinAdvisorOptions* options,
                                                          VerrinAdvice* advice);

/* The offset's k = 2 ellipsoid behind an advice (1.2). errorU is the
 * advice's predictedU; the semi-axes are 2 sigma sqrt(eigenvalue) of the
 * offset's block, largest first (the largest along worstDirection); their
 * root sum of squares is errorU. All NaN without an estimate or a noise. */
typedef struct VerrinAdviceSpread {
    double errorU;      /* mm: U (k = 2) of the offset's error, the stop rule's figure */
    double semiAxes[3]; /* mm: largest first */
    double suggestionWorstAxisU[VERRIN_ADVISOR_MAX_SUGGESTIONS]; /* the largest semi-axis once
                                                                    each suggestion is added */
} VerrinAdviceSpread;

/* VerrinAdvise, with spread (may be null) filled too; the same return
 * values. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinAdviseSpread(const VerrinAdvisorInput* input,
                                                                const VerrinAdvisorOptions* options,
                                                                VerrinAdvice* advice,
                                                                VerrinAdviceSpread* spread);

/* The code of one reason bit ("opening", "coverage", ...), "" for others. */
VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinAdviceReasonCode(unsigned reason);

/* The unit direction of a cell's centre. Returns 0, or -1 when direction is
 * null or cell is not 0..VERRIN_ADVISOR_CELL_COUNT - 1. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinAdvisorCellDirection(int cell,
                                                                        double direction[3]);

/* ---- Cone seat: the probe ball held in a kinematic seat ----------------- */

/* The reasons of a poor cone-seat verdict, one bit each in reasons.
 * VerrinConeSeatReasonCode names them. */
#define VERRIN_CONE_SEAT_INVALID_INPUT 0x0001u    /* a value not finite, bad options */
#define VERRIN_CONE_SEAT_TOO_FEW_READINGS 0x0002u /* too few for the noise to be told */
#define VERRIN_CONE_SEAT_RANK_DEFICIENT 0x0004u   /* orientations too alike: rank below 6 */
#define VERRIN_CONE_SEAT_ILL_CONDITIONED 0x0008u  /* condition number above the limit */
#define VERRIN_CONE_SEAT_OUTLIERS 0x0010u         /* readings beyond the outlier threshold */
#define VERRIN_CONE_SEAT_NO_CONSENSUS 0x0020u     /* RANSAC found no solvable set */
/* 1.2: readings that are not of one seated point. The ball centres lie on a
 * sphere (touches around a sphere, or for the articulation test an offset
 * that is off by the sphere's radius): their scatter about the point is more
 * than VERRIN_CONE_SEAT_SHELL_FACTOR times their RMS about that sphere. */
#define VERRIN_CONE_SEAT_NOT_ONE_POINT 0x0040u
/* 1.2: the RMS distance from the common point is above
 * VERRIN_CONE_SEAT_MAXIMUM_RMS, far beyond any arm's noise. */
#define VERRIN_CONE_SEAT_SCATTER_TOO_LARGE 0x0080u
#define VERRIN_CONE_SEAT_REASON_COUNT 8 /* 6 in 1.1 */

/* The fewest readings the pivot solves at all (two never fix the six
 * unknowns), the fewest it judges (13 degrees of freedom tell the noise to
 * within 20 %) and the fewest the articulation test judges. */
#define VERRIN_PIVOT_SOLVABLE_READINGS 3
#define VERRIN_PIVOT_MINIMUM_READINGS 7
#define VERRIN_ARTICULATION_MINIMUM_READINGS 6
#define VERRIN_CONE_SEAT_MINIMUM_DEGREES_OF_FREEDOM 13
/* A pivot whose condition number is above this is ill-conditioned. */
#define VERRIN_PIVOT_MAXIMUM_CONDITION_NUMBER 15.0
/* 1.2: the sphere test's factor and the largest RMS distance from the
 * common point (mm) that an arm's noise could give. */
#define VERRIN_CONE_SEAT_SHELL_FACTOR 10.0
#define VERRIN_CONE_SEAT_MAXIMUM_RMS 1.0
/* RANSAC: the default agreement distance (mm) and seed. */
#define VERRIN_PIVOT_DEFAULT_THRESHOLD 0.25
#define VERRIN_PIVOT_DEFAULT_SEED 14u

typedef struct VerrinPivotOptions {
    double threshold;  /* RANSAC: a reading agrees within this of a trial seat (> 0) */
    unsigned int seed; /* RANSAC: the same seed keeps the same readings */
    int robust;        /* 1: RANSAC over sets of three readings first; 0: all readings */
} VerrinPivotOptions;

/* One reading of a cone-seat solve, in a caller-owned array of count. */
typedef struct VerrinConeSeatReading {
    double deviation; /* from the seat (pivot) or the mean point (articulation); NaN unknown */
    int used;         /* 1: solved on (pivot: all, or those RANSAC kept; articulation: all) */
    int outlier;      /* 1: beyond outlierThreshold, among the readings used */
} VerrinConeSeatReading;

typedef struct VerrinPivotResult {
    int good;             /* 1: no reason against the recording (reasons == 0), 0: poor; 1.2:
                             whether its figure is good enough is VerrinPivotDecide's to say */
    unsigned reasons;     /* VERRIN_CONE_SEAT_* bits */
    int readings;         /* the readings passed in */
    int used;             /* the readings solved on */
    int solved;           /* 1: probe and seat were worked out */
    int rank;             /* of the stacked system, 0 to 6 */
    double probe[3];      /* offset in the last link's frame; NaN when not solved */
    double seat[3];       /* the seat point in the arm's frame */
    double rms;           /* of the distances |R_i p + t_i - c| of the readings used */
    double rmsComponents; /* over their 3N coordinates: rms / sqrt(3) */
    double maxDeviation;
    int maxDeviationIndex; /* 0-based; -1 for none */
    int deviationCount;    /* count when every reading's deviation was filled, else 0 */
    double singularValues[6];
    double conditionNumber;       /* infinite when rank deficient */
    double probeStandardError[3]; /* NaN when the residuals cannot tell */
    double seatStandardError[3];
    double outlierThreshold;
    int outlierCount;
    /* RANSAC only (robust 1): kept are the readings used, dropped the others. */
    int robust;
    double ransacThreshold;
    int ransacTrials;
    int keptCount;
    int droppedCount;
    int reserved; /* 0 */
} VerrinPivotResult;

/* Fills options with the defaults: plain least squares on every reading,
 * RANSAC threshold VERRIN_PIVOT_DEFAULT_THRESHOLD and seed
 * VERRIN_PIVOT_DEFAULT_SEED for when robust is set. Returns 1, or 0 when
 * options is null. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinPivotDefaultOptions(VerrinPivotOptions* options);

/* Pivot calibration: the probe offset p and the seat point c that make
 * R_i p + t_i = c for every reading, by least squares (QR and SVD), with
 * RANSAC first when options->robust. options null: the defaults.
 * perReading: null, or an array of count records, filled with each reading's
 * deviation and flags.
 * Returns 1 with result filled (its verdict says whether the answer can be
 * used). Returns 0 when result is null, count is negative, or readings is
 * null with count > 0; result, when not null, then holds a poor verdict with
 * VERRIN_CONE_SEAT_INVALID_INPUT and NaN values. Readings that are not
 * finite, too few, or alike, and (with options->robust) a threshold that is
 * not a positive number, give 1 and a poor verdict with the reason; without
 * robust the threshold is not used. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinPivotSolve(const ReadingRecord* readings,
                                                              int count,
                                                              const VerrinPivotOptions* options,
                                                              VerrinPivotResult* result,
                                                              VerrinConeSeatReading* perReading);

typedef struct VerrinArticulationResult {
    int good;         /* 1: no reason against the recording (reasons == 0), 0: poor; 1.2: the
                         figure against a limit is VerrinArticulationDecide's */
    unsigned reasons; /* VERRIN_CONE_SEAT_* bits */
    int readings;
    int maxDeviationIndex; /* 0-based; -1 for none */
    double probe[3];       /* the offset tested */
    double mean[3];        /* mean ball centre; NaN when not worked out */
    double maxDeviation;
    double twoRms;   /* 2 sqrt(mean of the squared deviations) */
    double range[3]; /* largest minus smallest coordinate of the ball centres */
    double outlierThreshold;
    int outlierCount;
    int deviationCount; /* count when every reading's deviation was filled, else 0 */
} VerrinArticulationResult;

/* Single-point articulation test: how far the ball centres R_i p + t_i of
 * readings taken in one seat scatter about their mean for a known offset p
 * (probe, three values). perReading: null or an array of count records.
 * Returns 1 with result filled. Returns 0 when result or probe is null, count
 * is negative, or readings is null with count > 0; result, when not null,
 * then holds a poor verdict with VERRIN_CONE_SEAT_INVALID_INPUT. Values that
 * are not finite and too few readings give 1 and a poor verdict. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL
VerrinArticulationTest(const ReadingRecord* readings, int count, const double probe[3],
                       VerrinArticulationResult* result, VerrinConeSeatReading* perReading);

/* The code of one reason bit ("rank-deficient", ...), "" for anything else. */
VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinConeSeatReasonCode(unsigned reason);

/* ---- Cone seat: decisions against a limit (1.2) -------------------------- */

/* The figure a cone-seat result is decided on, with its expanded uncertainty
 * and the guard-band decision against the limit given. The pivot is decided
 * on rms (of the distances from the seat, readings used), the articulation
 * test on twoRms (the single-point articulation figure). U (k = 2) is the
 * distance from the figure to the upper end of its chi-square confidence
 * interval at the coverage of k = 2 (95.45 %): figure * (sqrt(3 N / q) - 1),
 * q the 2.275 % quantile of a chi-square of degreesOfFreedom (3N - 6 for the
 * pivot, 3N - 3 for the articulation test), N the readings used. */
typedef struct VerrinConeSeatDecision {
    int decision; /* VERRIN_NO_LIMIT, VERRIN_CONFORMS, VERRIN_DOES_NOT_CONFORM, VERRIN_UNDECIDED */
    int degreesOfFreedom;       /* of the figure's sum of squares; 0 when none */
    double figure;              /* the pivot's rms or the articulation test's twoRms; NaN unknown */
    double expandedUncertainty; /* U, k = 2; NaN when it cannot be told */
    double limit;               /* the limit decided against; NaN when none was given */
} VerrinConeSeatDecision;

/* The decision of a result (as VerrinPivotSolve or VerrinArticulationTest
 * filled it) against limit, by VerrinDecideConformity: limit NaN, infinite or
 * not positive is no limit (VERRIN_NO_LIMIT, figures only). A result with any
 * reason never conforms: where figure + U <= limit it is VERRIN_UNDECIDED.
 * Returns 1 with decision filled, 0 when an argument is null (decision, when
 * not null, then VERRIN_UNDECIDED with NaN values). */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinPivotDecide(const VerrinPivotResult* result,
                                                               double limit,
                                                               VerrinConeSeatDecision* decision);
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinArticulationDecide(
    const VerrinArticulationResult* result, double limit, VerrinConeSeatDecision* decision);

/* The sphere the ball centres of a recording lie on best (1.2): what
 * VERRIN_CONE_SEAT_NOT_ONE_POINT rests on. */
typedef struct VerrinConeSeatShell {
    int fitted;           /* 1: the fit converged */
    int notOnePoint;      /* 1: scatter > VERRIN_CONE_SEAT_SHELL_FACTOR * rms, with 13 or more
                             degrees of freedom and scatter above 0.001 */
    int degreesOfFreedom; /* readings - 7 (offset fitted) or readings - 4 (offset given) */
    int reserved;         /* 0 */
    double radius;        /* of the sphere; NaN when not fitted */
    double centre[3];
    double probe[3]; /* the fit's offset, or the one given */
    double rms;      /* of the radial residuals: sqrt(sum of squares / degreesOfFreedom) */
    double scatter;  /* RMS distance of the ball centres from the one point (pivot: its
                        rms; articulation: twoRms / 2); NaN unknown */
} VerrinConeSeatShell;

/* Fits that sphere to the ball centres of count readings: probe null fits the
 * offset as well (as VerrinPivotSolve does on the readings it uses), probe
 * given keeps it (as VerrinArticulationTest). Returns 1 with shell filled
 * (fitted 0 when the readings do not determine a sphere: too few, not finite,
 * alike); 0 when shell is null, count is negative or readings is null with
 * count > 0 (shell, when not null, then not fitted with NaN values). */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinConeSeatShellFit(const ReadingRecord* readings,
                                                                    int count,
                                                                    const double probe[3],
                                                                    VerrinConeSeatShell* shell);

/* ---- Pose conversion: poses from other systems into readings ------------ */

#define VERRIN_POSE_MATRIX 0     /* 16 numbers a line: a 4 x 4 matrix row by row */
#define VERRIN_POSE_QUATERNION 1 /* x y z qx qy qz qw (Hamilton, scalar last) */

/* Room for the reason of a bad line, with its terminating zero. */
#define VERRIN_POSE_REASON_SIZE 124

typedef struct VerrinPoseError {
    int line; /* 1-based line of the text */
    char reason[VERRIN_POSE_REASON_SIZE];
} VerrinPoseError;

/* Caller-owned buffers and what the conversion found. The counts are of all
 * poses and bad lines found, also beyond the capacities: at most the
 * capacity of each is written, so a call with capacities of 0 counts. */
typedef struct VerrinPoseConversion {
    ReadingRecord* readings; /* readingCapacity records, or null with 0 */
    int* lines;              /* the line of each reading: null, or readingCapacity ints */
    VerrinPoseError* errors; /* errorCapacity records, or null with 0 */
    int readingCapacity;
    int errorCapacity;
    int readingCount; /* out */
    int errorCount;   /* out */
} VerrinPoseConversion;

/* Converts length bytes of text, one pose a line (values separated by commas
 * or blanks; blank lines, lines starting with '#' and a first line of column
 * names skipped), into readings X, Y, Z and the z-x-z angles of R = Rz(a)
 * Rx(b) Rz(c) (b in [0, 180], a and c in (-180, 180]; at b = 0 or 180, c = 0).
 * A matrix must be a rotation to 1e-4 in every entry of R^T R with the last
 * row 0 0 0 1; a quaternion of norm 1 to 1e-3, then normalised.
 * Returns 1 with the counts filled, errorCount > 0 for bad lines. Returns 0
 * with both counts 0 when out is null, text is null with length > 0, format
 * is neither VERRIN_POSE_MATRIX nor VERRIN_POSE_QUATERNION, a capacity is
 * negative or a buffer with a capacity above 0 is null (lines may be null). */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinConvertPoses(const char* text, size_t length,
                                                                int format,
                                                                VerrinPoseConversion* out);

/* The z-x-z angles in degrees of a rotation (nine values, row by row), as
 * VerrinConvertPoses gives them. The matrix is taken as it is, not checked
 * for being a rotation. Returns 1 with angles filled, 0 when an argument is
 * null or an entry is not finite (angles, when not null, then NaN). */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinRotationToZxzAngles(const double rotation[9],
                                                                       double angles[3]);

/* ---- Verification of the arm (1.2) --------------------------------------- */

/* The tests that re-verify an arm with its calibrated probe: probing size and
 * form on a calibrated test sphere, articulated location, and length error on
 * a calibrated bar. Each takes the readings with a group number for each (the
 * sphere's position, the arm's articulation, the bar's position), works on
 * the ball centres R_i p + t_i, and gives its figure with the expanded
 * uncertainty (k = 2) and the decision against a limit by
 * VerrinDecideConformity. A group whose ball centres lie within 1 mm RMS of
 * their mean is a cone seat (its mean); any other a sphere touched from
 * outside (the least-squares sphere of its ball centres). */

/* The reasons a verification recording is poor, one bit each. */
#define VERRIN_VERIFY_INVALID_INPUT 0x0001u  /* a value not finite, a bad radius or length */
#define VERRIN_VERIFY_TOO_FEW_POINTS 0x0002u /* a group below VERRIN_VERIFY_MINIMUM_POINTS */
#define VERRIN_VERIFY_TOO_FEW_GROUPS 0x0004u /* one position (size, length), fewer than 3 articulations */
#define VERRIN_VERIFY_ARTEFACT_CONTRADICTS 0x0008u /* the certificate's value far from the points' */
#define VERRIN_VERIFY_NO_FIT 0x0010u      /* a group's sphere could not be fitted */
#define VERRIN_VERIFY_MISSING_END 0x0020u /* a bar position with one end only */
#define VERRIN_VERIFY_POOR_COVERAGE 0x0040u /* size: a position's touches reach less than
                                               45 degrees from their mean direction */
#define VERRIN_VERIFY_MINIMUM_POINTS 10
#define VERRIN_VERIFY_DESIGNATION_SIZE 32

/* One group of a verification. Fields a test does not fill are NaN (or 0). */
typedef struct VerrinVerificationGroup {
    int label;          /* the group's number as given */
    int points;         /* its readings (length: of the bar's first end) */
    int points2;        /* length: readings of the second end */
    int seat;           /* 1 when the (first end's) ball centres are a cone seat */
    double centre[3];   /* the sphere's or seat's centre (length: first end) */
    double centre2[3];  /* length: the second end */
    double value;       /* size: measured diameter; location: distance from the
                           mean centre; length: measured length */
    double error;       /* size: diameter minus certificate; location: the
                           distance; length: length minus calibrated */
    double uncertainty; /* of error, expanded (k = 2) */
    double form;        /* size: range of the radial deviations */
    double formUncertainty;
} VerrinVerificationGroup;

typedef struct VerrinVerificationResult {
    int good;           /* 1: no reasons */
    unsigned reasons;   /* VERRIN_VERIFY_* bits */
    int readings;
    int groups;         /* found, whatever the capacity */
    int pointsPerGroup; /* the fewest readings of a group */
    int worst;          /* the group whose figure counts, 0-based; -1 for none */
    /* size: the worst size error (signed; decided as its magnitude);
     * location: twice the largest distance from the mean centre;
     * length: the largest length error in magnitude (signed). */
    double figure;
    double uncertainty;
    int decision; /* VERRIN_CONFORMS, ... */
    int worstForm;
    double form; /* size only: the largest form error, its U and decision */
    double formUncertainty;
    int formDecision;
    double mean[3];  /* location: the mean of the centres */
    double range[3]; /* location: of the centres along X, Y, Z */
    double largestSeparation; /* location: of two centres */
    char designation[VERRIN_VERIFY_DESIGNATION_SIZE];     /* "P_Size.Sph.1x25::Art", ... */
    char formDesignation[VERRIN_VERIFY_DESIGNATION_SIZE]; /* size: "P_Form.Sph.1x25::Art" */
} VerrinVerificationResult;

/* Probing size and form. groups: count numbers, the position of each reading;
 * probe: offset X, Y, Z and ball radius; diameter and its expanded
 * uncertainty from the sphere's certificate; limits NaN (or <= 0) for none.
 * perGroup: null or groupCapacity records, filled in the order the groups
 * are first met. Returns 1 with result filled; 0 when result, probe or groups
 * (with count > 0) is null, count or groupCapacity negative, or readings null
 * with count > 0: result, when not null, then says invalid input. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinVerifyProbingSizeForm(
    const ReadingRecord* readings, const int* groups, int count, const double probe[4],
    double diameter, double diameterUncertainty, double sizeLimit, double formLimit,
    VerrinVerificationResult* result, VerrinVerificationGroup* perGroup, int groupCapacity);

/* Articulated location: groups are the articulations; probe: X, Y, Z. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinVerifyLocation(
    const ReadingRecord* readings, const int* groups, int count, const double probe[3],
    double limit, VerrinVerificationResult* result, VerrinVerificationGroup* perGroup,
    int groupCapacity);

/* Length error: groups the bar's positions, ends 1 or 2 for each reading;
 * probe: X, Y, Z; the calibrated length and its expanded uncertainty. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinVerifyLength(
    const ReadingRecord* readings, const int* groups, const int* ends, int count,
    const double probe[3], double calibratedLength, double lengthUncertainty, double limit,
    VerrinVerificationResult* result, VerrinVerificationGroup* perGroup, int groupCapacity);

/* The code of one reason bit ("too-few-points", ...), "" for anything else. */
VERRIN_ANALYSIS_API const char* VERRIN_ANALYSIS_CALL VerrinVerificationReasonCode(unsigned reason);

/* ---- Readings files (1.2) ----------------------------------------------- */

/* The reader of the verrin command: one reading a line (X, Y, Z, three z-x-z
 * angles in degrees, separated by commas or blanks), blank lines and '#'
 * comments skipped, a first line of column names allowed, and the header
 * lines "# probe X Y Z R", "# sphere X Y Z R", "# truth probe X Y Z R" and
 * "# truth sphere X Y Z R". Lines end with LF, CR LF or a lone CR. A file of
 * more than VERRIN_READINGS_MAX_FILE_BYTES, UTF-16 text or text holding a NUL
 * byte is refused as a whole: one bad line, on line 0. Of the bad lines the
 * first VERRIN_READINGS_KEPT_BAD_LINES are given with their reasons, worded
 * as the command words them, and all are counted. */
#define VERRIN_READINGS_MAX_FILE_BYTES (8 * 1024 * 1024)
#define VERRIN_READINGS_KEPT_BAD_LINES 20

/* Room for the reason of a bad line, with its terminating zero; a longer
 * reason is cut at a character boundary of its UTF-8. */
#define VERRIN_READINGS_REASON_SIZE 252

typedef struct VerrinReadingsError {
    int line; /* 1-based line of the file; 0 for a problem of the whole file */
    char reason[VERRIN_READINGS_REASON_SIZE];
} VerrinReadingsError;

/* Caller-owned buffers and what the reader found. readingCount counts every
 * reading of the file, also beyond readingCapacity: at most the capacity is
 * written, so a call with a capacity of 0 counts, and a caller whose buffer
 * was too small calls again with readingCount. The header values are those
 * of lines that were read without fault; has* says whether the file gave
 * each. */
typedef struct VerrinReadingsFile {
    BallValues probe; /* out: "# probe" */
    BallValues sphere;
    BallValues truthProbe;
    BallValues truthSphere;
    ReadingRecord* readings;     /* readingCapacity records, or null with 0 */
    int* lines;                  /* the line of each reading: null, or readingCapacity ints */
    VerrinReadingsError* errors; /* errorCapacity records, or null with 0 */
    int readingCapacity;
    int errorCapacity; /* VERRIN_READINGS_KEPT_BAD_LINES holds every one kept */
    int readingCount;  /* out */
    int errorCount;    /* out: the bad lines given, at most VERRIN_READINGS_KEPT_BAD_LINES */
    int badLineCount;  /* out: every bad line; the readings cannot be used when above 0 */
    int hasProbe;      /* out: 1 when the file gave the value, else 0 */
    int hasSphere;
    int hasTruthProbe;
    int hasTruthSphere;
    int reserved; /* 0 */
} VerrinReadingsFile;

/* Reads the readings file at path: a name in UTF-8 (on Linux, any bytes; on
 * Windows opened by its UTF-16 form, so any name Windows holds, as Python's
 * os.fsencode gives it). Returns 1 with the counts filled: badLineCount > 0
 * for a file with bad lines or one that cannot be read ("cannot open the
 * file", "is a folder, not a readings file", "the file is empty", ...) or
 * holds numbers beyond the range (X, Y, Z and radii within +-1e5, angles
 * within +-1e5 degrees). Returns 0 with every count 0 when out or path is
 * null, a capacity is negative, a buffer with a capacity above 0 is null
 * (lines may be null) or memory ran out. */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinReadReadingsFile(const char* path,
                                                                    VerrinReadingsFile* out);

/* The same for length bytes of a file's text already in memory; text may be
 * null with length 0 (an empty file, which has the one error "the file is
 * empty"). */
VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinParseReadings(const char* text, size_t length,
                                                                 VerrinReadingsFile* out);

#ifdef __cplusplus
}
#endif

#endif /* VERRIN_VERRIN_ANALYSIS_H */
