#!/usr/bin/env python3
"""Runs the layering check on a tree with known faults and passes only when
it exits 1 and prints exactly the expected lines, in order.

Usage: expect_faults.py EXPECTED_FILE -- COMMAND...
"""
import subprocess
import sys


def main() -> int:
    expected_file, rest = sys.argv[1], sys.argv[2:]
    if rest[:1] == ["--"]:
        rest = rest[1:]
    with open(expected_file, encoding="utf-8") as f:
        expected = [line.rstrip("\n") for line in f if line.strip()]
    run = subprocess.run(rest, capture_output=True, text=True, timeout=60)
    got = run.stdout.splitlines()
    ok = True
    if run.returncode != 1:
        print(f"exit code {run.returncode}, expected 1")
        ok = False
    if got != expected:
        print("printed:")
        print("\n".join(f"  {line}" for line in got))
        print("expected:")
        print("\n".join(f"  {line}" for line in expected))
        ok = False
    if run.stderr:
        print(run.stderr, end="")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
