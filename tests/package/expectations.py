"""What the installed tree and the packages must hold, and what the example
hosts must print, shared by the packaging tests."""

import fnmatch
import json
import os
import re
import struct
import subprocess

# The public headers, as installed under include/verrin.
HEADERS = ["verrin.h", "verrin_exports.h", "verrin_resources.h", "verrin_analysis.h",
           "verrin_check.h"]
# The CMake package; the targets file per build type is a pattern.
CMAKE_PACKAGE = ["VerrinConfig.cmake", "VerrinConfigVersion.cmake", "VerrinTargets.cmake",
                 "VerrinTargets-*.cmake", "VerrinAnalysisTargets.cmake",
                 "VerrinAnalysisTargets-*.cmake"]


def _exports(source_dir):
    with open(os.path.join(source_dir, "include", "verrin", "verrin_exports.h")) as f:
        return re.findall(r"X\((\d+), (\w+),", f.read())


def export_names(source_dir):
    """The sixteen exports, in ordinal order, from the one list of them."""
    names = ["Kova" + stem for ordinal, stem in _exports(source_dir) if ordinal != "0"]
    assert len(names) == 16, names
    return names


def analysis_export_names(source_dir):
    """The functions verrin_analysis.h and verrin_check.h declare, sorted."""
    names = []
    for header, macro in (("verrin_analysis.h", "VERRIN_ANALYSIS"), ("verrin_check.h",
                                                                     "VERRIN_CHECK")):
        with open(os.path.join(source_dir, "include", "verrin", header)) as f:
            names += re.findall(rf"^{macro}_API\s[^(]*?\b(Verrin\w+)\s*\(", f.read(),
                                re.MULTILINE)
    assert names, "no functions found in the analysis headers"
    return sorted(names)


def event_export_names(source_dir):
    """The Linux library's event functions (ordinal 0 in the list)."""
    return ["Kova" + stem for ordinal, stem in _exports(source_dir) if ordinal == "0"]


def analysis_version(source_dir):
    """(major, minor) of the analysis library's interface, from its header."""
    with open(os.path.join(source_dir, "include", "verrin", "verrin_analysis.h")) as f:
        text = f.read()
    return tuple(int(re.search(rf"#define VERRIN_ANALYSIS_VERSION_{part} (\d+)", text).group(1))
                 for part in ("MAJOR", "MINOR"))


def analysis_library_files(source_dir, libdir="lib"):
    """{path: link target or None} of libverrin_analysis.so and its links."""
    major, minor = analysis_version(source_dir)
    return {
        f"{libdir}/libverrin_analysis.so": f"libverrin_analysis.so.{major}",
        f"{libdir}/libverrin_analysis.so.{major}": f"libverrin_analysis.so.{major}.{minor}.0",
        f"{libdir}/libverrin_analysis.so.{major}.{minor}.0": None,
    }


def example_files(source_dir):
    return sorted(os.listdir(os.path.join(source_dir, "examples")))


def doc_pages(source_dir):
    """The pages of docs/ that ship beside the README (its links lead there)."""
    return sorted(os.listdir(os.path.join(source_dir, "docs")))


def linux_tree(source_dir, libdir="lib"):
    """{path: link target or None} of `cmake --install` on Linux."""
    tree = {
        "bin/verrin": None,
        f"{libdir}/libverrin.so": "libverrin.so.1",
        f"{libdir}/libverrin.so.1": "libverrin.so.1.0.0",
        f"{libdir}/libverrin.so.1.0.0": None,
        f"{libdir}/pkgconfig/verrin.pc": None,
        f"{libdir}/pkgconfig/verrin_analysis.pc": None,
        "share/doc/verrin/README.md": None,
    }
    tree.update(analysis_library_files(source_dir, libdir))
    tree.update({f"include/verrin/{h}": None for h in HEADERS})
    tree.update({f"{libdir}/cmake/Verrin/{c}": None for c in CMAKE_PACKAGE})
    tree.update({f"share/doc/verrin/examples/{e}": None for e in example_files(source_dir)})
    tree.update({f"share/doc/verrin/docs/{d}": None for d in doc_pages(source_dir)})
    return tree


def is_development_file(path, libdir="lib"):
    """Whether a path of linux_tree goes into verrin-dev rather than verrin:
    the headers, the CMake package, the .pc files and the .so links."""
    return (path.startswith(("include/", f"{libdir}/cmake/", f"{libdir}/pkgconfig/")) or
            (path.startswith(f"{libdir}/") and path.endswith(".so")))


