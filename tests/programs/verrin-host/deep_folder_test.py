#!/usr/bin/env python3
"""verrin-host.exe in a folder deeper than MAX_PATH, under Wine.

A buffer of MAX_PATH cuts the program's own name short, and the cut name's
folder is one of its ancestors. Every folder above the host's, within a
scratch tree, holds a planted Verrin.dll whose DllMain writes a marker file:
the host must load its own DLL (and calibrate as anywhere) or, without one,
refuse with a message, and the marker must never be written.

Windows' CreateProcess (and Wine's) does not start a program by a name that
long, so the host is started by Wine from the Linux side, as CTest starts
every Windows program; the tree is made with relative steps.

Arguments: the win32 build's bin folder, cmake/run-under-wine.sh, the sample
readings and the sample's committed result (the verrin command's).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

MAX_PATH = 260
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def windows_path(path):
    """The path as Wine's Z: drive shows it to a Windows program."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def deep_tree(root):
    """Folders below root, each level named apart, the deepest last, until
    the deepest is longer than MAX_PATH by more than a file name."""
    folders = []
    here = root
    level = 0
    while len(windows_path(here)) < MAX_PATH + 40:
        name = f"level{level}-" + "x" * 40
        os.mkdir(os.path.join(here, name))
        here = os.path.join(here, name)
        folders.append(here)
        level += 1
    return folders


def main():
    bin_dir, wine_runner, readings, expected_path = sys.argv[1:5]
    with open(expected_path) as f:
        expected = json.load(f)
    planted = os.path.join(bin_dir, "planted-verrin.dll")

    with tempfile.TemporaryDirectory(prefix="verrin-host-deep-") as scratch:
        marker = os.path.join(scratch, "planted-dll-ran.txt")
        env = dict(os.environ, VERRIN_PLANTED_MARKER=windows_path(marker))

        def run(args, timeout=120):
            return subprocess.run([wine_runner] + args, cwd=scratch, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=timeout)

        # The planted DLL leaves its marker whenever it is loaded at all:
        # without that, its absence below would prove nothing.
        run(["rundll32.exe", windows_path(planted) + ",Nothing"])
        check(os.path.exists(marker), "the planted DLL wrote no marker when loaded")
        if os.path.exists(marker):
            os.remove(marker)

        for case, own_library in (("own Verrin.dll beside the host", True),
                                  ("no Verrin.dll beside the host", False)):
            tree = os.path.join(scratch, "own" if own_library else "none")
            os.mkdir(tree)
            folders = deep_tree(tree)
            deepest = folders[-1]
            host = os.path.join(deepest, "verrin-host.exe")
            shutil.copy(os.path.join(bin_dir, "verrin-host.exe"), host)
            check(len(windows_path(host)) > MAX_PATH, f"{case}: the host's name is not too long")
            if own_library:
                shutil.copy(os.path.join(bin_dir, "Verrin.dll"), deepest)
            for folder in [tree] + folders[:-1]:
                shutil.copy(planted, os.path.join(folder, "Verrin.dll"))

            done = run([host, "--readings", windows_path(readings), "--auto",
                        "--target", "0.05"])
            out = done.stdout.decode("utf-8", "replace")
            err = done.stderr.decode("utf-8", "replace")
            check(not os.path.exists(marker),
                  f"{case}: a planted Verrin.dll above the host's folder ran")
            if own_library:
                # With its own DLL to load, the host calibrates as anywhere.
                check(done.returncode == 0, f"{case}: exit code {done.returncode}: {err}")
                try:
                    result = json.loads(out)
                except ValueError:
                    result = None
                check(isinstance(result, dict), f"{case}: no JSON on standard output: {out!r}")
                if isinstance(result, dict):
                    for key in ("targetMet", "readingsUsed", "probe", "sphere"):
                        check(result.get(key) == expected[key],
                              f"{case}: {key} {result.get(key)} is not {expected[key]}")
            else:
                # Refused, saying what it could not load.
                check(done.returncode == 1, f"{case}: exit code {done.returncode}: {err}")
                check("Verrin.dll" in err, f"{case}: the refusal names no Verrin.dll: {err!r}")
                check(out == "", f"{case}: standard output holds {out!r}")
            if os.path.exists(marker):
                os.remove(marker)

    if failures:
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
