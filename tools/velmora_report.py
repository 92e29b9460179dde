#!/usr/bin/python3
"""Metrics and a picture for velmora-sim output folders, and one summary table.

    /usr/bin/python3 tools/velmora_report.py OUT/crossing OUT/fighter ...

For each folder: writes metrics.json (velmora_metrics.py defines every metric) and tracks.png
(truth paths, plots, tracks coloured by id, beam-served stretches, exclusion zones; the title
names the run's tracking profile), then prints a table with a row per scenario: the library's
figures and, beside them, the clairvoyant reference's scans to confirm and the ratios of the
RMSE and GOSPA to the reference's (velmora_reference.py). --bound adds, per scenario with
straight-flight targets, their posterior Cramer-Rao bound beside the reference's error.
"""

import argparse
import csv
import math
import os
import sys
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import velmora_metrics  # noqa: E402


def _zone_polygon(zone):
    """Outline of an annular sector zone in km."""
    import numpy as np

    a = np.radians(np.linspace(zone["azimuth_min"], zone["azimuth_max"], 40))
    r0, r1 = zone["range_min"] / 1000.0, zone["range_max"] / 1000.0
    xs = np.concatenate([r1 * np.cos(a), r0 * np.cos(a[::-1])])
    ys = np.concatenate([r1 * np.sin(a), r0 * np.sin(a[::-1])])
    return np.column_stack([xs, ys])


def draw(folder, metrics, truth, rows, run):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.patches import Polygon

    fig, ax = plt.subplots(figsize=(10, 9), dpi=100)

    # Plots sent: target plots and clutter.
    px, py, cx, cy = [], [], [], []
    with open(os.path.join(folder, "plots.csv"), newline="") as f:
        for r in csv.DictReader(f):
            (px if r["truth_id"] != "0" else cx).append(float(r["x"]) / 1000)
            (py if r["truth_id"] != "0" else cy).append(float(r["y"]) / 1000)
    ax.scatter(cx, cy, s=2, c="0.75", marker=".", label="clutter plots", zorder=1)
    ax.scatter(px, py, s=3, c="0.45", marker=".", label="target plots", zorder=2)

    # Truth paths.
    for i, (tid, tr) in enumerate(sorted(truth.items())):
        ax.plot(tr.x / 1000, tr.y / 1000, color="black", lw=0.8, ls="--", zorder=3,
                label="truth" if i == 0 else None)
        if len(truth) <= 12:
            ax.annotate("T%d" % tid, (tr.x[0] / 1000, tr.y[0] / 1000), fontsize=8, zorder=6)

    # Tracks: one line per life, coloured by id; beam-dwell rows marked.
    cmap = plt.get_cmap("tab20")
    lives = {}
    beam_x, beam_y = [], []
    for r in rows:
        if r["kind"] != "track" or r["element"] != r["point_count"] - 1:
            continue
        lives.setdefault(r["life"], ([], [], r["track_id"]))
        lives[r["life"]][0].append(r["x"] / 1000)
        lives[r["life"]][1].append(r["y"] / 1000)
        if r["beam_cycle_row"] == 1:
            beam_x.append(r["x"] / 1000)
            beam_y.append(r["y"] / 1000)
    false_lives = set(metrics["false_track_lives"])
    for life, (xs, ys, tid) in lives.items():
        style = dict(color=cmap(tid % 20), lw=1.4, zorder=4)
        if life in false_lives:
            style.update(lw=0.9, ls=":")
        ax.plot(xs, ys, **style)
        if len(lives) <= 40:
            ax.annotate(str(tid), (xs[-1], ys[-1]), fontsize=7, color=style["color"], zorder=6)
    if beam_x:
        ax.scatter(beam_x, beam_y, s=16, facecolors="none", edgecolors="red", lw=0.8, zorder=5,
                   label="beam-dwell updates")

    # Exclusion zones.
    for i, z in enumerate(run.get("init_zones", [])):
        ax.add_patch(Polygon(_zone_polygon(z), closed=True, fill=False, hatch="//", ec="tab:green",
                             lw=1.2, label="initiation exclusion zone" if i == 0 else None))
    for i, z in enumerate(run.get("beam_zones", [])):
        ax.add_patch(Polygon(_zone_polygon(z), closed=True, fill=False, hatch="\\\\", ec="tab:red",
                             lw=1.2, label="beam exclusion zone" if i == 0 else None))
    ax.plot([0], [0], marker="^", color="tab:blue", ms=9, ls="none", label="radar", zorder=6)

    # Frame the truth, the zones and the radar; clutter may lie further out.
    xs = [0.0] + [v / 1000 for tr in truth.values() for v in (tr.x.min(), tr.x.max())]
    ys = [0.0] + [v / 1000 for tr in truth.values() for v in (tr.y.min(), tr.y.max())]
    for z in run.get("init_zones", []) + run.get("beam_zones", []):
        poly = _zone_polygon(z)
        xs += list(poly[:, 0])
        ys += list(poly[:, 1])
    pad = 0.08 * max(max(xs) - min(xs), max(ys) - min(ys), 1.0)
    ax.set_xlim(min(xs) - pad, max(xs) + pad)
    ax.set_ylim(min(ys) - pad, max(ys) + pad)
    ax.set_aspect("equal")
    ax.grid(True, lw=0.3)
    ax.set_xlabel("x [km]")
    ax.set_ylabel("y [km]")
    m = metrics
    description = textwrap.shorten(run.get("description", ""), width=80, placeholder="...")
    ax.set_title("%s (%s profile): %s\nGOSPA %.0f m, RMSE %s m, confirmed %s, %d tracks, %d false"
                 % (m["scenario"], profile_name(run), description, m["gospa_mean"] or 0,
                    _fmt(m["rmse_position_m"], 0), _pct(m["confirmed_fraction"]), m["tracks"],
                    m["false_tracks"]), fontsize=10)
    ax.legend(loc="best", fontsize=8)
    path = os.path.join(folder, "tracks.png")
    tmp = os.path.join(folder, ".tracks.tmp.png")
    fig.savefig(tmp, bbox_inches="tight")
    plt.close(fig)
    os.replace(tmp, path)
    velmora_metrics.note_output(folder, "tracks.png")
    return path


