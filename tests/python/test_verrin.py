"""The Python module against the verrin command: the same readings, the same
refusals, the same results to the last bit.

Run by CTest with VERRIN_LIBRARY (the built library), VERRIN_COMMAND (the
built verrin command) and VERRIN_SOURCE_DIR set, and the module's folder on
PYTHONPATH.
"""

import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import time

import pytest

import verrin

SOURCE = os.environ["VERRIN_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "package"))
from readme_blocks import readme_block, run_block  # noqa: E402
COMMAND = os.environ["VERRIN_COMMAND"]
LIBRARY = os.environ["VERRIN_LIBRARY"]
SAMPLE = "examples/sample-readings.csv"  # relative, as the JSON's "file" shows it


def run_command(*args, cwd=SOURCE):
    return subprocess.run([COMMAND, *args], cwd=cwd, capture_output=True, text=True, timeout=120)


def command_json(*args, cwd=SOURCE):
    done = run_command("calibrate", *args, "--json", cwd=cwd)
    assert done.returncode in (0, 1), done.stderr
    return json.loads(done.stdout), done.returncode


def bits(value):
    """Doubles compared by their bits, so that -0.0 differs from 0.0."""
    if isinstance(value, float):
        return struct.pack("<d", value).hex()
    if isinstance(value, dict):
        return {k: bits(v) for k, v in value.items()}
    if isinstance(value, list):
        return [bits(v) for v in value]
    return value


def without_time(report):
    """The report without its time, the one value two runs differ in, and
    without the words the command gives each of the check's reasons (the
    module gives their codes)."""
    report = dict(report)
    del report["seconds"]
    if "check" in report:
        report["check"] = {k: v for k, v in report["check"].items() if k != "reasonDetails"}
    return report


@pytest.fixture(autouse=True)
def in_source_dir(monkeypatch):
    monkeypatch.chdir(SOURCE)


# (options of verrin calibrate, the same as keyword arguments of calibrate)
SAMPLE_RUNS = [
    (["--target", "0.05"], {"target": 0.05}),
    (["--target", "0.05", "--form", "list"], {"target": 0.05, "form": "list"}),
    ([], {}),  # the default target, missed: the exit code 1 case
    (["--probe", "0.5,-0.5,149,1.5", "--sphere", "301,199,-101,6.35", "--target", "0.03"],
     {"probe": (0.5, -0.5, 149, 1.5), "sphere": (301, 199, -101, 6.35), "target": 0.03}),
    (["--probe", "1,1,151,2", "--form", "list", "--target", "0.1"],
     {"probe": "1,1,151,2", "form": "list", "target": 0.1}),
    # A radius alone keeps the file's starting offset.
    (["--probe", "1.25", "--target", "0.05"], {"probe": 1.25, "target": 0.05}),
    (["--sphere", "6.5", "--target", "0.05"], {"sphere": "6.5", "target": 0.05}),
]


@pytest.mark.parametrize("options,kwargs", SAMPLE_RUNS, ids=lambda v: repr(v))
def test_sample_gives_what_the_command_gives(options, kwargs):
    expected, code = command_json(SAMPLE, *options)
    result = verrin.calibrate(SAMPLE, **kwargs)
    # The check's verdict, reasons, standard errors and uncertainty included.
    assert bits(without_time(result.as_dict())) == bits(without_time(expected))
    assert "check" in expected and result.accepted == expected["accepted"]
    assert result.accepted == (code == 0)
    assert result.probe_fit.two_sigma > 0.0


def headerless_sample(tmp_path):
    """The sample without its '# probe' and '# sphere' lines."""
    text = open(os.path.join(SOURCE, SAMPLE)).read()
    kept = [line for line in text.splitlines(True)
            if not line.startswith(("# probe", "# sphere"))]
    assert len(kept) < len(text.splitlines())
    path = tmp_path / "headerless.csv"
    path.write_text("".join(kept))
    return str(path)


@pytest.mark.parametrize("probe, sphere", [(1.5, 6.35), ("1.5", "6.35"), (1.5, "0,0,0,6.35")])
def test_radius_only_start_as_the_command(tmp_path, probe, sphere):
    # Without starting centres the check's joint solve gives them, as for
    # verrin calibrate --probe R --sphere R.
    path = headerless_sample(tmp_path)
    expected, _ = command_json(path, "--probe", str(probe), "--sphere", str(sphere),
                               "--target", "0.05")
    result = verrin.calibrate(path, probe=probe, sphere=sphere, target=0.05)
    assert bits(without_time(result.as_dict())) == bits(without_time(expected))
    assert result.start_from_check
    assert result.accepted


def test_radius_only_start_of_an_array():
    readings = verrin.read_readings(SAMPLE)
    by_file = verrin.calibrate(SAMPLE, probe=readings.probe.r, sphere=readings.sphere.r,
                               target=0.05)
    in_memory = verrin.calibrate(readings.array, probe=readings.probe.r,
                                 sphere=readings.sphere.r, target=0.05)
    assert in_memory.start_from_check and not by_file.start_from_check
    assert tuple(in_memory.start_probe)[3] == readings.probe.r
    assert in_memory.accepted


def test_too_few_readings_are_not_accepted():
    # Six readings meet any target: the check is what refuses them.
    rows = [(300 + i, 200 - i, -100 + i, 10 * i, 90, 5 * i) for i in range(6)]
    result = verrin.calibrate(rows, probe=(0, 0, 150, 1.5), sphere=(300, 200, -100, 6.35),
                              target=0.05)
    assert result.verdict == "poor" and not result.accepted
    assert "too-few-readings" in result.reasons
    assert result.as_dict()["accepted"] is False


def test_readings_in_memory_give_the_same_fit():
    readings = verrin.read_readings(SAMPLE)
    expected, _ = command_json(SAMPLE, "--target", "0.05")
    result = verrin.calibrate(list(readings), probe=readings.probe, sphere=readings.sphere,
                              target=0.05)
    for key in ("probe", "sphere", "probeFit", "sphereFit"):
        assert bits(result.as_dict()[key]) == bits(expected[key])
    assert result.file is None and result.truth_probe is None


def test_more_readings_than_the_library_uses(tmp_path):
    path = str(tmp_path / "many.csv")
    done = run_command("simulate", "--count", "520", "--seed", "3", "-o", path)
    assert done.returncode == 0, done.stderr
    expected, _ = command_json(path, "--target", "0.05")
    result = verrin.calibrate(path, target=0.05)
    assert result.readings_in_file == 520 and result.readings_used == 500
    assert len(result.warnings) == 1
    assert bits(without_time(result.as_dict())) == bits(without_time(expected))


def test_logs_are_written_like_the_commands(tmp_path):
    command_logs = [tmp_path / "command-probe.log", tmp_path / "command-sphere.log"]
    module_logs = [tmp_path / "module-probe.log", tmp_path / "module-sphere.log"]
    command_json(SAMPLE, "--target", "0.05", "--probe-log", str(command_logs[0]),
                 "--sphere-log", str(command_logs[1]))
    verrin.calibrate(SAMPLE, target=0.05, probe_log=str(module_logs[0]),
                     sphere_log=str(module_logs[1]))
    for ours, theirs in zip(module_logs, command_logs):
        assert ours.read_bytes() == theirs.read_bytes()
    # Switched off again by the next call without them.
    for log in module_logs:
        log.unlink()
    verrin.calibrate(SAMPLE, target=0.05)
    assert not any(log.exists() for log in module_logs)


def test_ctrl_c_stops_at_the_end_of_the_pass(tmp_path):
    # One bad touch makes the sample slow to converge on a loose target.
    text = open(os.path.join(SOURCE, SAMPLE)).read()
    assert ",50.451248," in text
    slow = tmp_path / "slow.csv"
    slow.write_text(text.replace(",50.451248,", ",0,", 1))
    log = tmp_path / "probe.log"
    code = ("import json, verrin\n"
            f"r = verrin.calibrate({str(slow)!r}, target=0.5, probe_log={str(log)!r})\n"
            "print(json.dumps(r.as_dict()))\n")
    env = dict(os.environ, VERRIN_LIBRARY=LIBRARY)
    child = subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    # The log appears with the first solver pass: the calibration is running.
    while child.poll() is None and not log.exists():
        time.sleep(0.001)
    assert child.poll() is None, "the calibration ended before it could be interrupted"
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=120)
    assert child.returncode == 0, err
    report = json.loads(out)
    assert report["aborted"] is True and report["targetMet"] is False
    assert all(math.isfinite(report["probe"][axis]) for axis in "xyz")
    assert report["probeFit"]["twoSigma"] != -1.0


