#!/usr/bin/python3
"""Tracking quality over seeds: every built-in scenario, several seeds, both profiles.

    /usr/bin/python3 tools/quality_seeds.py [--sim build/release/tools/velmora-sim]
        [--out out/quality] [--seeds 1-8] [--profiles default,radar] [--scenarios a,b] [-j 4]

Each run is a built-in scenario (`velmora-sim --print NAME`) with its "seed" replaced, run with
`--profile`; its metrics (velmora_metrics.py, with the clairvoyant reference) go to the run's
metrics.json. The table has a row per scenario and profile, over the seeds:

- GOSPA: the mean over seeds of each run's mean GOSPA, and the same of the reference;
  /ref is their ratio, and worst /ref the largest single seed's ratio;
- scans to confirm of the library and of the reference (means over seeds of the run means);
- id switches: their sum over the seeds, and on how many seeds any occurred; beside them the
  reference's (by the same definition: the per-cycle assignment may swap coincident tracks);
- false tracks: their sum over the seeds.

Below the table, for one straight-flight scenario (--bound, crossing by default), the
posterior Cramer-Rao bound beside the reference's RMS error by scan, over all seeds.

Writes OUT/quality.json (every run's figures) and OUT/quality.md (the tables), and prints them.
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import velmora_metrics  # noqa: E402
from velmora_report import BOUND_SCANS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def seed_list(text):
    seeds = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        seeds += list(range(int(lo), int(hi or lo) + 1))
    return seeds


def profile_label(profile):
    """A profile's name in the table and the output folder: default, radar, or a profile file's
    name without its folder and .json (a JSON object like a scenario's "profile", with "base")."""
    return os.path.splitext(os.path.basename(profile))[0]


def run_one(sim, out, scenario, profile, seed):
    """Runs one scenario with one seed and profile; returns its figures."""
    source = json.loads(subprocess.run([sim, "--print", scenario], check=True,
                                       capture_output=True, text=True).stdout)
    source["seed"] = seed
    base = os.path.join(out, profile_label(profile), "seed%d" % seed)
    os.makedirs(base, exist_ok=True)
    path = os.path.join(base, scenario + ".json")
    with open(path, "w") as f:
        json.dump(source, f, indent=2)
    subprocess.run([sim, "--scenario", path, "--profile", profile, "--out", base, "--quiet"],
                   check=True)
    folder = os.path.join(base, scenario)
    m = velmora_metrics.compute_folder(folder)[0]
    velmora_metrics.write_json(os.path.join(folder, "metrics.json"), m)
    ref = m["reference"]
    return {"scenario": scenario, "profile": profile_label(profile), "seed": seed,
            "gospa": m["gospa_mean"], "reference_gospa": ref["gospa_mean"],
            "gospa_ratio": m["to_reference"]["gospa"],
            "rmse_position_m": m["rmse_position_m"], "reference_rmse_position_m":
            ref["rmse_position_m"], "rmse_velocity_mps": m["rmse_velocity_mps"],
            "reference_rmse_velocity_mps": ref["rmse_velocity_mps"],
            "scans_to_confirm": m["scans_to_confirm_mean"],
            "reference_scans_to_confirm": ref["scans_to_confirm_mean"],
            "id_switches": m["id_switches"], "fragmentations": m["fragmentations"],
            "reference_id_switches": ref["id_switches"],
            "false_tracks": m["false_tracks"], "targets": m["targets"], "tracks": m["tracks"],
            "straight_flight": ref["straight_flight"]["by_scan"]}


def bound_over_seeds(results, scenario, profile):
    """The straight-flight bound and the reference's error by scan, over every seed's targets."""
    sums = {}
    for r in results:
        if r["scenario"] != scenario or r["profile"] != profile:
            continue
        for e in r["straight_flight"]:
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


def mean(values):
    values = [v for v in values if v is not None]
    return sum(values) / len(values) if values else None


def summarise(results, scenarios, profiles):
    rows = []
    for scenario in scenarios:
        for profile in profiles:
            runs = [r for r in results if r["scenario"] == scenario and r["profile"] == profile]
            if not runs:
                continue
            g, gr = mean([r["gospa"] for r in runs]), mean([r["reference_gospa"] for r in runs])
            rows.append({
                "scenario": scenario, "profile": profile, "seeds": len(runs),
                "gospa": g, "reference_gospa": gr, "gospa_ratio": g / gr if g and gr else None,
                "worst_seed_ratio": max(r["gospa_ratio"] for r in runs if r["gospa_ratio"]),
                "rmse_position_ratio": _ratio(runs, "rmse_position_m"),
                "rmse_velocity_ratio": _ratio(runs, "rmse_velocity_mps"),
                "scans_to_confirm": mean([r["scans_to_confirm"] for r in runs]),
                "reference_scans_to_confirm": mean([r["reference_scans_to_confirm"] for r in runs]),
                "id_switches": sum(r["id_switches"] for r in runs),
                "seeds_with_switches": sum(1 for r in runs if r["id_switches"]),
                "reference_id_switches": sum(r["reference_id_switches"] for r in runs),
                "false_tracks": sum(r["false_tracks"] for r in runs),
            })
    return rows


def _ratio(runs, key):
    a, b = mean([r[key] for r in runs]), mean([r["reference_" + key] for r in runs])
    return a / b if a is not None and b else None


def _f(v, digits):
    return "-" if v is None else "%.*f" % (digits, v)


def table(rows):
    lines = ["| scenario | profile | seeds | GOSPA [m] | ref GOSPA [m] | /ref | worst /ref | "
             "pos /ref | vel /ref | scans to confirm | ref scans | id sw (seeds) | ref id sw | false |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        lines.append("| %s | %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %d (%d) | %d | %d |" % (
            r["scenario"], r["profile"], r["seeds"], _f(r["gospa"], 0),
            _f(r["reference_gospa"], 0), _f(r["gospa_ratio"], 2), _f(r["worst_seed_ratio"], 2),
            _f(r["rmse_position_ratio"], 2), _f(r["rmse_velocity_ratio"], 2),
            _f(r["scans_to_confirm"], 2), _f(r["reference_scans_to_confirm"], 2),
            r["id_switches"], r["seeds_with_switches"], r["reference_id_switches"],
            r["false_tracks"]))
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", default=os.path.join(ROOT, "build/release/tools/velmora-sim"))
    parser.add_argument("--out", default="out/quality")
    parser.add_argument("--seeds", default="1-8", help="e.g. 1-8 or 1,3,5")
    parser.add_argument("--profiles", default="default,radar",
                        help="default, radar or profile files (JSON with \"base\"), comma-separated")
    parser.add_argument("--scenarios", default=None, help="default: every built-in one")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--bound", default="crossing",
                        help="the scenario whose straight-flight bound is printed ('' for none)")
    args = parser.parse_args(argv)

    scenarios = (args.scenarios.split(",") if args.scenarios else
                 subprocess.run([args.sim, "--list"], check=True, capture_output=True,
                                text=True).stdout.split())
    profiles = args.profiles.split(",")
    jobs = [(args.sim, args.out, s, p, seed) for s in scenarios for p in profiles
            for seed in seed_list(args.seeds)]
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(run_one, *zip(*jobs)))
    rows = summarise(results, scenarios, [profile_label(p) for p in profiles])
    os.makedirs(args.out, exist_ok=True)
    velmora_metrics.write_json(os.path.join(args.out, "quality.json"),
                               {"runs": results, "summary": rows})
    text = table(rows)
    if args.bound in scenarios:
        text += "\n\n" + bound_over_seeds(results, args.bound, profile_label(profiles[-1]))
    with open(os.path.join(args.out, "quality.md"), "w") as f:
        f.write(text + "\n")
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
