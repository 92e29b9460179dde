#!/usr/bin/python3
"""What the Python layer adds to a search cycle at 100 tracks and 150 plots.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_overhead.py [--scans N]

Google Benchmark cannot time Python, so this script does, with the library's own time taken in
C++ through the same module path:

- Scene: 100 aircraft on a ring of bearings at 8 to 23 km, flying 150 m/s across the line of
  sight, and 50 clutter plots a scan (seeded), so every scan sends 150 reports. A scan is what a
  host sends: the batch with the reports, the batch that releases them from the merger's
  hold-back, and the batch whose cycle_counter asks for the search cycle; then beam_ctrl().
  After a warm-up that confirms the tracks, every measured search cycle reports 100 tracks.
- Python time: time.perf_counter_ns() around the module calls of one host step (preprocess,
  process, beam_ctrl) as a Python host writes them.
- Library time: Processor.library_ns, the nanoseconds the module measured with steady_clock
  around the library call itself (data_preprocess, track_process, Beam_Ctrl), after the GIL
  is released and the library lock taken.
- Overhead = Python time - library time: argument checks, pybind11 dispatch, releasing and
  taking back the GIL, the lock, and copying the rows and ids into new numpy arrays.

Prints the median over the measured scans of the overhead of each step and of the library's
search cycle, and the overhead of a whole scan as a share of that search cycle.
"""

import argparse
import math
import statistics
import time

import numpy as np

import velmora

TRACKS = 100
CLUTTER = 50
SCAN_S = 2.0
PARAMS = {
    "work_mode": 1,
    "revisit_period": [SCAN_S] * 3,
    "confirm_plot_count": 3,
    "init_speed_min": 5,
    "init_speed_max": 400,
    "q_model1": 1,
    "q_model2_fast": 300, "q_model2_slow": 300,
    "q_model3_fast": 3000, "q_model3_slow": 3000,
}


def scene_batch(scan, rng):
    """The scan's 150 reports: every aircraft, then the clutter, as one search batch."""
    t = scan * SCAN_S
    batch = velmora.new_batch(TRACKS + CLUTTER, cycle_counter=16 * scan + 1)
    i = np.arange(TRACKS)
    bearing = 0.1 + 2 * math.pi * i / TRACKS
    r0 = 8000 + 15000.0 * (i % 7) / 7
    x = r0 * np.cos(bearing) - 150 * t * np.sin(bearing)
    y = r0 * np.sin(bearing) + 150 * t * np.cos(bearing)
    ground = np.hypot(x, y)
    height = 1000.0
    r = batch[:TRACKS]
    r["range"] = np.hypot(ground, height) + rng.normal(0, 10, TRACKS)
    r["azimuth"] = np.degrees(np.arctan2(y, x)) % 360 + np.degrees(rng.normal(0, 0.002, TRACKS))
    r["elevation"] = np.degrees(np.arctan2(height, ground))
    # Flying across the line of sight: closing speed from the range change alone.
    r["radial_velocity"] = -(x * -150 * np.sin(bearing) + y * 150 * np.cos(bearing)) / ground
    r["amplitude"] = 20
    c = batch[TRACKS:]
    c["range"] = rng.uniform(5000, 30000, CLUTTER)
    c["azimuth"] = rng.uniform(0, 360, CLUTTER)
    c["elevation"] = rng.uniform(0, 5, CLUTTER)
    c["radial_velocity"] = rng.uniform(-40, 40, CLUTTER)
    c["amplitude"] = 10
    batch["time_ms"] = int(t * 1000)
    batch["prt"] = 100
    return batch


def timed(proc, calls):
    """(python ns, library ns) of the calls."""
    lib0 = proc.library_ns
    t0 = time.perf_counter_ns()
    out = calls()
    python = time.perf_counter_ns() - t0
    return python, proc.library_ns - lib0, out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scans", type=int, default=300, help="measured scans")
    parser.add_argument("--warmup", type=int, default=8, help="scans before measuring")
    args = parser.parse_args()
    rng = np.random.default_rng(7)
    steps = {"reports (mode 2)": [], "release (mode 2)": [], "search cycle (mode 1)": [],
             "beam_ctrl": []}
    cycle_library, track_counts = [], []
    with velmora.Processor(PARAMS) as proc:
        for scan in range(args.warmup + args.scans):
            reports = scene_batch(scan, rng)
            release = velmora.new_batch(0, cycle_counter=16 * scan + 2)
            cycle = velmora.new_batch(0, cycle_counter=16 * (scan + 1))
            results = [
                timed(proc, lambda: proc.process(proc.preprocess(reports))),
                timed(proc, lambda: proc.process(proc.preprocess(release))),
                timed(proc, lambda: proc.process(proc.preprocess(cycle))),
                timed(proc, proc.beam_ctrl),
            ]
            if scan < args.warmup:
                continue
            for (python, library, _), samples in zip(results, steps.values()):
                samples.append((python, library))
            cycle_library.append(results[2][1])
            track_counts.append(len(results[2][2][0]))
    print("velmora Python layer, %d measured scans, %d reports a scan, tracks per cycle %d to %d"
          % (args.scans, TRACKS + CLUTTER, min(track_counts), max(track_counts)))
    print("%-24s %14s %14s" % ("call (median)", "library [us]", "overhead [us]"))
    scan_overhead = []
    for name, samples in steps.items():
        print("%-24s %14.1f %14.1f" % (name, statistics.median(s[1] for s in samples) / 1e3,
                                       statistics.median(s[0] - s[1] for s in samples) / 1e3))
    for i in range(args.scans):
        scan_overhead.append(sum(s[i][0] - s[i][1] for s in steps.values()))
    cycle = statistics.median(cycle_library)
    per_scan = statistics.median(scan_overhead)
    per_call = statistics.median((s[0] - s[1]) for s in steps["search cycle (mode 1)"])
    print("search cycle in the library: %.3f ms (median)" % (cycle / 1e6))
    print("Python overhead of the search-cycle call: %.1f us = %.2f %% of the search cycle"
          % (per_call / 1e3, 100 * per_call / cycle))
    print("Python overhead of a whole scan (4 calls, 7 module methods): %.1f us = %.2f %%"
          % (per_scan / 1e3, 100 * per_scan / cycle))


if __name__ == "__main__":
    main()