GOOD_FILES = [
    # (text, readings, probe, sphere)
    ("# probe 0 0 150 1.5\n# sphere 1,2,3,4\n1,2,3,4,5,6\n",
     [(1, 2, 3, 4, 5, 6)], (0, 0, 150, 1.5), (1, 2, 3, 4)),
    ("x y z a b c\n  1 2\t3 4 5 6  \r\n\n+1.5 -2e1 .5 5. 1e-400 0\n",
     [(1, 2, 3, 4, 5, 6), (1.5, -20, 0.5, 5, 0, 0)], None, None),
    ("# probe cleaned before use\n# truth probe 0 0 150 1.5\n#sphere 9 9 9 1\n1,2,3,4,5,6\n",
     [(1, 2, 3, 4, 5, 6)], None, (9, 9, 9, 1)),
]


@pytest.mark.parametrize("text,rows,probe,sphere", GOOD_FILES)
def test_read_readings(tmp_path, text, rows, probe, sphere):
    path = tmp_path / "good.csv"
    path.write_text(text)
    readings = verrin.read_readings(path)
    assert [tuple(r) for r in readings] == [tuple(float(v) for v in r) for r in rows]
    assert readings.probe == (tuple(float(v) for v in probe) if probe else None)
    assert readings.sphere == (tuple(float(v) for v in sphere) if sphere else None)


