"""Tracking metrics of one velmora-sim run, from its truth.csv, rows.csv and run.json.

Every metric compares the library's output with the simulated truth at each search cycle (one
per antenna turn). A track is compared with the truth at the track's own estimate time
(`time_s` of its row), so no extrapolation error enters. Definitions (also in README.md):

- GOSPA (c = 1000 m, p = 2, alpha = 2) per search cycle, over the targets present (alive and
  inside the instrumented range) and every track row of that cycle:
      GOSPA = ( sum over assigned pairs d^2 + c^2 / 2 * (missed + false) )^(1/2)
  with the optimal assignment of min(d, c)^2 (scipy's linear_sum_assignment); a pair at d >= c
  counts as one missed target and one false track. Its mean over the cycles is reported.
- Position and velocity RMSE: the root mean square of the horizontal position error and of the
  horizontal velocity error over every assigned (target, track) pair of every cycle.
- Confirmed fraction: the share of targets present in at least one cycle that were assigned a
  track in at least one cycle. Scans to confirm: for each confirmed target, the number of cycles
  from the first one it was present in to the first one it was assigned in.
- Id switch: a target's assigned track changes from one track to another. Fragmentation: a
  target's assignment resumes after one or more cycles without one. A track is one lifetime of
  an id (ids are reused after deletion).
- False track: a track most of whose updating plots came from clutter (the plot's truth id,
  carried in the passthrough block, is 0). False tracks per hour: their number over the
  scenario's duration.
- Beam update rate: beam-dwell rows that updated the served track, per second of beam service
  (from the grant to the end of the served track or of the scenario).
- The clairvoyant reference (velmora_reference.py): GOSPA, RMSE and scans to confirm of its
  estimates by the same definitions on the same cycles, the run's figures over its, and the
  straight-flight Cramer-Rao bound beside its error.
"""

import csv
import json
import math
import os

import numpy as np
from scipy.optimize import linear_sum_assignment

try:  # inside the velmora package, beside this module
    from . import velmora_reference
except ImportError:
    import velmora_reference

GOSPA_C = 1000.0  # cut-off distance [m]
GOSPA_P = 2
GOSPA_ALPHA = 2  # the value for which GOSPA splits into localisation, missed and false terms


def gospa(distances, c=GOSPA_C, p=GOSPA_P):
    """GOSPA with alpha = 2 of a (targets x tracks) distance matrix.

    Returns (gospa, assigned pairs [(i, j)], localisation term, missed count, false count); the
    terms are before the final 1/p power.
    """
    d = np.asarray(distances, dtype=float)
    m, n = d.shape
    if m == 0 or n == 0:
        total = c**p / 2.0 * (m + n)
        return total ** (1.0 / p), [], 0.0, m, n
    cost = np.minimum(d, c) ** p
    rows, cols = linear_sum_assignment(cost)
    pairs = [(int(i), int(j)) for i, j in zip(rows, cols) if d[i, j] < c]
    localisation = float(sum(d[i, j] ** p for i, j in pairs))
    missed = m - len(pairs)
    false = n - len(pairs)
    total = localisation + c**p / 2.0 * (missed + false)
    return total ** (1.0 / p), pairs, localisation, missed, false


class Truth:
    """One target's sampled truth, read back by linear interpolation (samples every 0.5 s)."""

    def __init__(self, t, x, y, z, vx, vy):
        self.t = np.asarray(t, float)
        self.x, self.y, self.z = (np.asarray(a, float) for a in (x, y, z))
        self.vx, self.vy = np.asarray(vx, float), np.asarray(vy, float)

    def alive(self, t):
        return self.t[0] - 1e-6 <= t <= self.t[-1] + 1e-6

    def at(self, t):
        """(x, y, z, vx, vy) at time t (host seconds)."""
        return tuple(float(np.interp(t, self.t, a)) for a in (self.x, self.y, self.z, self.vx, self.vy))


def _num(value):
    return float(value) if value not in ("", None) else math.nan


def load_truth(path):
    columns = {}
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            columns.setdefault(int(r["target_id"]), []).append(
                [float(r[k]) for k in ("time_s", "x", "y", "z", "vx", "vy")]
            )
    truth = {}
    for tid, samples in columns.items():
        a = np.array(samples)
        truth[tid] = Truth(*a.T)
    return truth


