"""The velmora radar tracking library from Python, with numpy.

Records are numpy structured dtypes with the C++ records' own field names, offsets and sizes:

    DataRev       one radar report (632 bytes); the first report of a batch is its header
    Track         one element of an output row (684 bytes)
    TrackingBeam  where to point the tracking beam (24 bytes)
    RadarPara     the parameter record (1088 bytes)
    Profile       the tracking profile record (136 bytes)
    TrackRow      a Track followed by its row index `row` and its index in the row `element`

A batch is a one-dimensional, contiguous DataRev array handed to the library without a copy.

    import velmora
    with velmora.Processor({"work_mode": 1, "confirm_plot_count": 3, ...}) as proc:
        batch = velmora.new_batch(2, cycle_counter=16)
        batch["range"] = [12000, 15000]
        ...
        mode = proc.preprocess(batch)
        rows, deleted = proc.process(mode)
        beam, grant = proc.beam_ctrl()

`run_scenario` runs a simulator scenario in this process and returns its truth, plots and rows
as arrays with the metrics of tools/velmora_report.py.
"""

import dataclasses
import json
import os
import tempfile

import numpy as np

from . import _velmora
from ._velmora import (  # noqa: F401  (the package's interface)
    ID_ROOM,
    MAX_DELETED_IDS,
    MAX_ROWS,
    MAX_SEARCH_REPORTS,
    MAX_TRACKS,
    ROW_ELEMENTS,
    ROW_ROOM,
    DataRev,
    Profile,
    RadarPara,
    Track,
    TrackingBeam,
    TrackRow,
    builtin_scenario_document,
    builtin_scenarios,
    profile,
    profile_defaults,
    profile_for_radar,
    set_profile,
)

__all__ = [
    "DataRev", "Track", "TrackingBeam", "RadarPara", "Profile", "TrackRow", "ROW_ROOM", "ID_ROOM",
    "MAX_SEARCH_REPORTS", "MAX_TRACKS", "ROW_ELEMENTS", "MAX_ROWS", "MAX_DELETED_IDS",
    "Processor", "new_batch", "radar_para", "track_records", "set_profile", "profile",
    "profile_defaults", "profile_for_radar", "builtin_scenarios", "builtin_scenario_document",
    "run_scenario", "ScenarioRun",
]


def new_batch(count, report_type=0, cycle_counter=0, beam_track_id=0):
    """A zeroed batch of `count` reports (at least the header record) with its header set.

    report_type 0 is a search batch (a cycle_counter that is a multiple of 16 asks for the
    search cycle), 1 a tracking-beam dwell for the track beam_track_id.
    """
    batch = np.zeros(max(int(count), 1), DataRev)
    batch[0]["report_count"] = count
    batch[0]["report_type"] = report_type
    batch[0]["cycle_counter"] = cycle_counter
    batch[0]["beam_track_id"] = beam_track_id
    return batch


def radar_para(fields=None, base=None):
    """A RadarPara record (a numpy.void) from a dict of its fields over `base` (zeros if None).

    Array fields (the zone tables, revisit_period) take a sequence of at most their length; the
    elements it does not give are zero. Integer fields take integral values. Reserved fields and
    unknown keys are refused with ValueError.
    """
    record = np.zeros(1, RadarPara)
    if base is not None:
        base = np.asarray(base)
        if base.dtype != RadarPara or base.size != 1:
            raise ValueError("base must be one velmora.RadarPara record")
        record[0] = base.reshape(-1)[0]
    for key, value in (fields or {}).items():
        if key not in RadarPara.names or key.startswith("reserved_"):
            raise ValueError("unknown RadarPara field %r" % (key,))
        field = RadarPara.fields[key][0]
        v = np.asarray(value)
        if v.dtype.kind not in "biuf":
            raise ValueError("RadarPara field %r takes numbers, got %r" % (key, value))
        if field.base.kind == "i":
            if v.dtype.kind == "f" and not np.all(np.isfinite(v) & (v == np.round(v))):
                raise ValueError("RadarPara field %r takes integers, got %r" % (key, value))
            if np.any(v < np.iinfo(np.int32).min) or np.any(v > np.iinfo(np.int32).max):
                raise ValueError("RadarPara field %r: %r is out of range" % (key, value))
        if field.shape:
            n = field.shape[0]
            if v.ndim != 1 or len(v) > n:
                raise ValueError("RadarPara field %r takes a sequence of at most %d values, got %r"
                                 % (key, n, value))
            column = np.zeros(n, field.base)
            column[:len(v)] = v
            record[key][0] = column
        else:
            if v.ndim != 0:
                raise ValueError("RadarPara field %r takes one value, got %r" % (key, value))
            record[key][0] = v
    return record[0]


