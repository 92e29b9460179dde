#!/usr/bin/python3
"""Draws a soak run's per-day table: resident memory, and the search cycle's percentiles.

    build/release/bench/long_run/velmora-soak --days 30 > soak.txt
    bench/long_run/soak_picture.py soak.txt soak.png [--wrap-day D]

Reads the day rows velmora-soak prints (day, RSS, p50, p90, p99, p99.9, max, ...); --wrap-day
marks the simulated day in which the host's 32-bit millisecond clock wraps.
"""

import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_days(path):
    days = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 7 and fields[0].isdigit():
                day = int(fields[0])
                rss, p50, p90, p99, p999, worst = (float(v) for v in fields[1:7])
                days.append((day, rss, p50, p90, p99, p999, worst))
    return days


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table", help="velmora-soak's standard output")
    parser.add_argument("picture", help="the PNG to write")
    parser.add_argument("--wrap-day", type=float, help="day of the host clock's wrap")
    args = parser.parse_args()
    days = read_days(args.table)
    if not days:
        sys.exit(f"{args.table}: no day rows (is it velmora-soak's standard output?)")

    day = [d[0] for d in days]
    fig, (memory, cycle) = plt.subplots(2, 1, figsize=(8, 6), sharex=True)
    memory.plot(day, [d[1] for d in days], "o-", color="tab:blue")
    first = days[0][1]
    memory.axhspan(first, first * 1.05, color="tab:green", alpha=0.15,
                   label="within 5 % of day 1")
    memory.set_ylim(0, max(d[1] for d in days) * 1.3)
    memory.set_ylabel("resident memory [MiB]")
    memory.legend(loc="lower right")
    for column, name, style in ((2, "p50", "o-"), (4, "p99", "s-"), (6, "max", "^:")):
        cycle.plot(day, [d[column] for d in days], style, label=name)
    cycle.set_yscale("log")
    cycle.set_ylabel("search cycle [ms]")
    cycle.set_xlabel("simulated day")
    cycle.legend(loc="upper right")
    for axes in (memory, cycle):
        axes.grid(True, alpha=0.3)
        if args.wrap_day is not None:
            axes.axvline(args.wrap_day, color="grey", linestyle="--")
    if args.wrap_day is not None:
        memory.annotate("32-bit clock wraps", (args.wrap_day, memory.get_ylim()[1] * 0.9),
                        ha="right", fontsize=8, color="grey")
    fig.suptitle(f"Soak: {len(days)} simulated days, 200 aircraft in clutter")
    fig.tight_layout()
    fig.savefig(args.picture, dpi=100)


if __name__ == "__main__":
    main()