GOOD_ROWS = "".join(f"{300 + i},{200 - i},{-100 + i / 2},{i},{90 + i},{i * 3}\n" for i in range(6))
BAD_FILES = [
    "1,2,3,4,5\n",
    "1,2,3,4,5,6,7\n",
    "1,,3,4,5,6\n",
    "1,2,x,4,5,6\n",
    "1,2,3,inf,5,6\n",
    "1,2,3,4,5,nan\n",
    "1,2,3,4,5,1e999\n",
    "+-1,2,3,4,5,6\n",
    "0x10,2,3,4,5,6\n",
    "1,2,3,4,5,6abcdefghijklmnopqrstuvwxyz0123456789\n",
    "# probe 0 0 150\n",
    "# probe 0 0 150 0\n",
    "# sphere 0 0 x 1\n",
    "# truth sphere 0 0 0 -1\n",
    "# probe 0 0 150 1.5\n# probe 0 0 150 1.5\n",
    "1;2;3;4;5;6\n",
    "1,2,3,4,5,\x1b[31m\n",  # an escape sequence, shown as the command shows it
    "1,2,3,4,5,\u00e9t\u00e9\n",
]


@pytest.mark.parametrize("bad", BAD_FILES)
def test_bad_lines_are_reported_like_the_command(tmp_path, bad):
    # The bad line among good ones: after the first reading.
    header = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n"
    path = tmp_path / "bad.csv"
    path.write_text(header + GOOD_ROWS.replace("\n", "\n" + bad, 1))
    with pytest.raises(verrin.ReadingsError) as caught:
        verrin.read_readings(path)
    done = run_command("calibrate", str(path))
    assert done.returncode == 2
    # The command prints the file's bad lines, then one line of its own.
    command_lines = done.stderr.splitlines()
    assert str(caught.value).splitlines() == command_lines[:-1], command_lines
    assert caught.value.bad_line_count == len(caught.value.errors) == bad.count("\n")


