#!/usr/bin/python3
"""Runs a simulator scenario through the library in this process and plots its tracks.

    PYTHONPATH=build/release/python /usr/bin/python3 tools/examples/plot_scenario.py beam
    ... plot_scenario.py my_scenario.json --output my.png --profile search_gate_limit=11.34

Truth paths are dashed, target plots grey, every track life a coloured line, beam-dwell updates
circled. The metrics of tools/velmora_report.py are printed.
"""

import argparse
import ast

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import velmora  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenario", nargs="?", default="crossing",
                        help="a built-in scenario (%s) or a scenario file"
                        % ", ".join(velmora.builtin_scenarios()))
    parser.add_argument("--output", help="picture file (default tracks_<scenario>.png)")
    parser.add_argument("--profile", nargs="*", default=[], metavar="FIELD=VALUE",
                        help="tracking-profile fields for the run, over the defaults")
    args = parser.parse_args()
    profile = {}
    for item in args.profile:
        key, _, value = item.partition("=")
        profile[key] = ast.literal_eval(value)

    run = velmora.run_scenario(args.scenario, profile=profile or None)
    m = run.metrics
    print("%s: %d targets, %d tracks, RMSE %.0f m, GOSPA %.0f m, %d false tracks"
          % (run.name, m["targets"], m["tracks"], m["rmse_position_m"] or 0, m["gospa_mean"] or 0,
             m["false_tracks"]))

    fig, ax = plt.subplots(figsize=(9, 8))
    target_plots = run.plots[run.plots["truth_id"] != 0]
    ax.scatter(target_plots["x"] / 1e3, target_plots["y"] / 1e3, s=2, c="0.6", label="plots")
    for tid in np.unique(run.truth["target_id"]):
        t = run.truth[run.truth["target_id"] == tid]
        ax.plot(t["x"] / 1e3, t["y"] / 1e3, "k--", lw=0.8)
    # The latest element of every track row; a new id after a deletion is a new line.
    latest = run.rows[(run.rows["kind"] == "track")
                      & (run.rows["element"] == run.rows["point_count"] - 1)]
    cmap = plt.get_cmap("tab20")
    for tid in np.unique(latest["track_id"]):
        r = latest[latest["track_id"] == tid]
        ax.plot(r["x"] / 1e3, r["y"] / 1e3, color=cmap(tid % 20), lw=1.4)
        ax.annotate(str(tid), (r["x"][-1] / 1e3, r["y"][-1] / 1e3), fontsize=7)
    beam = latest[latest["beam_cycle_row"] == 1]
    if len(beam):
        ax.scatter(beam["x"] / 1e3, beam["y"] / 1e3, s=16, facecolors="none", edgecolors="red",
                   label="beam-dwell updates")
    ax.set_aspect("equal")
    ax.set_xlabel("x [km]")
    ax.set_ylabel("y [km]")
    ax.set_title("%s: tracks coloured by id" % run.name)
    ax.grid(True, lw=0.3)
    ax.legend(loc="best", fontsize=8)
    output = args.output or "tracks_%s.png" % run.name
    fig.savefig(output, bbox_inches="tight")
    print("picture:", output)


if __name__ == "__main__":
    main()
