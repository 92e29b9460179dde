#!/usr/bin/python3
"""One table of velmora-replay runs next to the radar's own tracker, and a picture per run.

    /usr/bin/python3 tools/velmora_replay_report.py OUT/radar OUT/default ...

Reads each folder's report.json and run.json (and the wall time scripts/replay-figures wrote
into it, FOLDER/time.txt), prints a Markdown table with one column per run and one for the radar's
tracker (taken from the first run), and writes FOLDER/tracks.png: the plots within the compare
range in grey and the library's tracks coloured by track, east to the right and north up.
"""

import argparse
import csv
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import velmora_metrics  # noqa: E402


def _load(folder):
    with open(os.path.join(folder, "report.json")) as f:
        report = json.load(f)
    with open(os.path.join(folder, "run.json")) as f:
        run = json.load(f)
    wall = None
    # scripts/replay-figures keeps it in the folder (time.txt); an older run beside it.
    time_file = os.path.join(folder, "time.txt")
    if not os.path.exists(time_file):
        time_file = folder.rstrip("/") + ".time"
    if os.path.exists(time_file):
        with open(time_file) as f:
            words = f.read().split()
        wall = float(words[2]) if len(words) > 2 else None
    return report, run, wall


def _num(v, fmt):
    return "-" if v is None else fmt % v


def _column(side, run=None, wall=None):
    return [
        "%d/%d" % (side["tracked"], side["airborne_aircraft_in_range"]),
        "%s (%d)" % (_num(side["track_ids_per_aircraft_mean"], "%.2f"),
                     side["track_ids_per_aircraft_max"]),
        _num(side["purity"], "%.4f"),
        _num(side["purity_airborne_in_range"], "%.4f"),
        "%d (%d)" % (side["tracks"], side["tracks_without_identity"]),
        "%s / %s" % (_num(side["speed_error_median_mps"], "%.2f"),
                     _num(side["speed_error_p90_mps"], "%.2f")),
        "%s / %s" % (_num(side["course_error_median_deg"], "%.2f"),
                     _num(side["course_error_p90_deg"], "%.2f")),
        "%d" % side["velocity_compared_plots"],
        "%s / %s" % (_num(side["wings_level_speed_error_median_mps"], "%.2f"),
                     _num(side["wings_level_speed_error_p90_mps"], "%.2f")),
        "%s / %s" % (_num(side["wings_level_course_error_median_deg"], "%.2f"),
                     _num(side["wings_level_course_error_p90_deg"], "%.2f")),
        "%d" % side["wings_level_compared_plots"],
        "-" if run is None else "%.3f / %.3f" % (run["search_cycle_ms_mean"],
                                                 run["search_cycle_ms_max"]),
        "-" if run is None else "%.1f (%.1f)" % (
            wall if wall is not None else run["decode_s"] + run["replay_s"], run["decode_s"]),
    ]


ROWS = [
    "airborne aircraft within range tracked",
    "track ids per aircraft, mean (max)",
    "purity",
    "purity, airborne plots within range",
    "tracks (without identity)",
    "speed error vs BDS 5,0, median / p90 [m/s]",
    "course error vs BDS 5,0, median / p90 [deg]",
    "plots compared with BDS 5,0",
    "wings level: speed error, median / p90 [m/s]",
    "wings level: course error, median / p90 [deg]",
    "wings-level plots compared",
    "search cycle, mean / max [ms]",
    "wall time (decoding) [s]",
]


def table(runs):
    heads = ["velmora, %s profile" % r[0]["profile_name"] for r in runs] + ["radar's tracker"]
    cols = [_column(r[0]["library"], r[1], r[2]) for r in runs]
    cols.append(_column(runs[0][0]["radar"]))
    lines = ["| figure | " + " | ".join(heads) + " |",
             "|---|" + "---|" * len(heads)]
    for i, name in enumerate(ROWS):
        lines.append("| %s | %s |" % (name, " | ".join(c[i] for c in cols)))
    return "\n".join(lines)


def draw(folder, report):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    limit = report["compare_range_m"]
    px, py = [], []
    with open(os.path.join(folder, "plots.csv"), newline="") as f:
        for r in csv.DictReader(f):
            if float(r["range"]) <= limit:
                px.append(float(r["y"]) / 1000)  # east
                py.append(float(r["x"]) / 1000)  # north
    # A track id from its creation to its deletion; ids are reused.
    tracks, generation = {}, {}
    with open(os.path.join(folder, "rows.csv"), newline="") as f:
        for r in csv.DictReader(f):
            if r["kind"] == "deleted":
                generation[r["track_id"]] = generation.get(r["track_id"], 0) + 1
            elif r["kind"] == "track" and r["updated"] == "1":
                key = (int(r["track_id"]), generation.get(r["track_id"], 0))
                tracks.setdefault(key, []).append((float(r["y"]) / 1000, float(r["x"]) / 1000))
    fig, ax = plt.subplots(figsize=(10, 10), dpi=100)
    ax.scatter(px, py, s=1, c="0.7", marker=".", label="plots", zorder=1)
    cmap = plt.get_cmap("tab20")
    for i, (key, pts) in enumerate(sorted(tracks.items())):
        xs, ys = zip(*pts)
        ax.plot(xs, ys, lw=0.8, color=cmap(i % 20), zorder=2)
    ax.set_xlim(-limit / 1000, limit / 1000)
    ax.set_ylim(-limit / 1000, limit / 1000)
    ax.set_aspect("equal")
    ax.set_xlabel("east [km]")
    ax.set_ylabel("north [km]")
    lib = report["library"]
    ax.set_title("%s profile: %d tracks, %d/%d airborne aircraft tracked" % (
        report["profile_name"], lib["tracks"], lib["tracked"], lib["airborne_aircraft_in_range"]))
    ax.legend(loc="upper right")
    fig.tight_layout()
    fig.savefig(os.path.join(folder, "tracks.png"))
    plt.close(fig)
    velmora_metrics.note_output(folder, "tracks.png")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--no-picture", action="store_true")
    args = parser.parse_args(argv)
    runs = [_load(f) for f in args.folders]
    print(table(runs))
    if not args.no_picture:
        for folder, run in zip(args.folders, runs):
            draw(folder, run[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
