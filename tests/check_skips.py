#!/usr/bin/env python3
"""Fails a test run in which a test skipped that may not skip.

Reads what ctest printed (its list of tests that did not run) and the test
outputs ctest kept (Testing/Temporary/LastTest.log), prints each skipped test
with QtTest's reasons, and exits 1 when one is not in the allow-list or when
a registered test does not report its skips (no SKIP_REGULAR_EXPRESSION:
register tests with talvex_test() or call talvex_show_skips()).

Usage: check_skips.py BUILD_DIR CTEST_CONSOLE_LOG ALLOW_LIST
"""
import json
import pathlib
import re
import subprocess
import sys


def allowed_skips(path):
    allowed, problems = {}, []
    for number, line in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, _, reason = line.partition(" ")
        if not reason.strip():
            problems.append(f"{path}:{number}: {name} has no reason")
        allowed[name] = reason.strip()
    return allowed, problems


def skipped_tests(console):
    # "The following tests did not run:" then lines like "\t 12 - tst_x (Skipped)"
    return re.findall(r"^\s*\d+ - (\S+) \(Skipped\)\s*$", console, re.M)


def skip_reasons(last_test_log):
    """QtTest's SKIP lines of each test, from ctest's full log."""
    reasons = {}
    current = None
    for line in last_test_log.splitlines():
        m = re.match(r'^"(.+)" start time:', line)
        if m:
            current = m.group(1)
            continue
        if current and line.startswith("SKIP   : "):
            reasons.setdefault(current, []).append(line[len("SKIP   : "):].strip())
    return reasons


def tests_without_skip_property(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         capture_output=True, text=True, check=True).stdout
    missing = []
    for test in json.loads(out).get("tests", []):
        props = {p["name"] for p in test.get("properties", [])}
        if "SKIP_REGULAR_EXPRESSION" not in props:
            missing.append(test["name"])
    return missing


def main():
    build, console_log, allow_list = sys.argv[1:4]
    allowed, problems = allowed_skips(allow_list)
    console = pathlib.Path(console_log).read_text(encoding="utf-8", errors="replace")
    log_path = pathlib.Path(build) / "Testing" / "Temporary" / "LastTest.log"
    log = log_path.read_text(encoding="utf-8", errors="replace") if log_path.exists() else ""
    reasons = skip_reasons(log)

    for name in skipped_tests(console):
        why = "; ".join(reasons.get(name, [])) or "(no SKIP line found in LastTest.log)"
        if name in allowed:
            print(f"skipped (allowed: {allowed[name]}): {name}: {why}")
        else:
            print(f"SKIPPED, NOT ALLOWED: {name}: {why}")
            problems.append(f"{name} skipped; only tests in {allow_list} may skip")
    for name in tests_without_skip_property(build):
        problems.append(f"{name} does not report skips (register it with talvex_test() or talvex_show_skips())")
    for problem in problems:
        print(f"skip check: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