def track_records(rows):
    """The Track records of process() or beam_ctrl() rows, as a contiguous Track array."""
    out = np.zeros(len(rows), Track)
    for name in Track.names:
        out[name] = rows[name]
    return out


class Processor(_velmora.Processor):
    """The library's one processor in this process.

    Processor(params=None, debug="count"): opens the processor (a second open one raises
    RuntimeError) and, when params is given, calls set_parameters(params). close(), or leaving a
    with-block, releases it (Data_Process_Factory::Destroy). The processor owns the room the
    library writes rows (ROW_ROOM rows of ROW_ELEMENTS Track elements) and deleted ids (ID_ROOM)
    into: the contract's MAX_ROWS and MAX_DELETED_IDS, as velmora.h names them.

    debug: what happens to the library's debug message, written once for every plot-track pair
    that passes the search gate: "count" counts it (debug_count), "print" counts it and writes it
    to stderr, "ignore" drops it.

    preprocess(batch) -> mode
        Files a DataRev batch (one-dimensional and contiguous, no copy is made; report_count of
        its header at most its length) and returns the mode for process(): 1 search cycle,
        2 search merge, 3 beam dwell, 0 refused. Must not be modified while the call runs.
    process(mode) -> (rows, deleted)
        Runs that mode. After modes 1 and 3: every valid element of every row written, as a
        TrackRow array (fields of Track plus `row` and `element`), and the deleted ids as int32;
        after the others two empty arrays.
    beam_ctrl() -> (beam, grant)
        Beam_Ctrl right after process(): the TrackingBeam record (numpy.void) when the library
        asks for a dwell, else None; and the grant row's elements (TrackRow, maybe empty).
    tracking_start(track_id), delete(ids)
        Operator requests, read by the next cycles.
    library_ns
        Nanoseconds spent inside library calls by this processor (timed in C++).
    """

    def __init__(self, params=None, debug="count"):
        super().__init__(debug)
        if params is not None:
            self.set_parameters(params)

    def set_parameters(self, params):
        """Gives the library a RadarPara record, or a dict of its fields over the record last
        given (all zeros before the first; see radar_para). Unknown keys raise ValueError."""
        if isinstance(params, dict):
            params = radar_para(params, base=self.parameters())
        self._set_parameters_record(np.asarray(params))

    # The profile belongs to the process, not to the processor; these are the module's functions.
    @staticmethod
    def set_profile(**fields):
        """Sets profile fields over the profile in force; takes effect at the next preprocess().
        An unknown or invalid field raises ValueError naming it and changes nothing."""
        set_profile(**fields)

    @staticmethod
    def profile():
        """The profile in force, as a dict of its fields."""
        return profile()

    @staticmethod
    def profile_for_radar(range_sigma_m, azimuth_sigma_rad, radial_velocity_sigma_mps):
        """The library's consistent profile for a radar of that accuracy, as a dict (not set;
        give it to set_profile). A negative radial-velocity sigma means a radar without Doppler."""
        return profile_for_radar(range_sigma_m, azimuth_sigma_rad, radial_velocity_sigma_mps)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return "<velmora.Processor %s, debug=%r>" % (state, self.debug)


# ---- scenario runs ----

_INT_COLUMNS = {
    "target_id", "call", "report_type", "time_ms", "truth_id", "serial", "freq_code",
    "mode", "row", "element", "track_id", "point_count", "updated", "beam_tracked",
    "beam_cycle_row", "plot_serial",
}


