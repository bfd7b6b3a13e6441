#!/usr/bin/env python3
"""The developer scripts as a newcomer runs them, with the tools they call
replaced by stand-ins on the PATH (in a scratch folder; nothing is built or
installed): scripts/quickstart.sh tells what it does on stderr while the build
runs and leaves stdout to the calibration's report; scripts/install-test-deps.sh
waits for the package manager's lock instead of failing when another install
holds it, and does nothing when everything is there.

    scripts_test.py SOURCE_DIR
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile


def stand_in(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def scratch_tree(source, tmp, scripts):
    """A copy of the scripts named, in tmp/scripts; stand-ins go in tmp/bin."""
    os.makedirs(os.path.join(tmp, "scripts"))
    os.makedirs(os.path.join(tmp, "bin"))
    for name in scripts:
        shutil.copy(os.path.join(source, "scripts", name), os.path.join(tmp, "scripts", name))


def run(tmp, script, args=(), extra_env=None):
    env = dict(os.environ, PATH=os.path.join(tmp, "bin") + os.pathsep + os.environ["PATH"])
    env.pop("VERRIN_JOBS", None)
    env.pop("VERRIN_APT_LOCK_WAIT", None)
    env.update(extra_env or {})
    return subprocess.run([os.path.join(tmp, "scripts", script), *args], cwd=tmp, env=env,
                          capture_output=True, text=True, timeout=60)


def quickstart_cases(source, check):
    with tempfile.TemporaryDirectory(prefix="verrin-quickstart-") as tmp:
        scratch_tree(source, tmp, ["quickstart.sh"])
        calls = os.path.join(tmp, "calls")
        stand_in(os.path.join(tmp, "scripts"), "install-test-deps.sh",
                 f'echo "deps $*" >> {calls}\n')
        # cmake: the preset step is silent when asked; the build prints
        # progress lines on stdout, as make does, and makes the command.
        stand_in(os.path.join(tmp, "bin"), "cmake", f'''echo "cmake $*" >> {calls}
case "$1" in
--preset) echo "-- Configuring done" ;;
--build)
  echo "[ 10%] Building CXX object src/first.cpp.o"
  echo "[100%] Built target verrin"
  mkdir -p build/native/bin
  printf '#!/bin/sh\\necho "report of $*"\\n' > build/native/bin/verrin
  chmod +x build/native/bin/verrin ;;
esac
''')
        done = run(tmp, "quickstart.sh", ["--json"])
        check(done.returncode == 0, f"quickstart.sh: exit {done.returncode}\n{done.stderr}")
        check(done.stdout == "report of calibrate examples/sample-readings.csv --target 0.05 "
                             "--json\n", f"quickstart.sh stdout: {done.stdout!r}")
        err = done.stderr.splitlines()
        for wanted in ("quickstart: configuring build/native",
                       "quickstart: building libverrin.so and verrin (",
                       "[ 10%] Building CXX object src/first.cpp.o",
                       "[100%] Built target verrin",
                       "quickstart: calibrating examples/sample-readings.csv"):
            check(any(line.startswith(wanted) for line in err),
                  f"quickstart.sh stderr lacks {wanted!r}:\n{done.stderr}")
        # In that order: each step is announced before it runs.
        order = [next((i for i, line in enumerate(err) if line.startswith(w)), -1)
                 for w in ("quickstart: building", "[ 10%]", "quickstart: calibrating")]
        check(order == sorted(order) and -1 not in order, f"order of stderr lines: {order}")
        with open(calls) as f:
            called = f.read().splitlines()
        check(called[0] == "deps --native", f"install step: {called}")
        check("cmake --build --preset native --target verrin -j 4" in called or
              any(c.startswith("cmake --build --preset native --target verrin -j ")
                  for c in called), f"build step: {called}")

        for jobs, accepted in (("2", True), ("0", False), ("many", False)):
            done = run(tmp, "quickstart.sh", extra_env={"VERRIN_JOBS": jobs})
            check((done.returncode == 0) == accepted and
                  (accepted or "VERRIN_JOBS" in done.stderr),
                  f"VERRIN_JOBS={jobs}: exit {done.returncode} {done.stderr!r}")


def install_cases(source, check):
    cases = (
        # (what dpkg-query says, VERRIN_APT_LOCK_WAIT, the lock wait expected or None: no apt)
        ("missing", None, "600"),
        ("missing", "30", "30"),
        ("installed", None, None),
    )
    for state, wait, expected in cases:
        with tempfile.TemporaryDirectory(prefix="verrin-deps-") as tmp:
            scratch_tree(source, tmp, ["install-test-deps.sh"])
            calls = os.path.join(tmp, "calls")
            status = "install ok installed" if state == "installed" else "unknown ok not-installed"
            stand_in(os.path.join(tmp, "bin"), "dpkg-query", f"printf '{status}'\n")
            stand_in(os.path.join(tmp, "bin"), "dpkg", 'echo i386\n')
            stand_in(os.path.join(tmp, "bin"), "apt-get", f'echo "apt-get $*" >> {calls}\n')
            stand_in(os.path.join(tmp, "bin"), "sudo", '"$@"\n')
            done = run(tmp, "install-test-deps.sh", ["--native"],
                       {"VERRIN_APT_LOCK_WAIT": wait} if wait else None)
            label = f"{state}, VERRIN_APT_LOCK_WAIT={wait}"
            check(done.returncode == 0, f"{label}: exit {done.returncode}\n{done.stderr}")
            called = open(calls).read().splitlines() if os.path.exists(calls) else []
            if expected is None:
                check(called == [] and done.stdout == "", f"{label}: {called} {done.stdout!r}")
                continue
            check(len(called) == 2, f"{label}: apt-get calls {called}")
            for line in called:
                check(f"-o DPkg::Lock::Timeout={expected} " in line,
                      f"{label}: {line!r} does not wait for the lock")
            check(called and called[0].endswith(" update -qq"), f"{label}: {called}")
            check(len(called) > 1 and " install " in called[1] and
                  called[1].split()[-1] == "libmpfr-dev", f"{label}: {called}")


def main(source):
    failures = []

    def check(ok, message):
        if not ok:
            failures.append(message)

    quickstart_cases(source, check)
    install_cases(source, check)
    for failure in failures:
        print("FAIL:", failure)
    print("scripts:", "failed" if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
