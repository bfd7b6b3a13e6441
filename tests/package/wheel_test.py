#!/usr/bin/env python3
"""The Python wheel: the commands of docs/python.md that build it from a copy
of python/ (the build writes beside the sources) against the build tree's
libraries, install it into a fresh virtual environment and calibrate the
sample with it, with neither VERRIN_LIBRARY nor a library path set. Checks the
wheel's name and members, the bundled libraries (SONAME, run path $ORIGIN,
stripped), that the installed module loads its own library, and that its
result has the bits of the built verrin command's; then the wheel unpacked
into another folder, run from there.

    wheel_test.py SOURCE_DIR BUILD_DIR
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expectations as expect  # noqa: E402
from readme_blocks import readme_block, run_block  # noqa: E402

LIBRARIES = ("libverrin.so.1", "libverrin_analysis.so.1")

# The whole result and the analysis library's version, through the module as installed.
PROBE = """
import ctypes, json, os, sys, verrin
result = verrin.calibrate(sys.argv[1], target=0.05)
here = os.path.dirname(verrin.__file__)
analysis = ctypes.CDLL(os.path.join(here, "libverrin_analysis.so.1"))
print(json.dumps({"library": verrin.library_path(), "module": verrin.__file__,
                  "analysisLibrary": verrin.analysis_library_path(),
                  "result": result.as_dict(), "analysis": analysis.VerrinAnalysisVersion()}))
"""


def readelf_dynamic(path):
    return subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                          check=True).stdout


def python_block(source, document):
    """The first ```python fence of a page."""
    with open(os.path.join(source, document), encoding="utf-8") as f:
        text = f.read()
    start = text.index("```python\n") + len("```python\n")
    return text[start:text.index("\n```", start) + 1]


def main(source, build):
    failures = []

    def check(ok, message):
        if not ok:
            failures.append(message)

    report = expect.command_report(os.path.join(build, "bin", "verrin"), source)
    sample = os.path.join(source, "examples", "sample-readings.csv")
    major, minor = expect.analysis_version(source)
    with tempfile.TemporaryDirectory(prefix="verrin-wheel-") as tmp:
        shutil.copytree(os.path.join(source, "python"), os.path.join(tmp, "python"),
                        ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
        os.symlink(os.path.join(source, "examples"), os.path.join(tmp, "examples"))
        os.mkdir(os.path.join(tmp, "build"))
        os.symlink(build, os.path.join(tmp, "build", "native"))
        env = {k: v for k, v in os.environ.items()
               if k not in ("VERRIN_LIBRARY", "VERRIN_BUILD_DIR", "PYTHONPATH",
                            "LD_LIBRARY_PATH", "PYTHONHOME")}
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        lines = readme_block(source, "docs/python.md", "tests/package/wheel_test.py")
        outputs = run_block(lines, tmp, env)

        wheels = os.listdir(os.path.join(tmp, "dist"))
        check(len(wheels) == 1 and wheels[0].startswith("verrin-1.0.0-py3-none-linux_"),
              f"wheels made: {wheels}")
        wheel = os.path.join(tmp, "dist", wheels[0])
        with zipfile.ZipFile(wheel) as z:
            members = sorted(n for n in z.namelist() if not n.startswith("verrin-1.0.0.dist-info/"))
            wheel_info = z.read("verrin-1.0.0.dist-info/WHEEL").decode()
        # The package's files (its modules, py.typed) and the libraries.
        modules = sorted(f"verrin/{n}" for n in os.listdir(os.path.join(source, "python", "verrin"))
                         if n != "__pycache__" and not n.endswith(".pyc"))
        check(members == sorted(modules + [f"verrin/{n}" for n in LIBRARIES]),
              f"wheel members: {members}")
        check("Root-Is-Purelib: false" in wheel_info, f"WHEEL:\n{wheel_info}")

        # The documented lines' own output: the module's library is its own.
        venv = os.path.realpath(os.path.join(tmp, "fresh"))
        printed = [out.strip() for line, out in outputs if "library_path" in line]
        check(len(printed) == 1 and printed[0].startswith(venv + "/lib/") and
              printed[0].endswith("/site-packages/verrin/libverrin.so.1"),
              f"the installed module loads {printed}")

        unpacked = os.path.join(tmp, "unpacked")
        with zipfile.ZipFile(wheel) as z:
            z.extractall(unpacked)
        for name in LIBRARIES:
            path = os.path.join(unpacked, "verrin", name)
            if not os.path.isfile(path):
                check(False, f"no verrin/{name} in the wheel")
                continue
            os.chmod(path, 0o755)
            check(expect.soname(path) == name, f"{name}: SONAME {expect.soname(path)}")
            dynamic = readelf_dynamic(path)
            check("Library runpath: [$ORIGIN]" in dynamic, f"{name}: run path\n{dynamic}")
            debug = [s for s in expect.elf_sections(path) if s.startswith(".debug")]
            check(not debug, f"{name} is not stripped: {debug}")
        check(expect.dynamic_symbols(os.path.join(unpacked, "verrin", "libverrin_analysis.so.1"))
              == expect.analysis_export_names(source), "the bundled analysis library's exports")

        # The page's first Python example, as it stands, from the folder the
        # page's commands run in, with the module of the wheel.
        example = python_block(source, "docs/python.md")
        done = subprocess.run([os.path.join(venv, "bin", "python"), "-c", example], cwd=tmp,
                              env=env, capture_output=True, text=True, timeout=120)
        check(done.returncode == 0, f"the example of docs/python.md: exit {done.returncode}\n"
                                    f"{done.stderr}")
        # What it prints is the module's own test's business; here it must run.
        check(done.stdout.strip() != "", "the example of docs/python.md printed nothing")

        # The installed wheel, and the unpacked one on PYTHONPATH, each from
        # a folder of their own: the same bits as the command.
        elsewhere = os.path.join(tmp, "elsewhere")
        os.mkdir(elsewhere)
        for how, python, extra in (("installed", os.path.join(venv, "bin", "python"), {}),
                                   ("unpacked", sys.executable, {"PYTHONPATH": unpacked})):
            done = subprocess.run([python, "-c", PROBE, sample], cwd=elsewhere,
                                  env=dict(env, **extra), capture_output=True, text=True,
                                  timeout=120)
            check(done.returncode == 0, f"{how}: exit {done.returncode}\n{done.stderr}")
            if done.returncode != 0:
                continue
            got = json.loads(done.stdout)
            root = venv if how == "installed" else os.path.realpath(unpacked)
            check(os.path.realpath(got["library"]).startswith(root + "/"),
                  f"{how}: library {got['library']}")
            check(os.path.realpath(got["module"]).startswith(root + "/"),
                  f"{how}: module {got['module']}")
            check(os.path.realpath(got["analysisLibrary"]) ==
                  os.path.join(os.path.dirname(os.path.realpath(got["module"])),
                               "libverrin_analysis.so.1"),
                  f"{how}: analysis library {got['analysisLibrary']}")
            check(got["analysis"] == major * 100 + minor, f"{how}: analysis {got['analysis']}")
            for key in ("probe", "sphere", "probeFit", "sphereFit", "readingsUsed", "targetMet"):
                check(expect.bits(got["result"][key]) == expect.bits(report[key]),
                      f"{how}: {key} {got['result'][key]}, the command's {report[key]}")

    for failure in failures:
        print("FAIL:", failure)
    print("wheel:", "failed" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
