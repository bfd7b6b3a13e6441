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

    def __init__(self, path, errors):
        self.path = path
        self.errors = list(errors)
        lines = [
            f"{path}: {reason}" if line == 0 else f"{path}:{line}: {reason}"
            for line, reason in self.errors
        ]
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


def parse_readings(text, path=None):
    """Reads the readings of a file's text; raises ReadingsError on bad lines."""
    result = Readings(path=path)
    errors = []
    # A file saved by some Windows editors starts with a UTF-8 byte-order mark.
    for mark in ("\ufeff", "\xef\xbb\xbf"):
        if text.startswith(mark):
            text = text[len(mark):]
    seen_data = False
    seen_on = {}
    for number, line in enumerate(text.split("\n"), start=1):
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
                errors.append((number, reason))
            elif what in seen_on:
                errors.append((number, f"{what} values given twice (first on line {seen_on[what]})"))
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
            errors.append(
                (number, f"expected 6 fields (X, Y, Z and three angles), found {len(fields)}")
            )
            continue
        values = []
        for index, field in enumerate(fields):
            name = f"field {index + 1} ({_FIELD_NAMES[index]})"
            if not field:
                errors.append((number, f"{name} is empty"))
                break
            status, value = _number(field)
            if status != "ok":
                kind = "not a number" if status == "nan" else "not finite"
                errors.append((number, f"{name} is {kind}: {_quoted(field)}"))
                break
            values.append(value)
        else:
            result.append(tuple(values))
            result.line_numbers.append(number)
    errors = _hint_at_the_separator(errors, len(result), text)
    if errors:
        raise ReadingsError(path if path is not None else "<readings>", errors)
    return result


def _hint_at_the_separator(errors, readings, text):
    """Every reading line with the same wrong number of fields, in a file with
    semicolons: one message saying so, as the verrin command gives it."""
    if readings or len(errors) < 2 or ";" not in text:
        return errors
    first = errors[0][1]
    if not first.startswith("expected 6 fields") or any(e[1] != first for e in errors):
        return errors
    count = first.rsplit(" ", 1)[1]
    return [(errors[0][0], f"all {len(errors)} reading lines have {count} "
             f"field{'' if count == '1' else 's'}: fields separated by ';'? use commas or blanks")]


def read_readings(path):
    """Reads a readings file; raises ReadingsError when it cannot be read or
    has bad lines."""
    name = os.fspath(path)
    if os.path.isdir(name):
        raise ReadingsError(name, [(0, "is a folder, not a readings file")])
    try:
        with open(name, "rb") as file:
            data = file.read()
    except OSError:
        raise ReadingsError(name, [(0, "cannot open the file")]) from None
    # Byte for byte: the numbers are ASCII, anything else only shows in messages.
    return parse_readings(data.decode("latin-1"), path=name)