@pytest.mark.parametrize("text", [
    "x;y;z;a;b;c\n1;2;3;4;5;6\n7;8;9;10;11;12\n",  # semicolons throughout: one hint
    "\ufeff# probe 0 0 150 -1\n",  # a byte-order mark, then a bad radius
])
def test_whole_file_messages_like_the_command(tmp_path, text):
    path = tmp_path / "whole.csv"
    path.write_bytes(text.encode("utf-8"))
    with pytest.raises(verrin.ReadingsError) as caught:
        verrin.read_readings(path)
    done = run_command("calibrate", str(path))
    assert done.returncode == 2
    assert str(caught.value).splitlines() == done.stderr.splitlines()[:-1], done.stderr


def _utf16(text, codec, mark):
    return (b"\xff\xfe" if codec == "utf-16-le" else b"\xfe\xff") * mark + text.encode(codec)


_TWO = "# probe 0 0 150 1.5\n1,2,3,10,20,30\n4,5,6,40,50,60\n"
_NUL_REASON = ("the file has NUL bytes (the first on line 3): it is not a text file; "
               "save the readings as text")


@pytest.mark.parametrize("data, expected", [
    # (the file's bytes, the lines Python and the command both report after "path")
    (_utf16(_TWO, "utf-16-le", True), [": the file is UTF-16; save it as UTF-8"]),
    (_utf16(_TWO, "utf-16-be", True), [": the file is UTF-16; save it as UTF-8"]),
    (_utf16(_TWO, "utf-16-le", False), [": the file is UTF-16; save it as UTF-8"]),
    (_utf16(_TWO, "utf-16-be", False), [": the file is UTF-16; save it as UTF-8"]),
    (b"# probe 0 0 150 1.5\n1,2,3,10,20,30\n4,\0,6\n", [": " + _NUL_REASON]),
    (b"1,2\n" * 1000, [f":{n}: expected 6 fields (X, Y, Z and three angles), found 2"
                        for n in range(1, 21)] + [": ... and 980 more bad lines"]),
    (b"1,2,3,4,5,6\n" + b"7" * 4097 + b"\n", [":2: the line is longer than 4096 characters"]),
], ids=["utf-16 le mark", "utf-16 be mark", "utf-16 le", "utf-16 be", "nul", "many bad lines",
        "long line"])
def test_file_shapes_and_bounds_like_the_command(tmp_path, data, expected):
    path = tmp_path / "shaped.csv"
    path.write_bytes(data)
    with pytest.raises(verrin.ReadingsError) as caught:
        verrin.read_readings(path)
    assert str(caught.value).splitlines() == [f"{path}{line}" for line in expected]
    done = run_command("calibrate", str(path))
    assert done.returncode == 2
    assert done.stderr.splitlines()[:-1] == [f"{path}{line}" for line in expected]


def test_lone_carriage_returns_end_lines(tmp_path):
    path = tmp_path / "cr.csv"
    path.write_bytes(_TWO.replace("\n", "\r").encode())
    readings = verrin.read_readings(path)
    assert [tuple(r) for r in readings] == [(1, 2, 3, 10, 20, 30), (4, 5, 6, 40, 50, 60)]
    assert readings.line_numbers == [2, 3] and readings.probe.r == 1.5


@pytest.mark.parametrize("name, message", [
    ("sparse", "the file is 1073741824 bytes; a readings file may be at most 8 MiB (8388608 bytes)"),
    ("/dev/zero", "the file has NUL bytes (the first on line 1): it is not a text file; save "
                  "the readings as text"),
])
def test_files_past_the_size_bound_are_refused(tmp_path, name, message):
    path = name
    if name == "sparse":
        path = tmp_path / "sparse.csv"
        with open(path, "wb") as file:
            file.truncate(1 << 30)  # nothing written
    with pytest.raises(verrin.ReadingsError) as caught:
        verrin.read_readings(path)
    assert caught.value.errors == [(0, message)]


def test_folder_is_not_a_readings_file(tmp_path):
    with pytest.raises(verrin.ReadingsError) as caught:
        verrin.read_readings(tmp_path)
    assert caught.value.errors == [(0, "is a folder, not a readings file")]


@pytest.mark.parametrize("call", [verrin.read_readings, verrin.calibrate])
def test_missing_file_is_file_not_found(call):
    with pytest.raises(FileNotFoundError) as caught:
        call("no/such/file.csv")
    assert caught.value.filename == "no/such/file.csv"
    assert "cannot open the file" in str(caught.value)
    # The command's words for it.
    done = run_command("calibrate", "no/such/file.csv")
    assert done.returncode == 2 and "no/such/file.csv: cannot open the file" in done.stderr


