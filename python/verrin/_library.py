"""Finding and loading the Verrin libraries (the calibration library and the
analysis library), their records and the prototypes of their functions."""

import ctypes
import ctypes.util
import os
import sys

_WINDOWS = sys.platform == "win32"
# The names the library goes by, newest first.
_NAMES = ("Verrin.dll",) if _WINDOWS else ("libverrin.so.1", "libverrin.so")
_ANALYSIS_NAMES = ("VerrinAnalysis.dll",) if _WINDOWS else ("libverrin_analysis.so.1",
                                                             "libverrin_analysis.so")


class BallValues(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("z", ctypes.c_double),
                ("r", ctypes.c_double)]


class ReadingRecord(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double)
                for name in ("x", "y", "z", "angle1", "angle2", "angle3")]


class ReadingNode(ctypes.Structure):
    pass


ReadingNode._fields_ = [(name, ctypes.c_float)
                        for name in ("x", "y", "z", "angle1", "angle2", "angle3")] + [
                            ("hostData", ctypes.c_uint32), ("next", ctypes.POINTER(ReadingNode))]

# One entry per export of include/verrin/verrin_exports.h (both of its lists on
# Linux), which tests/python/test_prototypes.py holds this table against.
_d, _i, _p = ctypes.c_double, ctypes.c_int, ctypes.c_void_p
_PROTOTYPES = {
    "KovaSphereCalibrate": (_i, [_i, _p, _p, ctypes.POINTER(ReadingNode),
                                 ctypes.POINTER(BallValues), ctypes.POINTER(BallValues)]),
    "KovaVerrinCalibrate": (_i, [_i, _p, _p, ctypes.POINTER(ReadingRecord), _i,
                                 ctypes.POINTER(BallValues), ctypes.POINTER(BallValues)]),
    "KovaGetCurrentProbeValues": (_i, [ctypes.POINTER(_d)]),
    "KovaGetCurrentSphereValues": (_i, [ctypes.POINTER(_d)]),
    "KovaSetProbeLogFileName": (None, [ctypes.c_char_p]),
    "KovaSetSphereLogFileName": (None, [ctypes.c_char_p]),
    "KovaSetTargetAccuracy": (None, [_d]),
    "KovaGetVersionDLL": (_i, []),
}
for _fit in ("Probe", "Sphere"):
    for _statistic in ("2Sigma", "MaxError", "MinError", "MaxAdjust"):
        _PROTOTYPES[f"KovaGetCurrent{_fit}{_statistic}"] = (_d, [])
if not _WINDOWS:
    _PROTOTYPES.update({
        "KovaCreateEvent": (_p, [_i, _i]),
        "KovaSetEvent": (_i, [_p]),
        "KovaResetEvent": (_i, [_p]),
        "KovaWaitEvent": (ctypes.c_uint, [_p, ctypes.c_uint]),
        "KovaCloseEvent": (None, [_p]),
    })

# ---- The analysis library (include/verrin/verrin_analysis.h) -------------

# The version of its interface the module is written against: major * 100 + minor.
ANALYSIS_VERSION = 102

CHECK_MAX_OUTLIERS = 500
POSE_REASON_SIZE = 124
READINGS_REASON_SIZE = 252
READINGS_KEPT_BAD_LINES = 20
READINGS_MAX_FILE_BYTES = 8 * 1024 * 1024
POSE_MATRIX = 0
POSE_QUATERNION = 1


def _record(name, fields):
    return type(name, (ctypes.Structure,), {"_fields_": fields})


def _triple(name):
    return (name, ctypes.c_double * 3)


CheckInput = _record("CheckInput", [
    ("readings", ctypes.POINTER(ReadingRecord)), ("count", _i), ("probeRadius", _d),
    ("sphereRadius", _d), _triple("probe"), _triple("sphere"), ("probeTwoSigma", _d),
    ("target", _d), ("timeLimitReached", _i)])
CheckCoverage = _record("CheckCoverage", [
    ("directionScatter", _d), ("largestEmptyCone", _d), ("orientationSpread", _d)])