def load_rows(path):
    rows = []
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            row = {"call": int(r["call"]), "mode": int(r["mode"]), "sim_time_s": float(r["sim_time_s"]),
                   "kind": r["kind"], "track_id": int(r["track_id"])}
            if r["kind"] not in ("deleted", "cycle"):
                for k in ("row", "element", "point_count", "updated", "beam_tracked", "beam_cycle_row",
                          "truth_id", "plot_serial"):
                    row[k] = int(r[k])
                for k in ("x", "y", "vx", "vy", "time_s", "height"):
                    row[k] = _num(r[k])
            rows.append(row)
    return rows


def track_lifetimes(rows):
    """Gives every track row and grant row a lifetime key "id.n": the n-th life of that id."""
    alive, lives = {}, {}
    for r in rows:
        tid = r["track_id"]
        if r["kind"] == "cycle":
            continue
        if r["kind"] == "deleted":
            alive.pop(tid, None)
            continue
        new_track = r["kind"] == "track" and r["mode"] == 1 and r["point_count"] > 1 and r["element"] == 0
        if tid not in alive or new_track:
            lives[tid] = lives.get(tid, 0) + 1
            alive[tid] = "%d.%d" % (tid, lives[tid])
        r["life"] = alive[tid]
    return rows


def search_cycles(rows):
    """[(call, time, [latest element of every track row of that search cycle])], in call order."""
    cycles = {}
    for r in rows:
        if r["mode"] != 1:
            continue
        if r["kind"] == "cycle":
            cycles.setdefault(r["call"], (r["sim_time_s"], []))
        elif r["kind"] == "track" and r["element"] == r["point_count"] - 1:
            cycles.setdefault(r["call"], (r["sim_time_s"], []))[1].append(r)
    return [(call, t, tracks) for call, (t, tracks) in sorted(cycles.items())]


def present(truth, t, range_min, range_max):
    """Ids of the targets alive at t and inside the instrumented slant range."""
    ids = []
    for tid, tr in sorted(truth.items()):
        if not tr.alive(t):
            continue
        x, y, z, _, _ = tr.at(t)
        if range_min <= math.sqrt(x * x + y * y + z * z) <= range_max:
            ids.append(tid)
    return ids


def score_cycles(truth, cycles, range_min, range_max):
    """GOSPA, the assigned pairs' squared errors and the assignment history over the cycles.

    cycles: [(call, time, [track rows: time_s, x, y, vx, vy, life])]. Returns (per-cycle terms,
    squared position errors, squared velocity errors, first cycle present and first cycle
    assigned of every target, and every target's [(cycle index, life or None)]).
    """
    per_cycle = []
    first_present, first_assigned = {}, {}
    history = {}  # target -> [(cycle index, life or None)]
    pos_sq, vel_sq = [], []
    for k, (call, t, tracks) in enumerate(cycles):
        ids = present(truth, t, range_min, range_max)
        d = np.full((len(ids), len(tracks)), GOSPA_C * 10)
        v = np.zeros((len(ids), len(tracks)))
        tt = np.array([trk["time_s"] for trk in tracks])
        tx, ty = np.array([trk["x"] for trk in tracks]), np.array([trk["y"] for trk in tracks])
        tvx, tvy = np.array([trk["vx"] for trk in tracks]), np.array([trk["vy"] for trk in tracks])
        for i, tid in enumerate(ids):
            tr = truth[tid]
            if not tracks:
                break
            alive = (tt >= tr.t[0] - 1e-6) & (tt <= tr.t[-1] + 1e-6)
            x, y = np.interp(tt, tr.t, tr.x), np.interp(tt, tr.t, tr.y)
            vx, vy = np.interp(tt, tr.t, tr.vx), np.interp(tt, tr.t, tr.vy)
            d[i] = np.where(alive, np.hypot(tx - x, ty - y), GOSPA_C * 10)
            v[i] = np.hypot(tvx - vx, tvy - vy)
        g, pairs, loc, missed, false = gospa(d)
        per_cycle.append({"time_s": t, "gospa": g, "localisation": loc, "missed": missed, "false": false,
                          "targets": len(ids), "tracks": len(tracks)})
        assigned = {ids[i]: j for i, j in pairs}
        for i, tid in enumerate(ids):
            first_present.setdefault(tid, k)
            j = assigned.get(tid)
            history.setdefault(tid, []).append((k, tracks[j]["life"] if j is not None else None))
            if j is not None:
                first_assigned.setdefault(tid, k)
                pos_sq.append(d[i, j] ** 2)
                vel_sq.append(v[i, j] ** 2)
    return per_cycle, pos_sq, vel_sq, first_present, first_assigned, history


