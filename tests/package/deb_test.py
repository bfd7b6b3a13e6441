#!/usr/bin/env python3
"""The two .debs that `cmake --build --preset native --target package` makes,
verrin and verrin-dev, made here with the build's CPack configuration into a
temporary folder: their control fields and contents with dpkg-deb, then both
unpacked with dpkg-deb -x into one folder (not installed), the verrin command
run from there on the sample, and the example host that checks a calibration
built against the unpacked tree with pkg-config and run.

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
    major, minor = expect.analysis_version(source)
    runtime_packages = set()
    for binary in (os.path.join(build, "bin", "verrin"),
                   os.path.join(build, "lib", "libverrin.so.1.0.0"),
                   os.path.join(build, "lib", f"libverrin_analysis.so.{major}.{minor}.0")):
        for name in expect.needed_libraries(binary):
            if name.startswith("ld-linux"):
                name = "libc.so.6"  # the dynamic loader is libc6's too
            check(name in expect.DEBIAN_PACKAGE_OF or name.startswith("libverrin"),
                  f"{binary} needs {name}, which no package of the list holds")
            if name in expect.DEBIAN_PACKAGE_OF:
                runtime_packages.add(expect.DEBIAN_PACKAGE_OF[name])
    runtime_packages = sorted(runtime_packages)
    with tempfile.TemporaryDirectory(prefix="verrin-deb-") as tmp:
        run("cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "DEB",
            "-B", tmp)
        made = sorted(os.path.basename(d) for d in glob.glob(os.path.join(tmp, "*.deb")))
        names = {"verrin": f"verrin_1.0.0_{architecture}.deb",
                 "verrin-dev": f"verrin-dev_1.0.0_{architecture}.deb"}
        check(made == sorted(names.values()), f"packages made: {made}")
        debs = {package: os.path.join(tmp, name) for package, name in names.items()}
        if any(not os.path.isfile(d) for d in debs.values()):
            print("FAIL: packages missing:", made)
            return 1

        for package, deb in debs.items():
            fields = {}
            for name in ("Package", "Version", "Architecture", "Depends", "Section"):
                fields[name] = run("dpkg-deb", "-f", deb, name).strip()
            check(fields["Package"] == package and fields["Version"] == "1.0.0",
                  f"package and version: {fields}")
            check(fields["Architecture"] == architecture, f"architecture: {fields}")
            depends = [d.strip() for d in fields["Depends"].split(",")]
            if package == "verrin":
                # Exactly the packages of the system libraries the packaged
                # binaries need: the C library, and the C++ runtime only where
                # a binary does not carry its own.
                check(sorted({d.split()[0] for d in depends}) == runtime_packages,
                      f"Depends: {fields['Depends']}, the binaries need {runtime_packages}")
                check(fields["Section"] == "science", f"Section: {fields}")
            else:
                # The .so links point into exactly this verrin.
                check("verrin (= 1.0.0)" in depends, f"verrin-dev Depends: {fields['Depends']}")
                check(fields["Section"] == "libdevel", f"Section: {fields}")

        # dpkg-deb -c: "perms owner size date time ./path[ -> target]"
        listings = {}
        for package, deb in debs.items():
            listing = listings[package] = {}
            for line in run("dpkg-deb", "-c", deb).splitlines():
                entry = line.split(None, 5)[5]
                path, _, target = entry.partition(" -> ")
                if not path.endswith("/"):
                    listing[path.removeprefix("./usr/")] = target or None
        expected = expect.linux_tree(source)
        for package, listing in listings.items():
            wanted = {p: t for p, t in expected.items()
                      if expect.is_development_file(p) == (package == "verrin-dev")}
            missing, unexpected = expect.match_tree(wanted, sorted(listing))
            check(not missing and not unexpected,
                  f"{package}: missing {missing}, unexpected {unexpected}")
            for path, target in wanted.items():
                if target is not None:
                    check(listing.get(path) == target,
                          f"{package}: {path} -> {listing.get(path)}, not {target}")

        root = os.path.join(tmp, "root")
        for deb in debs.values():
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

        # A consumer of both libraries, built against the unpacked packages
        # (the .pc files find their prefix from where they lie).
        pc_env = dict(env, PKG_CONFIG_PATH=os.path.join(usr, "lib", "pkgconfig"))
        flags = run("pkg-config", "--cflags", "--libs", "verrin", "verrin_analysis",
                    env=pc_env).split()
        program = os.path.join(tmp, "checked_host")
        run("cc", os.path.join(source, "examples", "checked_host.c"), *flags, "-o", program)
        done = subprocess.run([program, "examples/sample-readings.csv"], cwd=source, env=env,
                              capture_output=True, text=True, timeout=120)
        check(done.returncode == 0, f"checked_host: exit {done.returncode} {done.stderr}")
        check(expect.bits(expect.printed_values(done.stdout)) ==
              expect.bits(expect.checked_host_expected(report)),
              f"checked_host against the .debs printed:\n{done.stdout}")

    for failure in failures:
        print("FAIL:", failure)
    print(".deb:", "failed" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
