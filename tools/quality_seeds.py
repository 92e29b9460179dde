#!/usr/bin/python3
"""Tracking quality over seeds: every built-in scenario, several seeds, both profiles.

    /usr/bin/python3 tools/quality_seeds.py [--build build/release] [--out out/quality]
        [--seeds 1-8] [--profiles default,radar] [--scenarios a,b] [-j 4] [--resume]

A sweep (velmora-sweep, README "Sweeps") of the spec tools/quality_seeds.json, or of the
scenarios, seeds and profiles given here: each run is a built-in scenario with its "seed"
replaced, run with the profile (`default`, `radar` or a profile file: a JSON object like a
scenario's "profile", with "base"), its metrics computed with the clairvoyant reference
(velmora_metrics.py). The sweep's rows and summary go to OUT/sweep; --resume runs only what is
missing there, otherwise an earlier sweep there is replaced. The table has a row per scenario
and profile, over the seeds:

- GOSPA: the mean over seeds of each run's mean GOSPA, and the same of the reference;
  /ref is their ratio, and worst /ref the largest single seed's ratio;
- scans to confirm of the library and of the reference (means over seeds of the run means);
- id switches: their sum over the seeds, and on how many seeds any occurred; beside them the
  reference's (by the same definition: the per-cycle assignment may swap coincident tracks);
- false tracks: their sum over the seeds.

Below the table, for one straight-flight scenario (--bound, crossing by default), the
posterior Cramer-Rao bound beside the reference's RMS error by scan, over all seeds.

Writes OUT/quality.json (every run's row and the summary) and OUT/quality.md (the tables), and
prints them.
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import velmora_metrics  # noqa: E402
from velmora_report import BOUND_SCANS  # noqa: E402

ROOT = os.path.dirname(HERE)
SPEC = os.path.join(HERE, "quality_seeds.json")


def bound_over_seeds(rows, scenario, profile):
    """The straight-flight bound and the reference's error by scan, over every seed's targets."""
    sums = {}
    for r in rows:
        if r["scene"] != scenario or r["profile"] != profile or r.get("error"):
            continue
        for e in r["reference.straight_flight.by_scan"]:
            acc = sums.setdefault(e["scan"], [0, 0.0, 0.0, 0.0, 0.0])
            acc[0] += e["n"]
            for i, key in enumerate(("pcrb_position_m", "rmse_position_m", "pcrb_velocity_mps",
                                     "rmse_velocity_mps")):
                acc[i + 1] += e["n"] * e[key] ** 2
    lines = ["%s (%s profile's runs): straight-flight bound and the reference's RMS error by "
             "scans since the first plot, over the seeds' straight targets" % (scenario, profile),
             "| scan | targets | bound pos [m] | ref pos [m] | bound vel [m/s] | ref vel [m/s] |",
             "|---|---|---|---|---|---|"]
    for k in sorted(sums):
        if k in BOUND_SCANS:
            n, bp, rp, bv, rv = sums[k]
            lines.append("| %d | %d | %.0f | %.0f | %.1f | %.1f |" % (
                k, n, (bp / n) ** 0.5, (rp / n) ** 0.5, (bv / n) ** 0.5, (rv / n) ** 0.5))
    return "\n".join(lines)


def spec_from(args):
    """The sweep spec: quality_seeds.json with what the command line gives in its place."""
    with open(SPEC) as f:
        spec = json.load(f)
    if args.seeds:
        spec["seeds"] = args.seeds
    if args.profiles:
        spec["profiles"] = args.profiles.split(",")
    if args.scenarios:
        spec["scenarios"] = args.scenarios.split(",")
    return spec


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build/release"),
                        help="the build whose Python package (BUILD/python) runs the sweep")
    parser.add_argument("--out", default="out/quality")
    parser.add_argument("--seeds", help="e.g. 1-8 or 1,3,5 (default: the spec's, 1-8)")
    parser.add_argument("--profiles", help="default, radar or profile files (JSON with \"base\"), "
                        "comma-separated (default: the spec's, default,radar)")
    parser.add_argument("--scenarios", default=None, help="default: every built-in one")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="worker processes")
    parser.add_argument("--resume", action="store_true", help="continue OUT/sweep")
    parser.add_argument("--bound", default="crossing",
                        help="the scenario whose straight-flight bound is printed ('' for none)")
    args = parser.parse_args(argv)
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import velmora
    from velmora import _sweep, _sweep_report

    spec = spec_from(args)
    folder = os.path.join(args.out, "sweep")
    if not args.resume:
        _sweep.remove_outputs(folder)
    result = velmora.sweep(spec, folder, workers=args.jobs, resume=args.resume, quiet=True)
    if result["interrupted"]:
        return _sweep.EXIT_INTERRUPTED
    rows = result["rows"]
    summary = _sweep_report.scenario_summary(rows)
    velmora_metrics.write_json(os.path.join(args.out, "quality.json"),
                               {"runs": rows, "summary": summary})
    text = _sweep_report.scenario_table(summary)
    scenes = {r["scene"] for r in rows}
    if args.bound in scenes:
        profiles = list(dict.fromkeys(r["profile"] for r in rows))
        text += "\n\n" + bound_over_seeds(rows, args.bound, profiles[-1])
    with open(os.path.join(args.out, "quality.md"), "w") as f:
        f.write(text + "\n")
    print(text)
    return 1 if result["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