def switches_and_fragmentations(history):
    """Id switches and fragmentations of every target's assignment history."""
    switches = fragmentations = 0
    for tid, seq in history.items():
        last_life, seen, gap = None, False, False
        for _, life in seq:
            if life is None:
                gap = seen
                continue
            if last_life is not None and life != last_life:
                switches += 1
            if gap:
                fragmentations += 1
            last_life, seen, gap = life, True, False
    return switches, fragmentations


def compute(truth, rows, run, reference=None):
    """The metrics of a run as a dict (the content of metrics.json).

    reference: the clairvoyant reference's estimates of the run (velmora_reference.Estimates);
    when given, its figures and the run's ratios to them are added.
    """
    rows = track_lifetimes(rows)
    cycles = search_cycles(rows)
    range_min, range_max = run.get("range_min_m", 0.0), run.get("range_max_m", math.inf)
    duration = float(run["duration_s"])

    per_cycle, pos_sq, vel_sq, first_present, first_assigned, history = score_cycles(
        truth, cycles, range_min, range_max)

    switches, fragmentations = switches_and_fragmentations(history)

    # Plot origins of every life: the truth ids of the plots that updated it.
    origins = {}
    for r in rows:
        if r["kind"] == "track" and r["updated"] == 1:
            origins.setdefault(r["life"], []).append(r["truth_id"])
    false_lives = sorted(life for life, o in origins.items() if sum(1 for x in o if x == 0) * 2 > len(o))

    n_targets = len(first_present)
    metrics = {
        "scenario": run.get("name", ""),
        "duration_s": duration,
        "search_cycles": len(cycles),
        "targets": n_targets,
        "tracks": len(origins),
        **_summary(per_cycle, pos_sq, vel_sq, first_present, first_assigned),
        "gospa": {"c_m": GOSPA_C, "p": GOSPA_P, "alpha": GOSPA_ALPHA},
        "id_switches": switches,
        "fragmentations": fragmentations,
        "false_tracks": len(false_lives),
        "false_tracks_per_hour": len(false_lives) / (duration / 3600.0) if duration > 0 else None,
        "false_track_lives": false_lives,
        "beam": beam_metrics(rows, run, duration),
        "search_cycle_ms_mean": run.get("search_cycle_ms_mean"),
        "gate_messages": run.get("gate_messages"),
        "per_cycle": per_cycle,
    }
    if reference is not None:
        metrics["reference"] = reference_metrics(truth, cycles, run, reference)
        metrics["to_reference"] = ratios(metrics, metrics["reference"])
    return metrics


def _summary(per_cycle, pos_sq, vel_sq, first_present, first_assigned):
    """The figures that the library's tracks and the reference share, by the same definitions."""
    confirm_scans = [first_assigned[t] - first_present[t] for t in first_assigned]
    n_targets = len(first_present)
    gospas = [c["gospa"] for c in per_cycle]
    return {
        "confirmed_fraction": len(first_assigned) / n_targets if n_targets else None,
        "scans_to_confirm_mean": float(np.mean(confirm_scans)) if confirm_scans else None,
        "scans_to_confirm_max": int(max(confirm_scans)) if confirm_scans else None,
        "rmse_position_m": math.sqrt(np.mean(pos_sq)) if pos_sq else None,
        "rmse_velocity_mps": math.sqrt(np.mean(vel_sq)) if vel_sq else None,
        "gospa_mean": float(np.mean(gospas)) if gospas else None,
    }


def reference_cycles(truth, cycles, run, reference):
    """The clairvoyant reference's rows at the library's search cycles, in the same form."""
    range_min, range_max = run.get("range_min_m", 0.0), run.get("range_max_m", math.inf)
    revisit = float(run.get("revisit_period_s", 2.0))
    batch = revisit / float(run.get("batches_per_turn", 16))
    out = []
    for call, t, _ in cycles:
        tracks = []
        for tid in present(truth, t, range_min, range_max):
            # The newest plot the cycle can have is from the batch before it (one is held back).
            est = reference.at_cycle(tid, call, t - batch, revisit)
            if est is not None:
                ts, x, y, vx, vy = est
                tracks.append({"time_s": ts, "x": x, "y": y, "vx": vx, "vy": vy,
                               "life": "reference.%d" % tid})
        out.append((call, t, tracks))
    return out