CheckResult = _record("CheckResult", [
    ("good", _i), ("reasons", ctypes.c_uint), ("readings", _i), ("degreesOfFreedom", _i),
    ("minimumReadings", _i), ("rms", _d), ("optimumFound", _i), _triple("optimumProbe"),
    _triple("optimumSphere"), ("optimumRms", _d), ("distanceFromOptimum", _d),
    ("distanceStandardErrors", _d), ("covariance", _d * 36), _triple("probeStandardError"),
    _triple("sphereStandardError"), ("probeExpandedUncertainty", _d), ("conditionNumber", _d),
    ("coverage", CheckCoverage), ("residualMedian", _d), ("residualSpread", _d),
    ("outlierThreshold", _d), ("outlierCount", _i), ("outlierIndex", _i * CHECK_MAX_OUTLIERS),
    ("outlierResidual", _d * CHECK_MAX_OUTLIERS)])
# 1.2: the check's options and the figures behind its verdict.
CheckOptions = _record("CheckOptions", [("armSigma", _d)])
CheckFindings = _record("CheckFindings", [
    ("noise", _d), ("noiseFloor", _d), ("targetToNoise", _d), ("answer", _i), ("reserved", _i),
    ("libraryRmsToNoise", _d)])
CHECK_ANSWER_CODES = {0: "agrees", 1: "away", 2: "diverged", 3: "unjudged"}
PivotOptions = _record("PivotOptions", [
    ("threshold", _d), ("seed", ctypes.c_uint), ("robust", _i)])
ConeSeatReading = _record("ConeSeatReading", [("deviation", _d), ("used", _i), ("outlier", _i)])
PivotResult = _record("PivotResult", [
    ("good", _i), ("reasons", ctypes.c_uint), ("readings", _i), ("used", _i), ("solved", _i),
    ("rank", _i), _triple("probe"), _triple("seat"), ("rms", _d), ("rmsComponents", _d),
    ("maxDeviation", _d), ("maxDeviationIndex", _i), ("deviationCount", _i),
    ("singularValues", _d * 6), ("conditionNumber", _d), _triple("probeStandardError"),
    _triple("seatStandardError"), ("outlierThreshold", _d), ("outlierCount", _i), ("robust", _i),
    ("ransacThreshold", _d), ("ransacTrials", _i), ("keptCount", _i), ("droppedCount", _i),
    ("reserved", _i)])
ArticulationResult = _record("ArticulationResult", [
    ("good", _i), ("reasons", ctypes.c_uint), ("readings", _i), ("maxDeviationIndex", _i),
    _triple("probe"), _triple("mean"), ("maxDeviation", _d), ("twoRms", _d), _triple("range"),
    ("outlierThreshold", _d), ("outlierCount", _i), ("deviationCount", _i)])
ConeSeatDecision = _record("ConeSeatDecision", [
    ("decision", _i), ("degreesOfFreedom", _i), ("figure", _d), ("expandedUncertainty", _d),
    ("limit", _d)])
PoseError = _record("PoseError", [("line", _i), ("reason", ctypes.c_char * POSE_REASON_SIZE)])
PoseConversion = _record("PoseConversion", [
    ("readings", ctypes.POINTER(ReadingRecord)), ("lines", ctypes.POINTER(_i)),
    ("errors", ctypes.POINTER(PoseError)), ("readingCapacity", _i), ("errorCapacity", _i),
    ("readingCount", _i), ("errorCount", _i)])
ReadingsFileError = _record("ReadingsFileError", [
    ("line", _i), ("reason", ctypes.c_char * READINGS_REASON_SIZE)])
ReadingsFile = _record("ReadingsFile", [
    ("probe", BallValues), ("sphere", BallValues), ("truthProbe", BallValues),
    ("truthSphere", BallValues), ("readings", ctypes.POINTER(ReadingRecord)),
    ("lines", ctypes.POINTER(_i)), ("errors", ctypes.POINTER(ReadingsFileError)),
    ("readingCapacity", _i), ("errorCapacity", _i), ("readingCount", _i), ("errorCount", _i),
    ("badLineCount", _i), ("hasProbe", _i), ("hasSphere", _i), ("hasTruthProbe", _i),
    ("hasTruthSphere", _i), ("reserved", _i)])