def _read_csv(path, keep=None, columns=None):
    """A structured array from one of the simulator's CSV files: integer columns as int64, `kind`
    as a string, the rest float64. keep(kind) selects lines of rows.csv; columns selects fields."""
    import csv

    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = next(reader)
        lines = [r for r in reader if keep is None or keep(r[header.index("kind")])]
    names = columns or header
    index = [header.index(n) for n in names]

    def kind(name):
        if name == "kind":
            return "U8"
        return np.int64 if name in _INT_COLUMNS else np.float64

    # prt is an integer in plots.csv and printed as "%.0f" of a float in rows.csv: float64 in both
    # keeps one meaning per name.
    dtype = [(n, kind(n)) for n in names]
    out = np.zeros(len(lines), dtype)
    for (name, t), i in zip(dtype, index):
        column = [r[i] for r in lines]
        out[name] = np.array(column, dtype=t) if len(column) else []
    return out


@dataclasses.dataclass
class ScenarioRun:
    """One scenario run. Arrays come from the simulator's output files (tools/README.md):

    truth    every target's state every 0.5 s (truth.csv)
    plots    every report sent (plots.csv)
    rows     every row element the library wrote, search/beam cycle ("track") and beam grant
             ("grant") alike (rows.csv without its cycle and deletion lines)
    deleted  every deleted id with its call (the deletion lines)
    cycles   one line per search or beam cycle, also when it wrote no row
    metrics  the metrics of tools/velmora_report.py (velmora_metrics.compute)
    run      the run record (run.json)
    folder   the output folder, when run_scenario was given `out`; None otherwise
    """

    name: str
    truth: np.ndarray
    plots: np.ndarray
    rows: np.ndarray
    deleted: np.ndarray
    cycles: np.ndarray
    metrics: dict
    run: dict
    folder: object = None


def _scenario_document(name_or_path):
    if name_or_path in builtin_scenarios():
        return builtin_scenario_document(name_or_path), "builtin:" + name_or_path
    if os.path.isfile(name_or_path):
        with open(name_or_path) as f:
            return f.read(), str(name_or_path)
    raise ValueError("%r is neither a built-in scenario (%s) nor a scenario file"
                     % (name_or_path, ", ".join(builtin_scenarios())))


def run_scenario(name_or_path, profile=None, out=None):
    """Runs a built-in scenario (by name) or a scenario file in this process, exactly as
    velmora-sim does, and returns a ScenarioRun.

    profile: None runs with the scenario's own "profile" object (the defaults without one);
    'default' with the defaults; 'radar' with velmora_profile_for_radar and the scenario's own
    noise (velmora-sim --profile radar); a dict with those fields over the defaults. The profile
    in force before the call is restored. out: a folder that keeps the output files
    (out/<name>/, with metrics.json as velmora_report.py writes it; an earlier run's folder there
    is replaced only when it holds nothing but what that run wrote, and anything else in its
    place raises RuntimeError and is left as it was: tools/README.md, "Output folders");
    otherwise they go to a temporary folder that is removed. A bad scenario raises ValueError naming the field; an open
    Processor raises RuntimeError (the run needs the library's one processor).
    """
    from . import velmora_metrics

    document, origin = _scenario_document(name_or_path)
    with tempfile.TemporaryDirectory(prefix="velmora-run-") as tmp:
        root = tmp if out is None else os.fspath(out)
        folder = _velmora._run_scenario(document, origin, root, profile)
        metrics, _, _, run = velmora_metrics.compute_folder(folder)
        if out is not None:
            velmora_metrics.write_json(os.path.join(folder, "metrics.json"), metrics)
            velmora_metrics.note_output(folder, "metrics.json")
        rows_csv = os.path.join(folder, "rows.csv")
        return ScenarioRun(
            name=run["name"],
            truth=_read_csv(os.path.join(folder, "truth.csv")),
            plots=_read_csv(os.path.join(folder, "plots.csv")),
            rows=_read_csv(rows_csv, keep=lambda k: k in ("track", "grant")),
            deleted=_read_csv(rows_csv, keep=lambda k: k == "deleted",
                              columns=["call", "mode", "sim_time_s", "track_id"]),
            cycles=_read_csv(rows_csv, keep=lambda k: k == "cycle",
                             columns=["call", "mode", "sim_time_s"]),
            # As metrics.json holds them: plain floats, lists and dicts.
            metrics=json.loads(json.dumps(metrics)),
            run=run,
            folder=folder if out is not None else None,
        )
