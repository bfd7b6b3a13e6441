#!/usr/bin/env python3
"""Wall and CPU times of whole processes, measured in alternation.

    bench/process_times.py [--rounds N] [--warmup N] [--field NAME] [--json]
                           [--minus LABEL] LABEL=COMMAND [LABEL=COMMAND ...]

Each round runs every COMMAND once (split as a shell would, no shell run), in
an order that rotates from round to round, so that a machine whose load
changes during the run slows every command alike. Standard output and error
go to files in a scratch folder of the run's own. Prints, per command, the
median wall time, the median CPU time (user + system, from wait4), for every
other command the median of its paired differences from the first command
(or the one --minus names) in the same rounds, and with --field the median of the number NAME of
the JSON object the command printed (verrin calibrate --json's "seconds").
A command whose exit code changes between runs is an error: a timing of a
command that failed some of the time means nothing; so is a --field missing
from a command that printed JSON.
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import sys
import tempfile
import time


def run_once(argv, out_fd, err_fd):
    for fd in (out_fd, err_fd):
        os.lseek(fd, 0, os.SEEK_SET)
        os.ftruncate(fd, 0)
    start = time.perf_counter_ns()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, out_fd, 1),
                                        (os.POSIX_SPAWN_DUP2, err_fd, 2)])
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter_ns() - start) / 1e6
    cpu = (usage.ru_utime + usage.ru_stime) * 1e3
    return wall, cpu, os.waitstatus_to_exitcode(status)


def printed_field(out_fd, name):
    """The number NAME of the JSON object on the run's standard output, or
    None when the output is no JSON object."""
    os.lseek(out_fd, 0, os.SEEK_SET)
    chunks = []
    while True:
        chunk = os.read(out_fd, 1 << 16)
        if not chunk:
            break
        chunks.append(chunk)
    try:
        printed = json.loads(b"".join(chunks))
    except ValueError:
        return None
    if not isinstance(printed, dict):
        return None
    value = printed.get(name)
    if not isinstance(value, (int, float)) or isinstance(value, bool):
        raise ValueError(f"no number {name!r} in the JSON printed")
    return float(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=50)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--field", help="a number of the JSON object a command prints")
    parser.add_argument("--json", action="store_true", help="print JSON, not a table")
    parser.add_argument("--minus", metavar="LABEL",
                        help="the command the paired differences are taken from (default: the first)")
    parser.add_argument("commands", nargs="+", metavar="LABEL=COMMAND")
    args = parser.parse_args()
    if args.rounds < 1 or args.warmup < 0:
        parser.error("--rounds must be at least 1 and --warmup at least 0")

    commands = []
    for item in args.commands:
        label, sep, command = item.partition("=")
        argv = shlex.split(command)
        if not sep or not label or not argv:
            parser.error(f"not LABEL=COMMAND: {item!r}")
        if shutil.which(argv[0]) is None:
            parser.error(f"{label}: no program {argv[0]!r}")
        if any(label == other for other, _ in commands):
            parser.error(f"two commands labelled {label!r}")
        commands.append((label, argv))
    if args.minus is not None and all(label != args.minus for label, _ in commands):
        parser.error(f"--minus {args.minus!r} names no command")

    walls = {label: [] for label, _ in commands}
    cpus = {label: [] for label, _ in commands}
    fields = {label: [] for label, _ in commands}
    codes = {}
    scratch = tempfile.mkdtemp(prefix="process-times-")
    try:
        out_fd = os.open(os.path.join(scratch, "stdout"), os.O_RDWR | os.O_CREAT, 0o600)
        err_fd = os.open(os.path.join(scratch, "stderr"), os.O_RDWR | os.O_CREAT, 0o600)
        for round_ in range(args.warmup + args.rounds):
            shift = round_ % len(commands)
            for label, argv in commands[shift:] + commands[:shift]:
                wall, cpu, code = run_once(argv, out_fd, err_fd)
                if codes.setdefault(label, code) != code:
                    print(f"{label}: exit code {code}, earlier {codes[label]}", file=sys.stderr)
                    # What the odd run said, so that the change can be told apart
                    # from a fault of the program measured.
                    for name, fd in (("stdout", out_fd), ("stderr", err_fd)):
                        os.lseek(fd, 0, os.SEEK_SET)
                        said = os.read(fd, 2000).decode("utf-8", "replace")
                        print(f"{label}: its {name} began: {said!r}", file=sys.stderr)
                    return 1
                if round_ < args.warmup:
                    continue
                walls[label].append(wall)
                cpus[label].append(cpu)
                if args.field:
                    try:
                        value = printed_field(out_fd, args.field)
                    except ValueError as e:
                        print(f"{label}: {e}", file=sys.stderr)
                        return 1
                    if value is not None:
                        fields[label].append(value)
        os.close(out_fd)
        os.close(err_fd)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    base = args.minus if args.minus is not None else commands[0][0]
    results = []
    for label, _ in commands:
        difference = None
        if label != base:
            difference = statistics.median(a - b for a, b in zip(walls[label], walls[base]))
        result = {"label": label, "exit": codes[label],
                  "wall_ms": statistics.median(walls[label]),
                  "cpu_ms": statistics.median(cpus[label]),
                  "minus_first_ms": difference}
        if args.field:
            result["field"] = statistics.median(fields[label]) if fields[label] else None
        results.append(result)
    if args.json:
        print(json.dumps({"rounds": args.rounds, "field": args.field, "results": results}))
        return 0
    print(f"{args.rounds} rounds; medians in ms; paired differences from {base}")
    print(f"{'command':<28} {'exit':>4} {'wall':>8} {'cpu':>8} {'minus first':>12}"
          + (f" {args.field:>12}" if args.field else ""))
    for r in results:
        diff = "" if r["minus_first_ms"] is None else f"{r['minus_first_ms']:.2f}"
        line = (f"{r['label']:<28} {r['exit']:>4} {r['wall_ms']:>8.2f} {r['cpu_ms']:>8.2f} "
                f"{diff:>12}")
        if args.field:
            line += " " + ("" if r["field"] is None else f"{r['field']:12.6g}").rjust(12)
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
