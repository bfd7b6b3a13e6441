#!/usr/bin/env python3
"""The Windows SDK zip that `cmake --build --preset win32 --target package`
makes, made here with the build's CPack configuration into a temporary
folder: its listing, the stripped DLL and its debug file, the import
libraries' names (llvm-nm, llvm-objdump), the table of docs/c-api.md that
lists its files, then the commands of docs/c-api.md that unpack it, build the
example hosts against nothing but its contents (its toolchain file and CMake
package too) with MinGW and run them under Wine, with its own verrin.exe for
the expected results.

    sdk_zip_test.py SOURCE_DIR BUILD_DIR OBJDUMP LLVM_NM LLVM_OBJDUMP
"""

import fnmatch
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expectations as expect  # noqa: E402
from readme_blocks import readme_block, run_block  # noqa: E402

TOP = "Verrin-1.0.0-win32-sdk"


def run(*args, **kwargs):
    done = subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)
    if done.returncode != 0:
        raise SystemExit(f"FAIL: {' '.join(args)} (exit {done.returncode}):\n"
                         f"{done.stdout}{done.stderr}")
    return done.stdout


def pe_imports(objdump, path):
    """{DLL name: [imported names]} of a Windows program or DLL."""
    imports = {}
    current = None
    for line in run(objdump, "-p", path).splitlines():
        found = re.match(r"\s*DLL Name: (\S+)", line)
        if found:
            current = imports.setdefault(found.group(1), [])
            continue
        entry = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if current is not None and entry:
            current.append(entry.group(1))
        elif current and not line.strip():
            current = None  # the blank line after a DLL's names
    return imports


def pe_sections(objdump, path):
    return re.findall(r"^\s*\d+\s+(\.\S+)", run(objdump, "-h", path), flags=re.MULTILINE)


