#!/usr/bin/env python3
"""The .deb that `cmake --build --preset native --target package` makes, made
here with the build's CPack configuration into a temporary folder: its
control fields and contents with dpkg-deb, then unpacked with dpkg-deb -x (not
installed) and its verrin command run from there on the sample.

    deb_test.py SOURCE_DIR BUILD_DIR
"""

import glob
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expectations as expect  # noqa: E402


def run(*args, **kwargs):
    done = subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)
    if done.returncode != 0:
        raise SystemExit(f"FAIL: {' '.join(args)} (exit {done.returncode}):\n"
                         f"{done.stdout}{done.stderr}")
    return done.stdout


def main(source, build):
    failures = []

    def check(ok, message):
        if not ok:
            failures.append(message)

    report = expect.command_report(os.path.join(build, "bin", "verrin"), source)
    architecture = run("dpkg", "--print-architecture").strip()
    with tempfile.TemporaryDirectory(prefix="verrin-deb-") as tmp:
        run("cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "DEB",
            "-B", tmp)
        debs = glob.glob(os.path.join(tmp, "*.deb"))
        check([os.path.basename(d) for d in debs] == [f"verrin_1.0.0_{architecture}.deb"],
              f"packages made: {debs}")
        if not debs:
            print("FAIL: no .deb")
            return 1
        deb = debs[0]

        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends", "Section"):
            fields[name] = run("dpkg-deb", "-f", deb, name).strip()
        check(fields["Package"] == "verrin" and fields["Version"] == "1.0.0",
              f"package and version: {fields}")
        check(fields["Architecture"] == architecture, f"architecture: {fields}")
        depends = [d.split()[0] for d in fields["Depends"].split(",")]
        check("libc6" in depends and "libstdc++6" in depends, f"Depends: {fields['Depends']}")

        # dpkg-deb -c: "perms owner size date time ./path[ -> target]"
        listing = {}
        for line in run("dpkg-deb", "-c", deb).splitlines():
            entry = line.split(None, 5)[5]
            path, _, target = entry.partition(" -> ")
            if not path.endswith("/"):
                listing[path.removeprefix("./usr/")] = target or None
        expected = expect.linux_tree(source)
        missing, unexpected = expect.match_tree(expected, sorted(listing))
        check(not missing and not unexpected, f".deb: missing {missing}, unexpected {unexpected}")
        for path, target in expected.items():
            if target is not None:
                check(listing.get(path) == target, f"{path} -> {listing.get(path)}, not {target}")

        root = os.path.join(tmp, "root")
        run("dpkg-deb", "-x", deb, root)
        usr = os.path.join(root, "usr")
        library = os.path.join(usr, "lib", "libverrin.so.1.0.0")
        check(expect.soname(library) == "libverrin.so.1", "SONAME")
        for binary in (library, os.path.join(usr, "bin", "verrin")):
            debug = [s for s in expect.elf_sections(binary) if s.startswith(".debug")]
            check(not debug, f"{binary} is not stripped: {debug}")
        check(expect.dynamic_symbols(library) ==
              sorted(expect.export_names(source) + expect.event_export_names(source)),
              "the packaged library's exports")
        major, minor = expect.analysis_version(source)
        analysis = os.path.join(usr, "lib", f"libverrin_analysis.so.{major}.{minor}.0")
        check(expect.soname(analysis) == f"libverrin_analysis.so.{major}", "analysis SONAME")
        check(not [s for s in expect.elf_sections(analysis) if s.startswith(".debug")],
              "the packaged analysis library is not stripped")
        check(expect.dynamic_symbols(analysis) == expect.analysis_export_names(source),
              "the packaged analysis library's exports")

        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        env["LD_LIBRARY_PATH"] = os.path.join(usr, "lib")
        command = os.path.join(usr, "bin", "verrin")
        where = expect.loaded_library(command, env)
        check(where == os.path.realpath(library), f"the packaged verrin loads {where}")
        packaged = expect.command_report(command, source, runner=["env", "LD_LIBRARY_PATH=" +
                                                                  env["LD_LIBRARY_PATH"]])
        check(expect.bits(packaged) == expect.bits(report),
              "the packaged verrin command gives another result than the built one")

    for failure in failures:
        print("FAIL:", failure)
    print(".deb:", "failed" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