def test_parse_readings_reads_text_as_a_file(tmp_path):
    text = "# probe 0 0 150 1.5\r\n1,2,3,10,20,30\r\n\n4 5 6 40 50 60\n"
    path = tmp_path / "same.csv"
    path.write_text(text, newline="")
    parsed = verrin.parse_readings(text)
    read = verrin.read_readings(path)
    assert parsed.array.tobytes() == read.array.tobytes()
    assert parsed.line_numbers == read.line_numbers == [2, 4]
    assert parsed.probe == read.probe
    with pytest.raises(verrin.ReadingsError) as caught:
        verrin.parse_readings("1,2,3\n", path="pasted")
    assert str(caught.value) == "pasted:1: expected 6 fields (X, Y, Z and three angles), found 3"


REFUSALS = [
    # (arguments, keyword arguments, part of the message)
    ([[(1, 2, 3, 4, 5, 6)] * 4], {"probe": (0, 0, 150, 1.5), "sphere": (0, 0, 0, 6)},
     "at least 5"),
    ([[(1, 2, 3, 4, 5, 6)] * 6], {"sphere": (0, 0, 0, 6)}, "no starting probe"),
    ([[(1, 2, 3, 4, 5, 6)] * 6], {"probe": (0, 0, 150, 1.5)}, "no starting sphere"),
    ([SAMPLE], {"target": 0}, "target must be a positive"),
    ([SAMPLE], {"target": float("nan")}, "target must be a positive"),
    ([SAMPLE], {"form": "tree"}, "form must be"),
    ([SAMPLE], {"probe": (0, 0, 150, 0)}, "radius R must be positive"),
    ([SAMPLE], {"sphere": "1,2,3"}, "expected X, Y, Z and R"),
    ([[(1, 2, 3)] * 6], {"probe": (0, 0, 150, 1.5), "sphere": (0, 0, 0, 6)}, "six values"),
    ([SAMPLE], {"probe": (0, 0, 150)}, "radius r alone"),
    ([SAMPLE], {"probe": -1.5}, "radius R must be a positive"),
    ([SAMPLE], {"probe": "x"}, "radius R must be a positive"),
    ([SAMPLE], {"probe": (0, float("nan"), 150, 1.5)}, "finite"),
    ([SAMPLE], {"sphere": (3e5, 0, 0, 6.35)}, "within"),
]


@pytest.mark.parametrize("args,kwargs,message", REFUSALS)
def test_refusals(args, kwargs, message):
    with pytest.raises(ValueError, match=message):
        verrin.calibrate(*args, **kwargs)


# Names the library would cut short, so that its log lands elsewhere. The
# longest name it keeps whole still calibrates.
LOG_NAMES = [
    ("a" * 256, "256 bytes long"),
    ("\u00e9" * 128, "256 bytes long"),  # 128 characters, 256 bytes encoded
    ("probe.log\0.txt", "NUL"),
    (b"probe.log\0", "NUL"),
]


@pytest.mark.parametrize("name,message", LOG_NAMES)
@pytest.mark.parametrize("which", ["probe_log", "sphere_log"])
def test_log_names_the_library_would_cut_are_refused(tmp_path, monkeypatch, which, name,
                                                     message):
    sample = os.path.join(SOURCE, SAMPLE)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match=f"{which}: .*{message}"):
        verrin.calibrate(sample, target=0.05, **{which: name})
    assert os.listdir(tmp_path) == []


def test_log_name_of_255_bytes_is_written(tmp_path, monkeypatch):
    sample = os.path.join(SOURCE, SAMPLE)
    monkeypatch.chdir(tmp_path)
    name = "p" * 251 + ".log"
    verrin.calibrate(sample, target=0.05, probe_log=name)
    assert os.listdir(tmp_path) == [name]


def python_in(env_changes, cwd, code):
    env = {k: v for k, v in os.environ.items() if k not in ("VERRIN_LIBRARY", "LD_LIBRARY_PATH")}
    env.update(env_changes)
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=60)