def documented_files(source):
    """The paths in the first column of the SDK's table in docs/c-api.md:
    files, patterns (*) and folders (ending in /)."""
    with open(os.path.join(source, "docs", "c-api.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("### The Windows SDK"):]
    section = section[:section.index("\n#", 1)]
    rows = re.findall(r"^\| ([^|]*) \|[^|]*\|$", section, re.MULTILINE)
    return [path for cell in rows for path in re.findall(r"`([^`]+)`", cell)]


def documented_match(entry, path):
    if entry.endswith("/"):
        return path.startswith(entry)
    return fnmatch.fnmatchcase(path, entry)


def main(source, build, objdump, llvm_nm, llvm_objdump):
    failures = []

    def check(ok, message):
        if not ok:
            failures.append(message)

    names = expect.export_names(source)
    with tempfile.TemporaryDirectory(prefix="verrin-sdk-") as tmp:
        # The page's commands start at the repository root; the zip is made
        # where they look for it. Nothing else of the repository is there: the
        # SDK brings its own toolchain file.
        out = os.path.join(tmp, "build", "win32")
        run("cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "ZIP", "-B", out)
        zip_path = os.path.join(out, TOP + ".zip")
        if not os.path.isfile(zip_path):
            print(f"FAIL: no {zip_path}: {os.listdir(out)}")
            return 1
        with zipfile.ZipFile(zip_path) as z:
            listed = [n[len(TOP) + 1:] for n in z.namelist() if not n.endswith("/")]
            outside = [n for n in z.namelist() if not n.startswith(TOP + "/")]
        check(not outside, f"outside the top folder: {outside}")
        missing, unexpected = expect.match_tree(expect.windows_tree(source), sorted(listed))
        check(not missing and not unexpected, f"zip: missing {missing}, unexpected {unexpected}")
        # The page's table names every file of the zip, and nothing it lacks.
        documented = documented_files(source)
        check(documented, "docs/c-api.md: no table of the SDK's files")
        undocumented = [p for p in listed if not any(documented_match(e, p) for e in documented)]
        check(not undocumented, f"files of the zip not in docs/c-api.md's table: {undocumented}")
        absent = [e for e in documented if not any(documented_match(e, p) for p in listed)]
        check(not absent, f"docs/c-api.md's table names what the zip lacks: {absent}")

        env = dict(os.environ, WINEPREFIX=os.path.join(build, "wineprefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        lines = readme_block(source, "docs/c-api.md", "tests/package/sdk_zip_test.py")
        outputs = run_block(lines, tmp, env)
        sdk = os.path.join(tmp, TOP)

        # The DLL: stripped, with a debug link to the file beside it that
        # holds what was stripped; still importing only KERNEL32 and msvcrt.
        dll = os.path.join(sdk, "bin", "Verrin.dll")
        debug_file = os.path.join(sdk, "bin", "Verrin.dll.debug")
        sections = pe_sections(objdump, dll)
        check(not [s for s in sections if s.startswith(".debug")], f"DLL sections {sections}")
        check(".gnu_debuglink" in sections, "no debug link in the DLL")
        # The link: the file's name, NUL-padded to four bytes, and its CRC-32.
        # objdump -s lines: " address hex hex hex hex  text", the text two
        # spaces after the hex.
        link = bytes.fromhex("".join(
            "".join(line.strip().split("  ")[0].split()[1:])
            for line in run(objdump, "-s", "-j", ".gnu_debuglink", dll).splitlines()
            if re.match(r"^ [0-9a-f]+ ", line)))
        with open(debug_file, "rb") as f:
            crc = zlib.crc32(f.read())
        check(link == b"Verrin.dll.debug\0\0\0\0" + struct.pack("<I", crc),
              f"debug link {link!r}, the debug file's CRC {crc:#x}")
        check(".debug_info" in pe_sections(objdump, debug_file), "Verrin.dll.debug lacks it")
        print(f"Verrin.dll {os.path.getsize(dll)} bytes stripped, "
              f"{os.path.getsize(os.path.join(build, 'bin', 'Verrin.dll'))} in the build tree; "
              f"Verrin.dll.debug {os.path.getsize(debug_file)}")
        check(sorted(pe_imports(objdump, dll)) == ["KERNEL32.dll", "msvcrt.dll"],
              f"DLL imports {sorted(pe_imports(objdump, dll))}")
        with open(os.path.join(sdk, "lib", "Verrin.def")) as shipped, \
                open(os.path.join(build, "src", "Verrin.def")) as generated:
            check(shipped.read() == generated.read(), "lib/Verrin.def is not the generated one")

        # Both import libraries: one function and one __imp_ pointer per
        # export, C names (a leading underscore, no @n), nothing else.
        analysis_names = expect.analysis_export_names(source)
        for library, prefix, functions, dll in (
                ("Verrin.lib", "Kova", names, "Verrin.dll"),
                ("libVerrin.dll.a", "Kova", names, None),
                ("VerrinAnalysis.lib", "Verrin", analysis_names, "VerrinAnalysis.dll"),
                ("libVerrinAnalysis.dll.a", "Verrin", analysis_names, None)):
            path = os.path.join(sdk, "lib", library)
            symbols = run(llvm_nm, "--defined-only", path).split()
            # Besides the functions, a MinGW import library names its DLL
            # (_VerrinAnalysis_dll_iname and the like).
            found = sorted(s for s in symbols if re.match(rf"^(__imp_)?_{prefix}", s)
                           and not s.endswith("_dll_iname"))
            wanted = sorted(["_" + n for n in functions] + ["__imp__" + n for n in functions])
            check(found == wanted, f"{library}: {found}")
            if dll:
                members = run(llvm_objdump, "-a", path)
                check(set(re.findall(r"\((\S+)\):\s+file format", members)) == {dll},
                      f"{library} members:\n{members}")

        # The example hosts: what they import, and what they print next to
        # the SDK's own verrin.exe.
        # The SDK's stripped programs and DLL give what the build tree's give.
        reports = []
        for command, cwd in (("bin/verrin.exe", sdk), (os.path.join(build, "bin", "verrin.exe"),
                                                       source)):
            done = subprocess.run(["wine", command, "calibrate", "examples/sample-readings.csv",
                                   "--target", "0.05", "--json"], cwd=cwd, env=env,
                                  capture_output=True, text=True, timeout=120)
            check(done.returncode == 0, f"{command}: exit {done.returncode} {done.stderr}")
            reports.append(json.loads(done.stdout) if done.returncode == 0 else {})
        report = reports[0]
        check(expect.bits(report) == expect.bits(reports[1]),
              "the SDK's verrin.exe gives another result than the build tree's")
        linked = ["KERNEL32.dll", "Verrin.dll", "msvcrt.dll"]
        loading = ["KERNEL32.dll", "msvcrt.dll"]
        checking = ["KERNEL32.dll", "Verrin.dll", "VerrinAnalysis.dll", "msvcrt.dll"]
        for program, wanted in (("bin/minimal_host.exe", linked),
                                ("bin/minimal_host_lib.exe", linked),
                                ("bin/checked_host.exe", checking),
                                ("bin/runtime_host.exe", loading),
                                ("build/minimal_host.exe", linked),  # with the CMake package
                                ("build/checked_host.exe", checking),
                                ("build/runtime_host.exe", loading)):
            imports = pe_imports(objdump, os.path.join(sdk, program))
            check(sorted(imports) == wanted, f"{program} imports {sorted(imports)}")
            check(set(imports.get("Verrin.dll", [])) <= set(names),
                  f"{program} imports {imports.get('Verrin.dll')}")
            check(set(imports.get("VerrinAnalysis.dll", [])) <= set(analysis_names),
                  f"{program} imports {imports.get('VerrinAnalysis.dll')}")
        checked = [output for line, output in outputs
                   if line.startswith("wine ") and "checked_host" in line]
        check(len(checked) == 2, f"expected two runs of checked_host, found {len(checked)}")
        for output in checked:
            got = expect.printed_values(output)
            check(expect.bits(got) == expect.bits(expect.checked_host_expected(report)),
                  f"checked_host printed:\n{output}")
        for line, output in outputs:
            output = output.replace("\r\n", "\n")
            if "minimal_host" in line and line.startswith("wine "):
                check(output == expect.minimal_host_output(report),
                      f"{line} printed:\n{output}")
            elif "runtime_host" in line and line.startswith("wine "):
                got = expect.printed_values(output)
                check(expect.bits(got) == expect.bits(expect.runtime_host_expected(report)),
                      f"runtime_host printed:\n{output}")

    for failure in failures:
        print("FAIL:", failure)
    print("SDK zip:", "failed" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) if i < 2 else a for i, a in enumerate(sys.argv[1:]))))