# 1.2: the arm's verification tests.
VERIFY_DESIGNATION_SIZE = 32
VerificationGroup = _record("VerificationGroup", [
    ("label", _i), ("points", _i), ("points2", _i), ("seat", _i), _triple("centre"),
    _triple("centre2"), ("value", _d), ("error", _d), ("uncertainty", _d), ("form", _d),
    ("formUncertainty", _d)])
VerificationResult = _record("VerificationResult", [
    ("good", _i), ("reasons", ctypes.c_uint), ("readings", _i), ("groups", _i),
    ("pointsPerGroup", _i), ("worst", _i), ("figure", _d), ("uncertainty", _d),
    ("decision", _i), ("worstForm", _i), ("form", _d), ("formUncertainty", _d),
    ("formDecision", _i), _triple("mean"), _triple("range"), ("largestSeparation", _d),
    ("designation", ctypes.c_char * VERIFY_DESIGNATION_SIZE),
    ("formDesignation", ctypes.c_char * VERIFY_DESIGNATION_SIZE)])

_c = ctypes.c_char_p
ANALYSIS_PROTOTYPES = {
    "VerrinAnalysisVersion": (_i, []),
    "VerrinCheckVersion": (_i, []),
    "VerrinCheckCalibration": (_i, [ctypes.POINTER(CheckInput), ctypes.POINTER(CheckResult)]),
    "VerrinCheckStartingValues": (_i, [ctypes.POINTER(ReadingRecord), _i, _d, _d,
                                       ctypes.POINTER(_d), ctypes.POINTER(_d)]),
    "VerrinCheckReasonCode": (_c, [ctypes.c_uint]),
    "VerrinCheckCalibrationWithOptions": (_i, [ctypes.POINTER(CheckInput),
                                               ctypes.POINTER(CheckOptions),
                                               ctypes.POINTER(CheckResult),
                                               ctypes.POINTER(CheckFindings)]),
    "VerrinDecideConformity": (_i, [_d, _d, _d]),
    "VerrinConformityText": (_c, [_i]),
    "VerrinPivotDefaultOptions": (_i, [ctypes.POINTER(PivotOptions)]),
    "VerrinPivotSolve": (_i, [ctypes.POINTER(ReadingRecord), _i, ctypes.POINTER(PivotOptions),
                              ctypes.POINTER(PivotResult), ctypes.POINTER(ConeSeatReading)]),
    "VerrinArticulationTest": (_i, [ctypes.POINTER(ReadingRecord), _i, ctypes.POINTER(_d),
                                    ctypes.POINTER(ArticulationResult),
                                    ctypes.POINTER(ConeSeatReading)]),
    "VerrinConeSeatReasonCode": (_c, [ctypes.c_uint]),
    "VerrinPivotDecide": (_i, [ctypes.POINTER(PivotResult), _d,
                               ctypes.POINTER(ConeSeatDecision)]),
    "VerrinArticulationDecide": (_i, [ctypes.POINTER(ArticulationResult), _d,
                                      ctypes.POINTER(ConeSeatDecision)]),
    "VerrinConvertPoses": (_i, [_c, ctypes.c_size_t, _i, ctypes.POINTER(PoseConversion)]),
    "VerrinRotationToZxzAngles": (_i, [ctypes.POINTER(_d), ctypes.POINTER(_d)]),
    "VerrinReadReadingsFile": (_i, [_c, ctypes.POINTER(ReadingsFile)]),
    "VerrinParseReadings": (_i, [_c, ctypes.c_size_t, ctypes.POINTER(ReadingsFile)]),
    "VerrinVerifyProbingSizeForm": (_i, [ctypes.POINTER(ReadingRecord), ctypes.POINTER(_i), _i,
                                         ctypes.POINTER(_d), _d, _d, _d, _d,
                                         ctypes.POINTER(VerificationResult),
                                         ctypes.POINTER(VerificationGroup), _i]),
    "VerrinVerifyLocation": (_i, [ctypes.POINTER(ReadingRecord), ctypes.POINTER(_i), _i,
                                  ctypes.POINTER(_d), _d, ctypes.POINTER(VerificationResult),
                                  ctypes.POINTER(VerificationGroup), _i]),
    "VerrinVerifyLength": (_i, [ctypes.POINTER(ReadingRecord), ctypes.POINTER(_i),
                                ctypes.POINTER(_i), _i, ctypes.POINTER(_d), _d, _d, _d,
                                ctypes.POINTER(VerificationResult),
                                ctypes.POINTER(VerificationGroup), _i]),
    "VerrinVerificationReasonCode": (_c, [ctypes.c_uint]),
}

