#!/usr/bin/env python3
"""Holds a bench part's figures against bench/goals.

Copies the part's output ("name value unit ...", one figure a line) and
after each figure that has a goal prints "goal_met name yes|no". A value that
is not a finite number is no figure: it is reported and the judge exits 1,
so the part fails instead of printing a placeholder.

  judge.py GOALS < part-output          (used by bench/lib.sh)
  judge.py GOALS --summary OUTPUT...    the goals not met in whole runs' outputs
"""
import math
import operator
import re
import sys

OPS = {"<=": operator.le, "<": operator.lt, ">=": operator.ge, ">": operator.gt, "==": operator.eq}


def read_goals(path):
    goals = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, op, value = line.split()
            goals[name] = (op, float(value))
    return goals


def judge(goals):
    status = 0
    for line in sys.stdin:
        sys.stdout.write(line)
        parts = line.split()
        if len(parts) < 2 or not re.match(r"^[a-z0-9_]+$", parts[0]) or parts[0] == "goal_met":
            continue
        name, text = parts[0], parts[1]
        try:
            value = float(text)
        except ValueError:
            value = math.nan
        if not math.isfinite(value):
            print(f"bench: {name} is not a figure: {text!r}", file=sys.stderr)
            status = 1
            continue
        if name in goals:
            op, goal = goals[name]
            print(f"goal_met {name} {'yes' if OPS[op](value, goal) else 'no'}")
        sys.stdout.flush()
    return status


def summary(goals, outputs):
    met, failed = set(), set()
    for path in outputs:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[0] == "goal_met":
                    (met if parts[2] == "yes" else failed).add(parts[1])
    missed = [n for n in goals if n in failed]
    unmeasured = [n for n in goals if n not in met and n not in missed]
    for name in missed:
        op, goal = goals[name]
        print(f"goal not met: {name} (goal {op} {goal:g})")
    for name in unmeasured:
        print(f"goal not measured: {name}")
    if not missed and not unmeasured:
        print(f"all {len(goals)} goals met")
    return 1 if missed or unmeasured else 0


def main():
    goals = read_goals(sys.argv[1])
    if len(sys.argv) > 2 and sys.argv[2] == "--summary":
        return summary(goals, sys.argv[3:])
    return judge(goals)


if __name__ == "__main__":
    sys.exit(main())
