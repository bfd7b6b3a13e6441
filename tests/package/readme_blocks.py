"""The documents' shell blocks that the tests run as they stand.

A block is the ```sh fence after a line "<!-- TEST_FILE runs this block -->"
in a page of the repository (README.md or one under docs/).
run_block() runs its lines in one shell, stopping at the first that fails, and
gives each line's output apart.
"""

import os
import re
import subprocess


def readme_block(source_dir, document, test_file):
    """The lines of the block of DOCUMENT (a path from the repository root)
    marked for TEST_FILE, comments and blank lines left out."""
    with open(os.path.join(source_dir, document), encoding="utf-8") as f:
        text = f.read()
    marker = f"<!-- {test_file} runs this block -->\n```sh\n"
    start = text.find(marker)
    if start < 0:
        raise AssertionError(f"{document} has no block marked for {test_file}")
    if text.find(marker, start + len(marker)) >= 0:
        raise AssertionError(f"{document} has more than one block marked for {test_file}")
    body = text[start + len(marker):text.index("\n```", start + len(marker))]
    return [line for line in body.splitlines() if line.strip() and not line.startswith("#")]


def run_block(lines, cwd, env, timeout=300):
    """[(line, output)] of the block's lines, run in one sh -e; raises
    AssertionError naming the line that failed."""
    script = ["set -e"]
    for i, line in enumerate(lines):
        script += [f"echo '@@@ {i}'", line]
    script.append("echo '@@@ end'")
    done = subprocess.run(["sh", "-c", "\n".join(script)], cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout)
    parts = re.split(r"^@@@ (\d+|end)\n", done.stdout, flags=re.MULTILINE)
    outputs = {}
    for key, output in zip(parts[1::2], parts[2::2]):
        outputs[key] = output
    if done.returncode != 0 or "end" not in outputs:
        failed = max((int(k) for k in outputs if k != "end"), default=0)
        raise AssertionError(f"documented line failed (exit {done.returncode}): {lines[failed]}\n"
                             f"{outputs.get(str(failed), done.stdout)}")
    return [(line, outputs[str(i)]) for i, line in enumerate(lines)]
