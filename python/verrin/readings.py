"""Readings files, read the way the verrin command reads them.

One arm reading a line: X, Y, Z of the last link and its three z-x-z angles in
degrees, separated by commas (when the line has any) or by blanks. Blank lines
and lines starting with ``#`` are skipped, a first line of column names is
allowed, and header comments give the starting values and the simulated truth::

    # probe X Y Z R
    # sphere X Y Z R
    # truth probe X Y Z R
    # truth sphere X Y Z R
"""

import math
import os
import re

__all__ = ["Ball", "Readings", "ReadingsError", "read_readings", "parse_readings"]

# The bounds of the verrin command's reader: a larger file is refused unread,
# a longer line refused without being kept, and of the bad lines the first
# KEPT_BAD_LINES are kept and the rest counted.
MAX_FILE_BYTES = 8 * 1024 * 1024
MAX_LINE_BYTES = 4096
KEPT_BAD_LINES = 20
UTF16_REASON = "the file is UTF-16; save it as UTF-8"

_FIELD_NAMES = ("X", "Y", "Z", "angle 1", "angle 2", "angle 3")
_BLANKS = " \t\r\v\f"
# A decimal number as std::from_chars reads one, with one leading plus allowed.
_DECIMAL = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
_NOT_FINITE = re.compile(r"-?(?:inf|infinity|nan(?:\([0-9A-Za-z_]*\))?)", re.IGNORECASE)


class Ball(tuple):
    """A centre (or offset) with a radius: (x, y, z, r)."""

    __slots__ = ()

    def __new__(cls, x, y, z, r):
        return super().__new__(cls, (float(x), float(y), float(z), float(r)))

    x = property(lambda self: self[0])
    y = property(lambda self: self[1])
    z = property(lambda self: self[2])
    r = property(lambda self: self[3])

    def as_dict(self):
        return {"x": self[0], "y": self[1], "z": self[2], "r": self[3]}


class ReadingsError(ValueError):
    """A readings file with bad lines. ``errors`` holds (line, reason) pairs,
    line 0 when the file could not be read at all."""

    def __init__(self, path, errors, bad_line_count=None):
        self.path = path
        self.errors = list(errors)
        # Every bad line; only the first KEPT_BAD_LINES are in errors.
        self.bad_line_count = len(self.errors) if bad_line_count is None else bad_line_count
        lines = [
            f"{path}: {reason}" if line == 0 else f"{path}:{line}: {reason}"
            for line, reason in self.errors
        ]
        if self.bad_line_count > len(self.errors):
            lines.append(f"{path}: ... and {self.bad_line_count - len(self.errors)} more bad lines")
        super().__init__("\n".join(lines))


class Readings(list):
    """The readings of a file, each a tuple (x, y, z, angle1, angle2, angle3),
    with what its header gave."""

    def __init__(self, readings=(), path=None):
        super().__init__(readings)
        self.path = path
        self.line_numbers = []
        self.column_names = []
        self.probe = None
        self.sphere = None
        self.truth_probe = None
        self.truth_sphere = None


def _trim(text):
    return text.strip(_BLANKS)


def _quoted(field):
    return f'"{field}"' if len(field) <= 24 else f'"{field[:24]}..."'


def _number(field):
    """(status, value): status "ok", "nan" (not a number) or "inf" (not finite)."""
    if field.startswith("+"):
        field = field[1:]
        if field[:1] in ("+", "-"):
            return "nan", None
    if _DECIMAL.fullmatch(field) and not field.startswith("+"):
        value = float(field)
        return ("ok", value) if math.isfinite(value) else ("inf", None)
    if _NOT_FINITE.fullmatch(field):
        return "inf", None
    return "nan", None


def _split(line):
    if "," in line:
        return [_trim(f) for f in line.split(",")]
    return [f for f in re.split(r"[ \t\r\v\f]+", line) if f]


