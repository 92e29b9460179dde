"""view.html of a Python session: the run written as a velmora-sim output folder (the files of
tools/README.md), from which the tools' own page writer, velmora_view.py, makes the page."""

import csv
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
# The page writer: beside this module in the package, in tools/view/ of the source tree.
_WRITERS = (os.path.join(HERE, "velmora_view.py"),
            os.path.join(HERE, "..", "..", "tools", "view", "velmora_view.py"))

# The report fields a Run keeps of every turn for its page (a report's 548-byte passthrough and
# reserved bytes are left behind: a long session keeps about 50 bytes a report).
PLOT_FIELDS = ("time_ms", "range", "azimuth", "elevation", "radial_velocity", "amplitude", "prt",
               "freq_code")

_ROW_COLUMNS = ("call", "mode", "sim_time_s", "kind", "row", "element", "track_id", "point_count",
                "x", "y", "height", "vx", "vy", "range", "azimuth", "elevation", "speed",
                "amplitude", "updated", "beam_tracked", "course", "beam_cycle_row", "meas_range",
                "meas_azimuth_deg", "meas_elevation_deg", "meas_radial_velocity", "prt", "time_s",
                "truth_id", "plot_serial")
_PLOT_COLUMNS = ("call", "report_type", "time_ms", "truth_id", "serial", "range", "azimuth",
                 "elevation", "radial_velocity", "amplitude", "prt", "freq_code",
                 "true_radial_velocity", "x", "y")
_TRUTH_COLUMNS = ("time_s", "target_id", "x", "y", "z", "vx", "vy", "vz")
# Calls per scan in the folder's numbering: the scan's cycle, then its dwell.
_CALLS_PER_SCAN = 16


def compact_plots(reports):
    """The fields of PLOT_FIELDS of a DataRev array, as a small structured array."""
    out = np.zeros(len(reports), [(n, reports.dtype.fields[n][0]) for n in PLOT_FIELDS])
    for name in PLOT_FIELDS:
        out[name] = reports[name]
    return out


def _plot_key(time_ms, range_m):
    """A report as the library's rows name it again: time_s is its time_ms / 1000, meas_range its
    float32 range (meas_azimuth_deg comes back through radians, a few 1e-6 deg off)."""
    return int(time_ms), float(np.float32(range_m))


# Two reports of one time and range are told apart by azimuth, within this [deg].
_AZIMUTH_MATCH_DEG = 1e-3


def _serial(serial_of, row):
    """The serial of the report a row element took, 0 when none matches (a coasted element)."""
    found = serial_of.get(_plot_key(round(float(row["time_s"]) * 1000), row["meas_range"]), ())
    for azimuth, serial in found:
        if abs(azimuth - float(row["meas_azimuth_deg"])) < _AZIMUTH_MATCH_DEG:
            return serial
    return 0


def _write_csv(path, header, lines):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(header)
        w.writerows(lines)


def _num(v):
    return "%.6g" % v if isinstance(v, float) else str(v)