def windows_tree(source_dir):
    """The files of the SDK zip, below its top folder."""
    files = ["bin/Verrin.dll", "bin/Verrin.dll.debug", "bin/verrin.exe", "bin/verrin-host.exe",
             "bin/VerrinAnalysis.dll", "lib/Verrin.def", "lib/libVerrin.dll.a", "lib/Verrin.lib",
             "lib/libVerrinAnalysis.dll.a", "lib/VerrinAnalysis.lib",
             "cmake/toolchain-mingw-i686.cmake", "README.md"]
    files += [f"include/verrin/{h}" for h in HEADERS]
    files += [f"lib/cmake/Verrin/{c}" for c in CMAKE_PACKAGE]
    files += [f"examples/{e}" for e in example_files(source_dir)]
    files += [f"docs/{d}" for d in doc_pages(source_dir)]
    return files


def match_tree(expected, actual):
    """Pairs each actual path with an expected one (patterns allowed); returns
    (missing, unexpected)."""
    unmatched = set(expected)
    unexpected = []
    for path in actual:
        hit = next((e for e in sorted(unmatched) if fnmatch.fnmatchcase(path, e)), None)
        if hit is None:
            unexpected.append(path)
        else:
            unmatched.discard(hit)
    return sorted(unmatched), sorted(unexpected)


def command_report(command, source_dir, runner=(), target="0.05"):
    """verrin calibrate --json of the sample, as parsed JSON."""
    done = subprocess.run([*runner, command, "calibrate", "examples/sample-readings.csv",
                           "--target", target, "--json"], cwd=source_dir, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def bits(value):
    """JSON values with every double as its bits, for comparisons to the last bit."""
    if isinstance(value, float):
        return struct.pack("<d", value).hex()
    if isinstance(value, dict):
        return {k: bits(v) for k, v in value.items() if k != "seconds"}
    if isinstance(value, list):
        return [bits(v) for v in value]
    return value


def minimal_host_output(report):
    """What examples/minimal_host prints for a calibration with this report."""
    p, s = report["probe"], report["sphere"]
    return (f"{report['readingsUsed']} readings\n"
            f"probe offset   {p['x']:.6f} {p['y']:.6f} {p['z']:.6f}\n"
            f"sphere centre  {s['x']:.6f} {s['y']:.6f} {s['z']:.6f}\n"
            f"probe two sigma {report['probeFit']['twoSigma']:.6f} (target 0.050)\n")


def dynamic_symbols(path):
    """The defined dynamic symbols of an ELF file."""
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True,
                         check=True).stdout
    return sorted(line.split()[-1] for line in out.splitlines() if line.strip())


def elf_sections(path):
    out = subprocess.run(["readelf", "-SW", path], capture_output=True, text=True,
                         check=True).stdout
    return re.findall(r"\]\s+(\.\S+)", out)


def soname(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                         check=True).stdout
    found = re.search(r"\(SONAME\)\s+Library soname: \[(.*)\]", out)
    return found.group(1) if found else None


def needed_libraries(path):
    """The libraries an ELF file names as NEEDED, in order."""
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                         check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", out)


# The Debian package that holds each system library the binaries may need.
DEBIAN_PACKAGE_OF = {"libc.so.6": "libc6", "libm.so.6": "libc6", "libstdc++.so.6": "libstdc++6",
                     "libgcc_s.so.1": "libgcc-s1"}


def loaded_library(program, env, name="libverrin.so.1"):
    """Where the dynamic loader finds the library NAME for program."""
    env = dict(env, LD_TRACE_LOADED_OBJECTS="1")
    out = subprocess.run([program], env=env, capture_output=True, text=True, check=True).stdout
    found = re.search(re.escape(name) + r" => (\S+)", out)
    return os.path.realpath(found.group(1)) if found else None


def checked_host_expected(report):
    """What examples/checked_host prints, as printed_values gives it, for a
    calibration with this report of verrin calibrate --json (its check)."""
    c = report["check"]
    return {
        "probe": [report["probe"][k] for k in "xyz"],
        "verdict": [c["verdict"]],
        "reasons": list(c["reasons"]),
        "rms": [c["rms"]],
        "probeExpandedUncertainty": [c["probeExpandedUncertainty"]],
        "distanceFromOptimum": [c["distanceFromOptimum"]["mm"]],
        "outliers": [float(len(c["outliers"]))],
    }


def printed_values(output):
    """{first word: [the line's other words, numbers as floats]} of what an
    example host printed, one line each."""
    def value(word):
        try:
            return float(word)
        except ValueError:
            return word
    lines = [line.split() for line in output.replace("\r\n", "\n").splitlines() if line.strip()]
    return {words[0]: [value(w) for w in words[1:]] for words in lines}


def runtime_host_expected(report):
    """What runtime_host or dlopen_host prints for this report, as
    printed_values gives it."""
    fits = {"probeFit": report["probeFit"], "sphereFit": report["sphereFit"]}
    return {
        "version": [100.0], "readings": [float(report["readingsUsed"])],
        "probe": [report["probe"][k] for k in "xyz"],
        "sphere": [report["sphere"][k] for k in "xyz"],
        **{name: [fit[k] for k in ("twoSigma", "minError", "maxError", "maxAdjust")]
           for name, fit in fits.items()},
    }
