#!/usr/bin/env python3
"""cmake --install into a temporary prefix, then the commands of docs/c-api.md that
build the example hosts against it, with find_package(Verrin COMPONENTS analysis)
and with pkg-config, and run them: minimal_host (the calibration library),
checked_host (it and the analysis library) and dlopen_host (the library loaded
at run time). Checks the installed tree, the libraries' SONAMEs and exports,
the installed command and what the examples print, against the built verrin
command's report of the sample.

    install_test.py SOURCE_DIR BUILD_DIR
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expectations as expect  # noqa: E402
from readme_blocks import readme_block, run_block  # noqa: E402


def tree_of(prefix):
    found = {}
    for folder, dirs, files in os.walk(prefix):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, prefix)
            found[rel] = os.readlink(path) if os.path.islink(path) else None
    return found


def c_block(source, document, test_file):
    """The ```c fence after "<!-- TEST_FILE compiles this block -->"."""
    with open(os.path.join(source, document), encoding="utf-8") as f:
        text = f.read()
    marker = f"<!-- {test_file} compiles this block -->\n```c\n"
    start = text.index(marker) + len(marker)
    return text[start:text.index("\n```", start) + 1]


def library_path(prefix):
    return os.path.realpath(os.path.join(prefix, "lib", "libverrin.so.1.0.0"))