def write_folder(folder, run, truth=None, name="Python session", revisit_period_s=2.0,
                 profile=None):
    """Writes run (a velmora.Run) into folder as velmora-sim's files: rows.csv, plots.csv,
    truth.csv (truth: None, or an array with the fields of ScenarioRun.truth) and run.json."""
    plots, serial_of, plot_lines = run.plots, {}, []
    for i, (scan, kind, p) in enumerate(zip(run.plot_scan.tolist(), run.plot_type.tolist(),
                                            plots)):
        serial = i + 1
        # The call of the batch that sent it: before the scan's cycle, or the scan's dwell.
        call = _CALLS_PER_SCAN * (scan + 1) + (1 if kind else -1)
        serial_of.setdefault(_plot_key(p["time_ms"], p["range"]), []).append(
            (float(p["azimuth"]), serial))
        ground = float(p["range"]) * math.cos(math.radians(float(p["elevation"])))
        a = math.radians(float(p["azimuth"]))
        plot_lines.append([call, kind, int(p["time_ms"]), 0, serial,
                           "%.2f" % p["range"], "%.4f" % p["azimuth"], "%.4f" % p["elevation"],
                           "%.3f" % p["radial_velocity"], "%.2f" % p["amplitude"],
                           int(p["prt"]), int(p["freq_code"]), "%.3f" % p["radial_velocity"],
                           "%.2f" % (ground * math.cos(a)), "%.2f" % (ground * math.sin(a))])
    _write_csv(os.path.join(folder, "plots.csv"), _PLOT_COLUMNS, plot_lines)

    rows, scans, kinds = run.rows, run.scan, run.kind
    deleted = {}
    for scan, track_id in run.deleted:
        deleted.setdefault(scan, []).append(track_id)
    lines, at = [], 0
    empty = [""] * (len(_ROW_COLUMNS) - 7)  # a marker line's columns after track_id
    for scan, time_ms in enumerate(run.scan_times_ms):
        t = "%.3f" % (time_ms / 1000.0)
        for kind, mode, call in (("cycle", 1, _CALLS_PER_SCAN * (scan + 1)),
                                 ("dwell", 3, _CALLS_PER_SCAN * (scan + 1) + 1)):
            if kind == "cycle":
                lines.append([call, mode, t, "cycle", "", "", 0] + empty)
            while at < len(rows) and scans[at] == scan and kinds[at] == kind:
                r = rows[at]
                at += 1
                lines.append([call, mode, t, "track"] + [
                    _num(r[n].item()) for n in _ROW_COLUMNS[4:-2]] + [0, _serial(serial_of, r)])
            if kind == "cycle":
                lines += [[call, mode, t, "deleted", "", "", i] + empty
                          for i in deleted.get(scan, [])]
    _write_csv(os.path.join(folder, "rows.csv"), _ROW_COLUMNS, lines)

    truth_lines = []
    if truth is not None:
        truth = np.asarray(truth)
        truth_lines = [[_num(r[n].item()) for n in _TRUTH_COLUMNS] for r in truth]
    _write_csv(os.path.join(folder, "truth.csv"), _TRUTH_COLUMNS, truth_lines)

    times = run.scan_times_ms
    duration = (times[-1] - times[0]) / 1000.0 + revisit_period_s if times else 0.0
    with open(os.path.join(folder, "run.json"), "w") as f:
        json.dump({"name": name, "description": "a Python session of %d scans" % run.scans,
                   "duration_s": duration, "clock_start_s": times[0] / 1000.0 if times else 0.0,
                   "revisit_period_s": revisit_period_s, "batches_per_turn": _CALLS_PER_SCAN,
                   # No range window: a session's coverage is the host's, unknown here.
                   "doppler": True, "profile_source": "session",
                   "profile": profile or {}, "targets": [], "init_zones": [], "beam_zones": [],
                   "actions": []}, f, indent=2)


def writer():
    """The path of velmora_view.py, or RuntimeError."""
    for path in _WRITERS:
        if os.path.isfile(path):
            return os.path.abspath(path)
    raise RuntimeError("velmora_view.py, the page writer, is not beside the package (%s)" % HERE)


def write_page(folder, out=None):
    """Runs the page writer on a velmora-sim folder: out (default folder/view.html). Returns the
    page's path; RuntimeError with the writer's message when it could not write the page (exit
    status 3: plotly.js is missing, install python3-plotly)."""
    out = os.path.abspath(out or os.path.join(folder, "view.html"))
    done = subprocess.run([sys.executable, writer(), os.fspath(folder), "--out", out],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("the page was not written: %s" % done.stderr.strip())
    return out


def view(source, path, truth=None, name="Python session", revisit_period_s=None):
    """Writes view.html, the page velmora-sim writes of every run, for source: a velmora.Run,
    a ScanResult or a sequence of them (a scan session), or a ScenarioRun run with out= (its
    folder's page). truth: None, or the targets' states as ScenarioRun.truth has them. Returns
    the page's path. The plots are the session's reports (a Run gathers them from each scan),
    each drawn with the track that took it; without truth every plot is of one source."""
    from . import Run, ScanResult, profile

    if hasattr(source, "folder") and hasattr(source, "truth"):  # a ScenarioRun
        if source.folder is None:
            raise ValueError("view: this ScenarioRun kept no folder; run it with "
                             "run_scenario(..., out=FOLDER), which writes FOLDER/<name>/view.html")
        return write_page(source.folder, path)
    if isinstance(source, ScanResult):
        source = [source]
    if not isinstance(source, Run):
        gathered = Run()
        for result in source:
            gathered.add(result)
        source = gathered
    times = source.scan_times_ms
    if revisit_period_s is None:
        steps = np.diff(times)
        revisit_period_s = float(np.median(steps)) / 1000.0 if len(steps) else 2.0
    with tempfile.TemporaryDirectory(prefix="velmora-view-") as folder:
        write_folder(folder, source, truth, name, revisit_period_s or 2.0, profile())
        return write_page(folder, path)