def reference_metrics(truth, cycles, run, reference):
    """GOSPA, RMSE and scans to confirm of the clairvoyant reference on the run's cycles."""
    range_min, range_max = run.get("range_min_m", 0.0), run.get("range_max_m", math.inf)
    ref_cycles = reference_cycles(truth, cycles, run, reference)
    per_cycle, pos_sq, vel_sq, first_present, first_assigned, history = score_cycles(
        truth, ref_cycles, range_min, range_max)
    switches, fragmentations = switches_and_fragmentations(history)
    bound, straight = reference.straight_flight_bound(float(run.get("revisit_period_s", 2.0)))
    return {
        "model": velmora_reference.MODEL_DESCRIPTION,
        "noise": reference.noise,
        "filters": reference.filters(),
        **_summary(per_cycle, pos_sq, vel_sq, first_present, first_assigned),
        "id_switches": switches,
        "fragmentations": fragmentations,
        "gospa_per_cycle": [c["gospa"] for c in per_cycle],
        "straight_flight": {"targets": straight,
                            "by_scan": [dict(scan=k, **v) for k, v in sorted(bound.items())]},
    }


def ratios(metrics, reference):
    """The run's GOSPA and RMSE over the reference's, and the scans to confirm beyond it."""

    def over(key):
        a, b = metrics.get(key), reference.get(key)
        return a / b if a is not None and b else None

    a, b = metrics.get("scans_to_confirm_mean"), reference.get("scans_to_confirm_mean")
    return {"gospa": over("gospa_mean"), "rmse_position": over("rmse_position_m"),
            "rmse_velocity": over("rmse_velocity_mps"),
            "scans_to_confirm_excess": a - b if a is not None and b is not None else None}


def beam_metrics(rows, run, duration):
    """Beam service of every granted track: dwells that updated it per second of service."""
    end_time = run.get("clock_start_s", 0.0) + duration
    grants = {}
    ends = {}
    updates = {}
    for r in rows:
        if r["kind"] == "grant":
            grants.setdefault(r["life"], r["sim_time_s"])
        elif r["mode"] == 3 and r["kind"] == "track" and r["updated"] == 1:
            updates[r["life"]] = updates.get(r["life"], 0) + 1
    # A life ends at the deletion of its id.
    alive_life = {}
    for r in rows:
        if r["kind"] == "cycle":
            continue
        if r["kind"] == "deleted":
            life = alive_life.pop(r["track_id"], None)
            if life in grants:
                ends[life] = r["sim_time_s"]
        else:
            alive_life[r["track_id"]] = r["life"]
    service = sum(ends.get(life, end_time) - t for life, t in grants.items())
    n_updates = sum(updates.get(life, 0) for life in grants)
    return {
        "grants": len(grants),
        "dwells": run.get("dwells", 0),
        "updates": n_updates,
        "service_s": service,
        "update_rate_hz": n_updates / service if service > 0 else None,
    }


def compute_folder(folder):
    with open(os.path.join(folder, "run.json")) as f:
        run = json.load(f)
    truth = load_truth(os.path.join(folder, "truth.csv"))
    rows = load_rows(os.path.join(folder, "rows.csv"))
    reference = velmora_reference.load_folder(folder, run)
    return compute(truth, rows, run, reference), truth, rows, run


OUTPUT_MARKER = ".velmora-output"


def note_output(folder, name):
    """Adds the file `name` that a report script wrote into a tool's output folder to the
    folder's marker (tools/common/output_folder.h), so that a later run of the tool may replace
    the folder with it. A folder without a marker is left alone."""
    marker = os.path.join(folder, OUTPUT_MARKER)
    try:
        with open(marker) as f:
            lines = f.read().splitlines()
    except OSError:
        return
    if not lines or name in lines[1:]:
        return
    with open(marker, "a") as f:
        f.write(name + "\n")


def write_json(path, data):
    """Writes through a temporary file, so a reader never sees half a file."""
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(data, f, indent=2)
        f.write("\n")
    os.replace(tmp, path)