def main(source, build):
    failures = []

    def check(ok, message):
        if not ok:
            failures.append(message)

    report = expect.command_report(os.path.join(build, "bin", "verrin"), source)
    with tempfile.TemporaryDirectory(prefix="verrin-install-") as tmp:
        # The page's relative paths, in a folder of the test's own.
        os.symlink(os.path.join(source, "examples"), os.path.join(tmp, "examples"))
        os.mkdir(os.path.join(tmp, "build"))
        os.symlink(build, os.path.join(tmp, "build", "native"))
        prefix = os.path.join(tmp, "prefix")
        env = {k: v for k, v in os.environ.items()
               if k not in ("LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH")}
        env["PREFIX"] = prefix
        lines = readme_block(source, "docs/c-api.md", "tests/package/install_test.py")
        outputs = run_block(lines, tmp, env)

        runs = [out for line, out in outputs if "minimal_host examples/" in line]
        check(len(runs) == 2, f"expected two runs of minimal_host in docs/c-api.md, found {len(runs)}")
        for out in runs:
            check(out == expect.minimal_host_output(report),
                  f"minimal_host printed:\n{out}expected:\n{expect.minimal_host_output(report)}")
        # The analysis library's check of the calibration, to the last bit.
        runs = [out for line, out in outputs if "checked_host examples/" in line]
        check(len(runs) == 2, f"expected two runs of checked_host in docs/c-api.md, found {len(runs)}")
        for out in runs:
            got = expect.printed_values(out)
            check(expect.bits(got) == expect.bits(expect.checked_host_expected(report)),
                  f"checked_host printed:\n{out}expected:\n{expect.checked_host_expected(report)}")
        runs = [out for line, out in outputs if "dlopen_host examples/" in line]
        check(len(runs) == 1, f"expected one run of dlopen_host in docs/c-api.md, found {len(runs)}")
        for out in runs:
            got = expect.printed_values(out)
            check(expect.bits(got) == expect.bits(expect.runtime_host_expected(report)),
                  f"dlopen_host printed:\n{out}")
        # The page's C snippet, built and run as the line above it says.
        snippet = c_block(source, "docs/c-api.md", "tests/package/install_test.py")
        with open(os.path.join(tmp, "host.c"), "w") as f:
            f.write(snippet)
        pc_env = dict(env, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "verrin"], env=pc_env,
                               capture_output=True, text=True, check=True).stdout.split()
        built = subprocess.run(["cc", "-std=c99", "-Wall", "-Werror", "host.c", "-Iexamples",
                                *flags, "-o", "host"], cwd=tmp, capture_output=True, text=True)
        check(built.returncode == 0, f"the C snippet of docs/c-api.md:\n{built.stderr}")
        if built.returncode == 0:
            done = subprocess.run(["./host"], cwd=tmp, capture_output=True, text=True, timeout=60,
                                  env=dict(env, LD_LIBRARY_PATH=os.path.join(prefix, "lib")))
            p = report["probe"]
            wanted = (f"probe {p['x']:.6f} {p['y']:.6f} {p['z']:.6f}  "
                      f"2 sigma {report['probeFit']['twoSigma']:.6f}\n")
            check(done.returncode == 0 and done.stdout == wanted,
                  f"the C snippet: exit {done.returncode}, printed {done.stdout!r}, not {wanted!r}")

        # The CMake-built hosts: linked ones find the installed libraries by
        # their run path, the loading one links neither.
        examples = os.path.join(tmp, "build", "examples")
        analysis = os.path.join(prefix, "lib", "libverrin_analysis.so.1")
        for program, name, wanted in (
                ("checked_host", "libverrin.so.1", library_path(prefix)),
                ("checked_host", "libverrin_analysis.so.1", os.path.realpath(analysis)),
                ("dlopen_host", "libverrin.so.1", None),
                ("dlopen_host", "libverrin_analysis.so.1", None)):
            where = expect.loaded_library(os.path.join(examples, program), env, name)
            check(where == wanted, f"{program} loads {name} from {where}, not {wanted}")
        # A library or file the host cannot load is exit code 2, with the reason.
        for arguments, reason in ((["examples/sample-readings.csv", "0.05", "./no-such.so"],
                                   "cannot load ./no-such.so"),
                                  (["no-such.csv", "0.05", library_path(prefix)],
                                   "no-such.csv")):
            done = subprocess.run([os.path.join(examples, "dlopen_host"), *arguments], cwd=tmp,
                                  env=env, capture_output=True, text=True, timeout=120)
            check(done.returncode == 2 and reason in done.stderr,
                  f"dlopen_host {arguments}: exit {done.returncode}, {done.stderr!r}")

        # The tree, file by file, with its links.
        installed = tree_of(prefix)
        expected = expect.linux_tree(source)
        missing, unexpected = expect.match_tree(expected, sorted(installed))
        check(not missing and not unexpected,
              f"installed tree: missing {missing}, unexpected {unexpected}")
        for path, target in expected.items():
            if target is not None:
                check(installed.get(path) == target,
                      f"{path} links to {installed.get(path)}, not {target}")

        library = library_path(prefix)
        check(expect.soname(library) == "libverrin.so.1",
              f"SONAME {expect.soname(library)}, not libverrin.so.1")
        symbols = expect.dynamic_symbols(library)
        wanted = sorted(expect.export_names(source) + expect.event_export_names(source))
        check(symbols == wanted, f"exports of libverrin.so: {symbols}")
        major, minor = expect.analysis_version(source)
        check(expect.soname(analysis) == f"libverrin_analysis.so.{major}",
              f"SONAME {expect.soname(analysis)}, not libverrin_analysis.so.{major}")
        # Only the C API's functions, every one the header declares.
        symbols = expect.dynamic_symbols(analysis)
        check(symbols == expect.analysis_export_names(source),
              f"exports of libverrin_analysis.so: {symbols}")

        pc_env = dict(env, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
        for package, wanted in (("verrin", "1.0.0"), ("verrin_analysis", f"{major}.{minor}.0")):
            version = subprocess.run(["pkg-config", "--modversion", package], env=pc_env,
                                     capture_output=True, text=True).stdout.strip()
            check(version == wanted, f"pkg-config --modversion {package}: {version!r}")

        # The package version file: a new major version is another ABI; and
        # only the components the package has are found.
        for i, (wanted, accepted) in enumerate((("1.0", True), ("2", False),
                                                ("1 COMPONENTS analysis", True),
                                                ("1 COMPONENTS verrin analysis", True),
                                                ("1 COMPONENTS plotting", False))):
            project = os.path.join(tmp, f"wants-{i}")
            os.mkdir(project)
            with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
                f.write("cmake_minimum_required(VERSION 3.16)\nproject(wants LANGUAGES NONE)\n"
                        f"find_package(Verrin {wanted} REQUIRED)\n")
            done = subprocess.run(["cmake", "-S", project, "-B", os.path.join(project, "build"),
                                   f"-DCMAKE_PREFIX_PATH={prefix}"], capture_output=True,
                                  text=True, env=env)
            check((done.returncode == 0) == accepted,
                  f"find_package(Verrin {wanted}): exit {done.returncode}\n{done.stderr}")

        # The installed command finds the installed library by itself.
        command = os.path.join(prefix, "bin", "verrin")
        where = expect.loaded_library(command, env)
        check(where == os.path.realpath(library), f"bin/verrin loads {where}")
        installed_report = expect.command_report(command, source)
        check(expect.bits(installed_report) == expect.bits(report),
              "the installed verrin command gives another result than the built one")

    for failure in failures:
        print("FAIL:", failure)
    print("install and consumers:", "failed" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