LOOKUP_CODE = ("import verrin\n"
               "r = verrin.calibrate('" + os.path.join(SOURCE, SAMPLE) + "', target=0.05)\n"
               "print(verrin.library_path(), r.probe_fit.two_sigma)\n")


def test_library_named_by_the_environment_comes_first(tmp_path):
    package = tmp_path / "verrin"
    shutil.copytree(os.path.join(SOURCE, "python", "verrin"), package)
    shutil.copy(LIBRARY, package / "libverrin.so.1")
    done = python_in({"VERRIN_LIBRARY": LIBRARY}, tmp_path, LOOKUP_CODE)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[0] == LIBRARY
    done = python_in({"VERRIN_LIBRARY": str(tmp_path / "nothing.so")}, tmp_path, LOOKUP_CODE)
    assert done.returncode != 0 and "nothing.so (VERRIN_LIBRARY)" in done.stderr


def test_library_next_to_the_module(tmp_path):
    package = tmp_path / "verrin"
    shutil.copytree(os.path.join(SOURCE, "python", "verrin"), package)
    shutil.copy(LIBRARY, package / "libverrin.so.1")
    done = python_in({}, tmp_path, LOOKUP_CODE)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[0] == str(package / "libverrin.so.1")


def test_library_on_the_system_path(tmp_path):
    shutil.copytree(os.path.join(SOURCE, "python", "verrin"), tmp_path / "verrin")
    done = python_in({"LD_LIBRARY_PATH": os.path.dirname(LIBRARY)}, tmp_path, LOOKUP_CODE)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[0] == "libverrin.so.1"
    expected, _ = command_json(SAMPLE, "--target", "0.05")
    assert float(done.stdout.split()[1]) == expected["probeFit"]["twoSigma"]


def test_pip_installs_it_offline(tmp_path):
    # The commands of docs/python.md, in a copy: the build writes into the source folder.
    shutil.copytree(os.path.join(SOURCE, "python"), tmp_path / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    # "python3" is the Python running the tests (Debian's, with its setuptools).
    env["PATH"] = os.path.dirname(sys.executable) + os.pathsep + env["PATH"]
    run_block(readme_block(SOURCE, "docs/python.md", "tests/python/test_verrin.py"), tmp_path, env)
    env["VERRIN_LIBRARY"] = LIBRARY
    done = subprocess.run([str(tmp_path / "venv/bin/python"), "-c",
                           "import verrin; print(verrin.__file__)\n" + LOOKUP_CODE],
                          cwd="/", env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(str(tmp_path / "venv"))


ANALYSIS_CODE = ("import verrin\n"
                 "verrin.read_readings('" + os.path.join(SOURCE, SAMPLE) + "')\n"
                 "print(verrin.analysis_library_path())\n")


def test_analysis_library_lookup(tmp_path):
    shutil.copytree(os.path.join(SOURCE, "python", "verrin"), tmp_path / "verrin")
    analysis = os.environ["VERRIN_ANALYSIS_LIBRARY"]
    done = python_in({"VERRIN_ANALYSIS_LIBRARY": analysis}, tmp_path, ANALYSIS_CODE)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [analysis]
    # Without a name of its own: in the folder of the calibration library named.
    beside = tmp_path / "lib"
    beside.mkdir()
    shutil.copy(analysis, beside / os.path.basename(analysis))
    env = {k: v for k, v in os.environ.items() if k != "VERRIN_ANALYSIS_LIBRARY"}
    done = subprocess.run([sys.executable, "-c", ANALYSIS_CODE], cwd=tmp_path, capture_output=True,
                          text=True, timeout=60,
                          env=dict(env, VERRIN_LIBRARY=str(beside / "libverrin.so.1")))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(beside / os.path.basename(analysis))]
    done = python_in({"VERRIN_ANALYSIS_LIBRARY": str(tmp_path / "none.so")}, tmp_path,
                     ANALYSIS_CODE)
    assert done.returncode != 0 and "none.so (VERRIN_ANALYSIS_LIBRARY)" in done.stderr
