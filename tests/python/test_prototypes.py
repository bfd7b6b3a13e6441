"""The module's ctypes prototypes against the one list of the library's
exports, include/verrin/verrin_exports.h: every export there has a prototype
here with the same result and argument types, and there is none besides.

A prototype that is missing leaves ctypes to guess (int for every result and
argument, which truncates the event handles of a 64-bit library); one that is
wrong passes the wrong bits.
"""

import ctypes
import os
import re
import sys

import pytest

from verrin import _library

SOURCE = os.environ["VERRIN_SOURCE_DIR"]
EXPORTS_HEADER = os.path.join(SOURCE, "include", "verrin", "verrin_exports.h")

# The C types of the list as the module spells them.
C_TYPES = {
    "void": None,
    "int": ctypes.c_int,
    "unsigned": ctypes.c_uint,
    "double": ctypes.c_double,
    "VerrinEvent": ctypes.c_void_p,
    "const char*": ctypes.c_char_p,
    "double*": ctypes.POINTER(ctypes.c_double),
    "const ReadingNode*": ctypes.POINTER(_library.ReadingNode),
    "const ReadingRecord*": ctypes.POINTER(_library.ReadingRecord),
    "const BallValues*": ctypes.POINTER(_library.BallValues),
}

ENTRY = re.compile(r"X\((\d+),\s*(\w+),\s*([\w ]+?),\s*\((.*?)\)\)\s*\\?\s*$")


def parameter_type(parameter):
    """'const BallValues* probe' -> 'const BallValues*'."""
    parameter = " ".join(parameter.split())
    if "*" in parameter:
        return parameter[:parameter.rindex("*")].strip() + "*"
    return parameter.rsplit(" ", 1)[0] if " " in parameter else parameter


def exports_of(text, macro):
    """{name: (result, [argument types])} of one X-macro list of the header."""
    start = text.index(f"#define {macro}(X)")
    body = []
    for line in text[start:].splitlines()[1:]:
        body.append(line)
        if not line.rstrip().endswith("\\"):
            break
    found = {}
    for line in body:
        match = ENTRY.search(line.strip())
        assert match, f"not an export of {macro}: {line!r}"
        _, stem, result, parameters = match.groups()
        parameters = parameters.strip()
        arguments = [] if parameters in ("", "void") else [
            parameter_type(p) for p in parameters.split(",")]
        found["Kova" + stem] = (result.strip(), arguments)
    return found


def expected_prototypes():
    with open(EXPORTS_HEADER, encoding="utf-8") as f:
        text = f.read()
    listed = exports_of(text, "VERRIN_EXPORTS")
    assert len(listed) == 16, sorted(listed)
    if sys.platform != "win32":
        listed.update(exports_of(text, "VERRIN_EVENT_EXPORTS"))
    return {name: (C_TYPES[result], [C_TYPES[a] for a in arguments])
            for name, (result, arguments) in listed.items()}


def test_every_export_has_its_prototype_and_no_other():
    expected = expected_prototypes()
    actual = _library._PROTOTYPES
    assert sorted(set(expected) - set(actual)) == [], "exports without a prototype"
    assert sorted(set(actual) - set(expected)) == [], "prototypes of no export"
    for name, (result, arguments) in expected.items():
        assert actual[name] == (result, arguments), name


def test_loading_sets_every_prototype():
    library, _ = _library.load()
    for name, (result, arguments) in expected_prototypes().items():
        function = getattr(library, name)
        assert function.restype == result, name
        assert list(function.argtypes) == arguments, name


@pytest.mark.parametrize("parameter, expected", [
    ("int reserved", "int"),
    ("const ReadingNode* firstReading", "const ReadingNode*"),
    ("const char *fileName", "const char*"),
    ("unsigned timeoutMs", "unsigned"),
    ("VerrinEvent", "VerrinEvent"),
])
def test_parameter_types_are_read_without_their_names(parameter, expected):
    assert parameter_type(parameter) == expected


# ---- The analysis library: its functions of verrin_analysis.h and verrin_check.h

ANALYSIS_HEADERS = [os.path.join(SOURCE, "include", "verrin", name)
                    for name in ("verrin_analysis.h", "verrin_check.h")]
FUNCTION = re.compile(r"VERRIN_(?:ANALYSIS|CHECK)_API ([\w *]+?) *VERRIN_(?:ANALYSIS|CHECK)_CALL"
                      r"\s*(\w+)\s*\(([^)]*)\);")

# The C types of the analysis functions as the module spells them.
ANALYSIS_TYPES = {
    "void": None, "int": ctypes.c_int, "unsigned": ctypes.c_uint, "unsigned int": ctypes.c_uint,
    "double": ctypes.c_double, "size_t": ctypes.c_size_t, "const char*": ctypes.c_char_p,
    "double*": ctypes.POINTER(ctypes.c_double),
    "const ReadingRecord*": ctypes.POINTER(_library.ReadingRecord),
    "const VerrinCheckInput*": ctypes.POINTER(_library.CheckInput),
    "VerrinCheckResult*": ctypes.POINTER(_library.CheckResult),
    "const VerrinCheckOptions*": ctypes.POINTER(_library.CheckOptions),
    "VerrinCheckFindings*": ctypes.POINTER(_library.CheckFindings),
    "VerrinPivotOptions*": ctypes.POINTER(_library.PivotOptions),
    "const VerrinPivotOptions*": ctypes.POINTER(_library.PivotOptions),
    "VerrinPivotResult*": ctypes.POINTER(_library.PivotResult),
    "VerrinConeSeatReading*": ctypes.POINTER(_library.ConeSeatReading),
    "VerrinArticulationResult*": ctypes.POINTER(_library.ArticulationResult),
    "const VerrinPivotResult*": ctypes.POINTER(_library.PivotResult),
    "const VerrinArticulationResult*": ctypes.POINTER(_library.ArticulationResult),
    "VerrinConeSeatDecision*": ctypes.POINTER(_library.ConeSeatDecision),
    "VerrinPoseConversion*": ctypes.POINTER(_library.PoseConversion),
    "VerrinReadingsFile*": ctypes.POINTER(_library.ReadingsFile),
    "const int*": ctypes.POINTER(ctypes.c_int),
    "VerrinVerificationResult*": ctypes.POINTER(_library.VerificationResult),
    "VerrinVerificationGroup*": ctypes.POINTER(_library.VerificationGroup),
    "VerrinAdvisorOptions*": ctypes.POINTER(_library.AdvisorOptions),
    "const VerrinAdvisorOptions*": ctypes.POINTER(_library.AdvisorOptions),
    "const VerrinAdvisorInput*": ctypes.POINTER(_library.AdvisorInput),
    "VerrinAdvice*": ctypes.POINTER(_library.Advice),
    "VerrinAdviceSpread*": ctypes.POINTER(_library.AdviceSpread),
}