# 1.2: where to touch next, the touch advisor.
ADVISOR_CELL_COUNT = 80
ADVISOR_MAX_SUGGESTIONS = 16
ADVISOR_MISSING_SIZE = 256
ADVISOR_GIVEN_STEM = 0x1
ADVISOR_GIVEN_REACH = 0x2
ADVISOR_GIVEN_ARM_SIGMA = 0x4
AdvisorOptions = _record("AdvisorOptions", [
    ("given", ctypes.c_uint), ("targetU", _d), ("targetTwoSigma", _d), ("armSigma", _d),
    _triple("stemDirection"), ("belowEquatorDegrees", _d), ("maxLeanDegrees", _d),
    ("maxRollDegrees", _d), ("suggestionCount", _i), ("reserved", _i)])
AdvisorInput = _record("AdvisorInput", [
    ("readings", ctypes.POINTER(ReadingRecord)), ("count", _i), ("reserved", _i),
    ("probeRadius", _d), ("sphereRadius", _d)])
TouchSuggestion = _record("TouchSuggestion", [
    _triple("direction"), ("leanDegrees", _d), ("azimuthDegrees", _d), ("rollDegrees", _d),
    ("pose", ReadingRecord), ("predictedU", _d), ("cell", _i), ("opening", _i)])
Advice = _record("Advice", [
    ("reasons", ctypes.c_uint), ("stop", _i), ("hasEstimate", _i), ("readings", _i),
    ("minimumReadings", _i), ("coveredCells", _i), ("reachableCells", _i),
    ("covered", ctypes.c_ubyte * ADVISOR_CELL_COUNT),
    ("reachable", ctypes.c_ubyte * ADVISOR_CELL_COUNT), ("completion", _d), ("targetU", _d),
    ("sigma", _d), ("predictedU", _d), _triple("worstDirection"), _triple("probe"),
    _triple("sphere"), ("outlierCount", _i), ("worstOutlier", _i), ("suggestionCount", _i),
    ("reserved", _i), ("suggestions", TouchSuggestion * ADVISOR_MAX_SUGGESTIONS),
    ("missing", ctypes.c_char * ADVISOR_MISSING_SIZE)])
AdviceSpread = _record("AdviceSpread", [
    ("errorU", _d), _triple("semiAxes"),
    ("suggestionWorstAxisU", _d * ADVISOR_MAX_SUGGESTIONS)])
ANALYSIS_PROTOTYPES.update({
    "VerrinAdvisorDefaultOptions": (_i, [ctypes.POINTER(AdvisorOptions)]),
    "VerrinAdvise": (_i, [ctypes.POINTER(AdvisorInput), ctypes.POINTER(AdvisorOptions),
                          ctypes.POINTER(Advice)]),
    "VerrinAdviseSpread": (_i, [ctypes.POINTER(AdvisorInput), ctypes.POINTER(AdvisorOptions),
                                ctypes.POINTER(Advice), ctypes.POINTER(AdviceSpread)]),
    "VerrinAdviceReasonCode": (_c, [ctypes.c_uint]),
    "VerrinAdvisorCellDirection": (_i, [_i, ctypes.POINTER(_d)]),
})

WAIT_OBJECT_0 = 0
WAIT_TIMEOUT = 0x102


class LibraryNotFound(OSError):
    pass


