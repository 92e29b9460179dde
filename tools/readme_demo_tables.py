#!/usr/bin/python3
"""The README's two demo tables (default and radar profile) against a run of the demo.

    /usr/bin/python3 tools/readme_demo_tables.py OUT NAME... [--write] [--readme README.md]

OUT is a folder scripts/demo wrote (OUT/default/NAME and OUT/radar/NAME, each with the
metrics.json of velmora_report.py); NAME the scenarios in the order of the tables. Without
--write it compares every cell but the wall-clock column (ms/cycle, which differs from run to
run and machine to machine) and exits 1, naming the cells, when the README has drifted from
what the library does; with --write it puts the run's tables, every cell, into the README.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_report  # noqa: E402  (beside this script)

# The line before each table in the README's section "The demo".
HEADINGS = {"default": "The summary on this machine (release build, x86-64), default profile:",
            "radar": "Radar profile:"}
WALL_CLOCK = {"ms/cycle"}


def run_table(out, profile, names):
    metrics = []
    for name in names:
        with open(os.path.join(out, profile, name, "metrics.json")) as f:
            metrics.append(json.load(f))
    return velmora_report.table(metrics).splitlines()


def find_table(lines, heading):
    """(first, end) line indices of the table after the heading line."""
    start = lines.index(heading)
    first = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("|"))
    end = first
    while end < len(lines) and lines[end].startswith("|"):
        end += 1
    return first, end


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def differences(readme_table, table, profile):
    header = cells(table[0])
    found = []
    if len(readme_table) != len(table):
        found.append("%s: the README has %d lines, the run %d"
                     % (profile, len(readme_table), len(table)))
    for mine, theirs in zip(readme_table[2:], table[2:]):
        a, b = cells(mine), cells(theirs)
        for column, x, y in zip(header, a, b):
            if column not in WALL_CLOCK and x != y:
                found.append("%s, %s, %s: README %s, run %s" % (profile, b[0], column, x, y))
    return found


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the demo's output folder")
    parser.add_argument("names", nargs="+", help="the scenarios, in the tables' order")
    parser.add_argument("--readme", default=os.path.join(os.path.dirname(
        os.path.dirname(os.path.abspath(__file__))), "README.md"))
    parser.add_argument("--write", action="store_true", help="write the run's tables")
    args = parser.parse_args(argv)
    with open(args.readme) as f:
        lines = f.read().split("\n")
    found = []
    for profile, heading in HEADINGS.items():
        table = run_table(args.out, profile, args.names)
        first, end = find_table(lines, heading)
        if args.write:
            lines[first:end] = table
        else:
            found += differences(lines[first:end], table, profile)
    if args.write:
        with open(args.readme, "w") as f:
            f.write("\n".join(lines))
        print("readme_demo_tables: wrote both tables into %s" % args.readme)
        return 0
    if found:
        print("readme_demo_tables: the README's demo tables differ from the run (regenerate "
              "them: scripts/demo, then tools/readme_demo_tables.py OUT NAME... --write):\n  "
              + "\n  ".join(found), file=sys.stderr)
        return 1
    print("readme_demo_tables: both README tables agree with the run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