def _ball(text, what):
    """(Ball, None) or (None, reason) for "X,Y,Z,R" or "X Y Z R"."""
    fields = _split(_trim(text))
    if len(fields) != 4:
        n = len(fields)
        return None, f"{what}: expected X, Y, Z and R, found {n} value{'' if n == 1 else 's'}"
    values = []
    for name, field in zip("XYZR", fields):
        status, value = _number(field) if field else ("nan", None)
        if status == "nan":
            return None, f"{what}: {name} is not a number: {_quoted(field)}"
        if status == "inf":
            return None, f"{what}: {name} is not finite: {_quoted(field)}"
        values.append(value)
    if not values[3] > 0.0:
        return None, f"{what}: the radius R must be positive, found {_quoted(fields[3])}"
    return Ball(*values), None


def parse_ball(text, what="values"):
    """Parses "X,Y,Z,R" or "X Y Z R" with a positive, finite R; raises ValueError."""
    ball, reason = _ball(text, what)
    if reason is not None:
        raise ValueError(reason)
    return ball


def _first_word(text):
    end = 0
    while end < len(text) and text[end] not in _BLANKS:
        end += 1
    return text[:end], _trim(text[end:])


def _looks_like_utf16(head):
    """A zero byte beside most of the first characters: UTF-16, with or
    without a byte-order mark."""
    if head[:2] in ("\xff\xfe", "\xfe\xff"):
        return True
    pairs = len(head) // 2
    if pairs < 2:
        return False
    little = sum(1 for i in range(0, pairs * 2, 2) if head[i] != "\0" and head[i + 1] == "\0")
    big = sum(1 for i in range(0, pairs * 2, 2) if head[i] == "\0" and head[i + 1] != "\0")
    return little * 4 >= pairs * 3 or big * 4 >= pairs * 3


_LINE = re.compile(r"([^\r\n]*)(\r\n|\r|\n|$)")


def _lines(text):
    """The lines of text, one at a time so that no list of them is held: LF,
    CR LF and a lone CR end one."""
    at = 0
    while at < len(text):
        match = _LINE.match(text, at)
        yield match.group(1)
        at = match.end()


def parse_readings(text, path=None):
    """Reads the readings of a file's text; raises ReadingsError on bad lines."""
    name = path if path is not None else "<readings>"
    if len(text) > MAX_FILE_BYTES:
        raise ReadingsError(name, [(0, _too_large(f"larger than {MAX_FILE_BYTES} bytes"))])
    if _looks_like_utf16(text[:256]):
        raise ReadingsError(name, [(0, UTF16_REASON)])
    result = Readings(path=path)
    errors = []
    bad_lines = 0
    first_reason = None
    all_alike = True

    def fail(number, reason):
        nonlocal bad_lines, first_reason, all_alike
        if bad_lines == 0:
            first_reason = reason
        elif reason != first_reason:
            all_alike = False
        bad_lines += 1
        if len(errors) < KEPT_BAD_LINES:
            errors.append((number, reason))

    # A file saved by some Windows editors starts with a UTF-8 byte-order mark.
    for mark in ("\ufeff", "\xef\xbb\xbf"):
        if text.startswith(mark):
            text = text[len(mark):]
    lines = _lines(text)
    seen_data = False
    seen_on = {}
    for number, line in enumerate(lines, start=1):
        if "\0" in line:
            raise ReadingsError(name, [(0, f"the file has NUL bytes (the first on line {number}): "
                                           "it is not a text file; save the readings as text")])
        if len(line) > MAX_LINE_BYTES:
            fail(number, f"the line is longer than {MAX_LINE_BYTES} characters")
            continue
        line = _trim(line)
        if not line:
            continue
        if line.startswith("#"):
            word, rest = _first_word(_trim(line[1:]))
            truth = word == "truth"
            if truth:
                word, rest = _first_word(rest)
            # Free text such as "# probe cleaned before use" stays a comment.
            if word not in ("probe", "sphere") or not rest or rest[0] not in "0123456789-+.":
                continue
            what = ("truth " if truth else "") + word
            ball, reason = _ball(rest, what)
            if reason is not None:
                fail(number, reason)
            elif what in seen_on:
                fail(number, f"{what} values given twice (first on line {seen_on[what]})")
            else:
                seen_on[what] = number
                setattr(result, what.replace(" ", "_"), ball)
            continue
        fields = _split(line)
        if not seen_data:
            seen_data = True
            if all(f and _number(f)[0] == "nan" for f in fields):
                result.column_names = fields
                continue
        if len(fields) != 6:
            fail(number, f"expected 6 fields (X, Y, Z and three angles), found {len(fields)}")
            continue
        values = []
        for index, field in enumerate(fields):
            label = f"field {index + 1} ({_FIELD_NAMES[index]})"
            if not field:
                fail(number, f"{label} is empty")
                break
            status, value = _number(field)
            if status != "ok":
                kind = "not a number" if status == "nan" else "not finite"
                fail(number, f"{label} is {kind}: {_quoted(field)}")
                break
            values.append(value)
        else:
            result.append(tuple(values))
            result.line_numbers.append(number)
    if bad_lines:
        if not result and bad_lines >= 2 and all_alike and ";" in text:
            errors, bad_lines = _hint_at_the_separator(errors, bad_lines)
        raise ReadingsError(name, errors, bad_lines)
    return result