def _candidates(variable, names, system_name, beside=None):
    """(how, path or name) in the order they are tried: the file named by the
    environment variable alone, else those next to the module, in the folder
    beside (a path of another library) and on the system's library path."""
    named = os.environ.get(variable)
    if named:
        # A named library is the only one tried: a wrong name is an error,
        # not a reason to take another library.
        return [(variable, named)]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [("next to the module", os.path.join(here, name)) for name in names]
    if beside and os.path.dirname(beside):
        found += [("next to the Verrin library", os.path.join(os.path.dirname(beside), name))
                  for name in names]
    found = [c for c in found if os.path.isfile(c[1])]
    found += [("the system's library path", name) for name in names]
    system = ctypes.util.find_library(system_name)
    if system:
        found.append(("the system's library path", system))
    return found


def _load(candidates, prototypes, what, variable):
    tried = []
    for how, name in candidates:
        try:
            library = ctypes.CDLL(name)
        except OSError as e:
            tried.append(f"{name} ({how}): {e}")
            continue
        for function, (result, arguments) in prototypes.items():
            f = getattr(library, function)
            f.restype = result
            f.argtypes = arguments
        return library, name
    raise LibraryNotFound(f"the {what} was not found; set {variable} to its path. "
                          "Tried: " + "; ".join(tried))


def load():
    """The loaded calibration library, with the prototypes set, and the path
    or name it was loaded by."""
    return _load(_candidates("VERRIN_LIBRARY", _NAMES, "Verrin" if _WINDOWS else "verrin"),
                 _PROTOTYPES, "Verrin library", "VERRIN_LIBRARY")


def load_analysis():
    """The loaded analysis library (its version checked), with the prototypes
    set, and the path or name it was loaded by. Looked for as the calibration
    library is, under VERRIN_ANALYSIS_LIBRARY, and also in the folder of a
    calibration library named by VERRIN_LIBRARY."""
    candidates = _candidates("VERRIN_ANALYSIS_LIBRARY", _ANALYSIS_NAMES,
                             "VerrinAnalysis" if _WINDOWS else "verrin_analysis",
                             beside=os.environ.get("VERRIN_LIBRARY"))
    library, name = _load(candidates, ANALYSIS_PROTOTYPES, "Verrin analysis library",
                          "VERRIN_ANALYSIS_LIBRARY")
    version = library.VerrinAnalysisVersion()
    if version // 100 != ANALYSIS_VERSION // 100 or version < ANALYSIS_VERSION:
        raise LibraryNotFound(f"{name} is the analysis library {version // 100}."
                              f"{version % 100}; the module needs {ANALYSIS_VERSION // 100}."
                              f"{ANALYSIS_VERSION % 100} or a later minor version")
    return library, name


class Event:
    """An event the library waits on or sets: a Windows event, or one of the
    Linux library's own."""

    def __init__(self, library):
        self._library = library
        if _WINDOWS:
            kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
            kernel32.CreateEventW.restype = _p
            kernel32.CreateEventW.argtypes = [_p, _i, _i, ctypes.c_wchar_p]
            kernel32.SetEvent.argtypes = [_p]
            kernel32.WaitForSingleObject.restype = ctypes.c_uint32
            kernel32.WaitForSingleObject.argtypes = [_p, ctypes.c_uint32]
            kernel32.CloseHandle.argtypes = [_p]
            self._kernel32 = kernel32
            self.handle = kernel32.CreateEventW(None, 1, 0, None)
        else:
            self.handle = library.KovaCreateEvent(1, 0)
        if not self.handle:
            raise OSError("cannot create an event")

    def set(self):
        if _WINDOWS:
            self._kernel32.SetEvent(self.handle)
        else:
            self._library.KovaSetEvent(self.handle)

    def wait(self, milliseconds):
        """True when the event is set, False on time-out."""
        if _WINDOWS:
            status = self._kernel32.WaitForSingleObject(self.handle, milliseconds)
        else:
            status = self._library.KovaWaitEvent(self.handle, milliseconds)
        if status not in (WAIT_OBJECT_0, WAIT_TIMEOUT):
            raise OSError(f"waiting for an event failed ({status:#x})")
        return status == WAIT_OBJECT_0

    def close(self):
        if self.handle:
            if _WINDOWS:
                self._kernel32.CloseHandle(self.handle)
            else:
                self._library.KovaCloseEvent(self.handle)
            self.handle = None
