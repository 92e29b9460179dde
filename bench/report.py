#!/usr/bin/python3
"""Runs the load benchmarks and prints their figures as Markdown tables.

Every search-cycle figure is also shown as a multiple of its memcpy bound (the bytes the cycle's
data flow writes, copied with memcpy in the same run) and, when the benchmark program offers the
direct candidate gathering as well, as a speed-up over it.

    bench/report.py                       # build/release, 3 repetitions, the medians
    bench/report.py --build build/release --repetitions 5 --json out/bench
    bench/report.py --from-json out/bench   # the tables again, from the saved results

Qt's default message handler writes every debug message to stderr; the benchmarks' stderr goes
to /dev/null, so the default-handler figures are those of a host whose stderr is discarded, not
a terminal (a terminal is slower).
"""

import argparse
import json
import os
import re
import subprocess
import sys

PROGRAMS = ("cycle_benchmark", "stages_benchmark")
PROFILES = {0: "default", 1: "radar"}
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def run(program, repetitions, extra):
    command = [program, "--benchmark_format=json",
               f"--benchmark_repetitions={repetitions}"] + extra
    if repetitions > 1:
        command.append("--benchmark_report_aggregates_only=true")
    with open(os.devnull, "w") as devnull:
        out = subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=devnull, text=True)
    # A filter that matches nothing in this program leaves its output empty.
    return json.loads(out.stdout) if out.stdout.strip() else {"benchmarks": []}


