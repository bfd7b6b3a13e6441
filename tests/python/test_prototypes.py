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