def analysis_parameter_type(parameter):
    """'const double probe[3]' -> 'double*' (an array parameter is a pointer;
    const is dropped for doubles, as ctypes has one pointer type for both)."""
    parameter = " ".join(parameter.split())
    if parameter.endswith("]"):
        parameter = parameter[:parameter.index("[")].rsplit(" ", 1)[0] + "*"
        parameter = parameter.replace("const double*", "double*")
        return parameter
    return parameter_type(parameter)


def analysis_functions():
    found = {}
    for header in ANALYSIS_HEADERS:
        with open(header, encoding="utf-8") as f:
            for result, name, parameters in FUNCTION.findall(f.read()):
                parameters = parameters.strip()
                arguments = [] if parameters in ("", "void") else [
                    analysis_parameter_type(p) for p in parameters.split(",")]
                found[name] = (" ".join(result.split()), arguments)
    return found


def test_every_analysis_function_has_its_prototype():
    declared = analysis_functions()
    assert "VerrinReadReadingsFile" in declared and "VerrinCheckCalibration" in declared
    actual = _library.ANALYSIS_PROTOTYPES
    # A function the module does not wrap yet needs no prototype; every
    # prototype must be of a declared function, with its declared types.
    assert sorted(set(actual) - set(declared)) == [], "prototypes of no function"
    for name, (result, arguments) in actual.items():
        expected = (ANALYSIS_TYPES[declared[name][0]],
                    [ANALYSIS_TYPES[a] for a in declared[name][1]])
        assert (result, list(arguments)) == expected, name


# The records' sizes and the offsets that pin their layouts, as the C side
# asserts them (analysis/api/record_layout.h) and as the compiler laid out
# the others on this platform.
@pytest.mark.parametrize("record, size, offsets", [
    (_library.PivotResult, 248, {"probe": 24, "conditionNumber": 152, "droppedCount": 240}),
    (_library.ArticulationResult, 120, {"mean": 40, "deviationCount": 116}),
    (_library.PivotOptions, 16, {"seed": 8, "robust": 12}),
    (_library.ConeSeatReading, 16, {"used": 8, "outlier": 12}),
    (_library.PoseError, 128, {"reason": 4}),
    (_library.ReadingsFileError, 256, {"reason": 4}),
    (_library.ReadingsFile, (128 + 3 * ctypes.sizeof(ctypes.c_void_p) + 40 + 7) // 8 * 8,
     {"readings": 128, "readingCapacity": 128 + 3 * ctypes.sizeof(ctypes.c_void_p)}),
    (_library.CheckResult, 6520, {"covariance": 112, "outlierResidual": 2520}),
    (_library.CheckInput, 104, {"probeTwoSigma": 80, "timeLimitReached": 96}),
    (_library.ConeSeatDecision, 32, {"figure": 8, "limit": 24}),
    (_library.CheckOptions, 8, {"armSigma": 0}),
    (_library.CheckFindings, 40, {"answer": 24, "libraryRmsToNoise": 32}),
    (_library.VerificationGroup, 104, {"centre": 16, "centre2": 40, "value": 64,
                                       "formUncertainty": 96}),
    (_library.VerificationResult, 192, {"figure": 24, "decision": 40, "form": 48,
                                        "formDecision": 64, "mean": 72,
                                        "largestSeparation": 120, "designation": 128,
                                        "formDesignation": 160}),
    (_library.AdvisorOptions, 88, {"targetU": 8, "stemDirection": 32, "suggestionCount": 80}),
    (_library.AdvisorInput, ctypes.sizeof(ctypes.c_void_p) + 24,
     {"count": ctypes.sizeof(ctypes.c_void_p),
      "probeRadius": ctypes.sizeof(ctypes.c_void_p) + 8}),
    (_library.TouchSuggestion, 112, {"pose": 48, "predictedU": 96, "opening": 108}),
    (_library.Advice, 2360, {"covered": 28, "reachable": 108, "completion": 192, "probe": 248,
                             "suggestions": 312, "missing": 2104}),
    (_library.AdviceSpread, 160, {"errorU": 0, "semiAxes": 8, "suggestionWorstAxisU": 32}),
])
def test_analysis_records_have_the_c_layout(record, size, offsets):
    assert ctypes.sizeof(record) == size
    for field, offset in offsets.items():
        assert getattr(record, field).offset == offset, field


def test_loading_the_analysis_library_sets_every_prototype():
    library, _ = _library.load_analysis()
    for name, (result, arguments) in _library.ANALYSIS_PROTOTYPES.items():
        function = getattr(library, name)
        assert function.restype == result, name
        assert list(function.argtypes) == arguments, name