def results(report):
    """One entry per benchmark: the median of the repetitions, or the single run."""
    chosen = {}
    for b in report["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
        elif name in chosen:
            continue
        chosen[name] = b
    return chosen


def parse(name):
    base = name.split("/")[0]
    args = {k: float(v) for k, v in re.findall(r"(\w+):([-\d.]+)", name) if k != "min_time"}
    return base, args


def ms(b):
    return b["real_time"] * TO_MS[b["time_unit"]]


def fmt(value, digits=3):
    if value is None:
        return "-"
    if value == 0:
        return "0"
    if abs(value) >= 100:
        return f"{value:.0f}"
    return f"{value:.{digits}g}"


def search_cycle_table(entries):
    cycles, bounds = {}, {}
    for name, b in entries.items():
        base, a = parse(name)
        key = (int(a.get("tracks", 0)), int(a.get("plots", 0)), int(a.get("profile", 0)))
        if base == "BM_search_cycle":
            cycles.setdefault(key, {})[int(a.get("form", 0))] = b
        elif base == "BM_memcpy_bound":
            bounds[key] = b
    lines = ["| tracks x plots | profile | live tracks | plots | gated pairs | cycle [ms] "
             "| memcpy bound [ms] | x bound | direct form [ms] | x faster than direct |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for key in sorted(cycles, key=lambda k: (k[2], k[0], k[1])):
        forms = cycles[key]
        lib = forms.get(0)
        direct = forms.get(1)
        bound = bounds.get(key)
        t = ms(lib)
        bound_ms = ms(bound) if bound else None
        lines.append("| {} x {} | {} | {:.0f} | {:.0f} | {:.0f} | {} | {} | {} | {} | {} |".format(
            key[0], key[1], PROFILES[key[2]], lib["tracks"], lib["plots"], lib["gated_pairs"],
            fmt(t), fmt(bound_ms), fmt(t / bound_ms if bound_ms else None),
            fmt(ms(direct)) if direct else "-",
            fmt(ms(direct) / t) if direct else "-"))
    return lines


def message_table(entries):
    one, cycle = {}, {}
    for name, b in entries.items():
        base, a = parse(name)
        if base == "BM_debug_message":
            one[int(a["handler"])] = b
        elif base == "BM_search_cycle_messages":
            cycle.setdefault((int(a["tracks"]), int(a["plots"])), {})[int(a["handler"])] = b
    if not one and not cycle:
        return []
    lines = ["| measure | default handler (stderr) | discarding handler | difference |",
             "|---|---|---|---|"]
    message_ns = None
    if 0 in one and 1 in one:
        d, q = one[0]["real_time"] * TO_MS[one[0]["time_unit"]] * 1e6, one[1]["real_time"] * \
            TO_MS[one[1]["time_unit"]] * 1e6
        message_ns = (d, q)
        lines.append(f"| one qDebug [ns] | {fmt(d)} | {fmt(q)} | {fmt(d - q)} |")
    for key in sorted(cycle):
        h = cycle[key]
        if 0 in h and 1 in h:
            d, q = ms(h[0]), ms(h[1])
            pairs = h[0]["gated_pairs"]
            lines.append(f"| cycle {key[0]} x {key[1]} [ms], measured | {fmt(d)} | {fmt(q)} "
                         f"| {fmt(d - q)} |")
            if message_ns:
                lines.append(f"| cycle {key[0]} x {key[1]}: {pairs:.0f} gated pairs x one "
                             f"qDebug [ms] | {fmt(pairs * message_ns[0] * 1e-6)} "
                             f"| {fmt(pairs * message_ns[1] * 1e-6)} "
                             f"| {fmt(pairs * (message_ns[0] - message_ns[1]) * 1e-6)} |")
    return lines


STAGE_COUNTERS = {
    "BM_initiation_clutter": ("plots", "chains", "tracks"),
    "BM_initiation_patch": ("plots", "chains", "tracks"),
    "BM_merge": ("held", "new"),
    "BM_beam_dwell": ("plots", "tracks", "updated"),
    "BM_beam_ctrl": ("tracks", "valid"),
}


def stage_table(entries):
    """One row per call and arguments; a call measured in both forms (the form argument) shows
    its direct form beside it, from the same run."""
    lines = ["| call | arguments | time [us] | direct form [us] | x faster than direct | counters |",
             "|---|---|---|---|---|---|"]
    order = list(STAGE_COUNTERS)
    chosen = [(parse(n), entries[n]) for n in entries if parse(n)[0] in STAGE_COUNTERS]
    direct = {}
    for (base, a), b in chosen:
        if int(a.get("form", 0)) == 1:
            direct[(base, tuple(sorted((k, v) for k, v in a.items() if k != "form")))] = b
    chosen = [e for e in chosen if int(e[0][1].get("form", 0)) == 0]
    chosen.sort(key=lambda e: (order.index(e[0][0]), sorted(e[0][1].items())))
    for (base, a), b in chosen:
        shown = {k: v for k, v in a.items() if k != "form"}
        args = ", ".join(f"{k} {PROFILES[int(v)] if k == 'profile' else int(v)}"
                         for k, v in shown.items())
        counters = ", ".join(f"{c} {b[c]:.0f}" for c in STAGE_COUNTERS[base] if c in b)
        d = direct.get((base, tuple(sorted(shown.items()))))
        d_us, ratio = ("-", "-") if d is None else (fmt(ms(d) * 1e3), fmt(ms(d) / ms(b)))
        lines.append(f"| {base[3:]} | {args} | {fmt(ms(b) * 1e3)} | {d_us} | {ratio} "
                     f"| {counters} |")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release", help="the release build folder")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--filter", default=None, help="--benchmark_filter for both programs")
    parser.add_argument("--programs", nargs="+", default=list(PROGRAMS), choices=PROGRAMS)
    parser.add_argument("--json", default=None,
                        help="write the raw results here (PROGRAM.json for each program)")
    parser.add_argument("--from-json", default=None,
                        help="print the tables of results written earlier with --json")
    args = parser.parse_args()

    extra = [f"--benchmark_filter={args.filter}"] if args.filter else []
    entries, context = {}, None
    for program in args.programs:
        if args.from_json:
            with open(os.path.join(args.from_json, program + ".json")) as f:
                report = json.load(f)
        else:
            report = run(os.path.join(args.build, "bench", program), args.repetitions, extra)
            if args.json:
                os.makedirs(args.json, exist_ok=True)
                with open(os.path.join(args.json, program + ".json"), "w") as f:
                    json.dump(report, f, indent=1)
        context = context or report.get("context", {})
        entries.update(results(report))

    if context:
        print(f"{context.get('num_cpus')} x {context.get('mhz_per_cpu')} MHz, "
              f"load {', '.join(f'{x:.1f}' for x in context.get('load_avg', []))}; "
              f"medians of {args.repetitions} repetitions, wall time\n")
    for title, table in (("Search cycle (the mode-1 call)", search_cycle_table(entries)),
                         ("Debug message, one per gated pair", message_table(entries)),
                         ("Other calls", stage_table(entries))):
        if len(table) > 2:
            print(f"### {title}\n")
            print("\n".join(table))
            print()


if __name__ == "__main__":
    sys.exit(main())