def _too_large(size):
    return (f"the file is {size}; a readings file may be at most "
            f"{MAX_FILE_BYTES // (1024 * 1024)} MiB ({MAX_FILE_BYTES} bytes)")


def _hint_at_the_separator(errors, bad_lines):
    """Every reading line with the same wrong number of fields, in a file with
    semicolons: one message saying so, as the verrin command gives it."""
    first = errors[0][1]
    if not first.startswith("expected 6 fields"):
        return errors, bad_lines
    count = first.rsplit(" ", 1)[1]
    return [(errors[0][0], f"all {bad_lines} reading lines have {count} "
             f"field{'' if count == '1' else 's'}: fields separated by ';'? use commas or blanks")], 1


def read_readings(path):
    """Reads a readings file; raises ReadingsError when it cannot be read or
    has bad lines."""
    name = os.fspath(path)
    if os.path.isdir(name):
        raise ReadingsError(name, [(0, "is a folder, not a readings file")])
    try:
        with open(name, "rb") as file:
            # A regular file's size is known before it is read; a pipe or a
            # device is held to the same bound as it is read.
            size = os.fstat(file.fileno()).st_size
            if os.path.isfile(name) and size > MAX_FILE_BYTES:
                raise ReadingsError(name, [(0, _too_large(f"{size} bytes"))])
            data = file.read(MAX_FILE_BYTES + 1)
    except OSError:
        raise ReadingsError(name, [(0, "cannot open the file")]) from None
    if len(data) > MAX_FILE_BYTES:
        # What the command would have found in the part it reads comes first.
        text = data[:MAX_FILE_BYTES].decode("latin-1")
        nul = text.find("\0")
        if not _looks_like_utf16(text[:256]) and nul >= 0:
            line = sum(1 for _ in _lines(text[:nul])) + (text[:nul].endswith(("\r", "\n")) or nul == 0)
            raise ReadingsError(name, [(0, f"the file has NUL bytes (the first on line {line}): "
                                           "it is not a text file; save the readings as text")])
        if _looks_like_utf16(text[:256]):
            raise ReadingsError(name, [(0, UTF16_REASON)])
        raise ReadingsError(name, [(0, _too_large(f"larger than {MAX_FILE_BYTES} bytes"))])
    # Byte for byte: the numbers are ASCII, anything else only shows in messages.
    return parse_readings(data.decode("latin-1"), path=name)