def profile_name(run):
    """The tracking profile of a run as run.json names it: default, radar, scenario or a file."""
    return os.path.basename(run.get("profile_source", "default"))


def _fmt(v, digits=1):
    return "-" if v is None else "%.*f" % (digits, v)


def _pct(v):
    return "-" if v is None else "%.0f%%" % (100 * v)


def _ref(m, key):
    return m.get("reference", {}).get(key)


def _ratio(m, key):
    return m.get("to_reference", {}).get(key)


COLUMNS = [
    ("scenario", lambda m: m["scenario"]),
    ("targets", lambda m: str(m["targets"])),
    ("tracks", lambda m: str(m["tracks"])),
    ("confirmed", lambda m: _pct(m["confirmed_fraction"])),
    ("scans to confirm", lambda m: _fmt(m["scans_to_confirm_mean"])),
    ("ref scans", lambda m: _fmt(_ref(m, "scans_to_confirm_mean"))),
    ("RMSE pos [m]", lambda m: _fmt(m["rmse_position_m"], 0)),
    ("/ref", lambda m: _fmt(_ratio(m, "rmse_position"), 2)),
    ("RMSE vel [m/s]", lambda m: _fmt(m["rmse_velocity_mps"])),
    ("/ref", lambda m: _fmt(_ratio(m, "rmse_velocity"), 2)),
    ("GOSPA [m]", lambda m: _fmt(m["gospa_mean"], 0)),
    ("/ref", lambda m: _fmt(_ratio(m, "gospa"), 2)),
    ("id sw", lambda m: str(m["id_switches"])),
    ("frag", lambda m: str(m["fragmentations"])),
    ("false (/h)", lambda m: "%d (%.0f)" % (m["false_tracks"], m["false_tracks_per_hour"] or 0)),
    ("beam [Hz]", lambda m: _fmt(m["beam"]["update_rate_hz"], 2)),
    ("ms/cycle", lambda m: _fmt(m["search_cycle_ms_mean"], 2)),
]


def table(all_metrics):
    cells = [[name for name, _ in COLUMNS]] + [[f(m) for _, f in COLUMNS] for m in all_metrics]
    widths = [max(len(r[i]) for r in cells) for i in range(len(COLUMNS))]
    lines = []
    for k, r in enumerate(cells):
        lines.append("| " + " | ".join(c.rjust(w) if i else c.ljust(w) for i, (c, w) in
                                       enumerate(zip(r, widths))) + " |")
        if k == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


BOUND_SCANS = (2, 3, 4, 5, 7, 10, 15, 20, 30, 40, 50, 60)


def bound_table(m, scans=BOUND_SCANS):
    """The straight-flight targets' bound beside the reference's error, at a few scan ages."""
    straight = m.get("reference", {}).get("straight_flight", {})
    entries = {e["scan"]: e for e in straight.get("by_scan", [])}
    lines = ["%s: posterior Cramer-Rao bound of straight flight (targets %s) and the reference's "
             "RMS error, by scans since the first plot" % (m["scenario"], straight.get("targets")),
             "| scan | targets | bound pos [m] | ref pos [m] | bound vel [m/s] | ref vel [m/s] |",
             "|---|---|---|---|---|---|"]
    for k in scans:
        e = entries.get(k)
        if e:
            lines.append("| %d | %d | %.0f | %.0f | %.1f | %.1f |"
                         % (k, e["n"], e["pcrb_position_m"], e["rmse_position_m"],
                            e["pcrb_velocity_mps"], e["rmse_velocity_mps"]))
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="+", help="velmora-sim output folders")
    parser.add_argument("--no-picture", action="store_true", help="metrics.json only")
    parser.add_argument("--bound", action="store_true",
                        help="also print the straight-flight bound beside the reference's error")
    args = parser.parse_args(argv)
    results, pictures = [], []
    for folder in args.folders:
        if not os.path.exists(os.path.join(folder, "run.json")):
            print("velmora_report: %s is not a complete velmora-sim output folder" % folder,
                  file=sys.stderr)
            return 1
        metrics, truth, rows, run = velmora_metrics.compute_folder(folder)
        velmora_metrics.write_json(os.path.join(folder, "metrics.json"), metrics)
        velmora_metrics.note_output(folder, "metrics.json")
        results.append(metrics)
        if not args.no_picture:
            pictures.append(draw(folder, metrics, truth, rows, run))
    print(table(results))
    if args.bound:
        for m in results:
            if m.get("reference", {}).get("straight_flight", {}).get("targets"):
                print()
                print(bound_table(m))
    if pictures:
        print()
        for p in pictures:
            print("picture: %s" % p)
    return 0


if __name__ == "__main__":
    sys.exit(main())
