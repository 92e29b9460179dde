"""Tracks as data: rows as columns or a pandas DataFrame, one track's history, and a run that
gathers the scans of a session."""

import numpy as np


class Rows(np.ndarray):
    """Row elements as process(), beam_ctrl() and scan() return them: a numpy TrackRow array in
    every way, whose repr and str are a short table of the main fields rather than every byte
    of every element's 548-byte passthrough block (to_frame gives every field)."""

    _SHOWN = ("row", "element", "track_id", "point_count", "updated", "time_s", "x", "y",
              "height", "speed", "course")
    _LINES = 8
    _WIDTH = 9  # a column's least width: "%9.6g" of any value fits

    def _table(self):
        names = [n for n in self._SHOWN if n in self.dtype.names]
        widths = [max(self._WIDTH, len(n)) for n in names]
        lines = ["velmora.Rows: %d element%s" % (len(self), "" if len(self) == 1 else "s")]
        if len(self):
            lines.append("  ".join("%*s" % (w, n) for n, w in zip(names, widths)))
            for r in self.view(np.ndarray)[:self._LINES]:
                lines.append("  ".join(("%*d" if r[n].dtype.kind == "i" else "%*.6g") % (w, r[n])
                                       for n, w in zip(names, widths)))
            if len(self) > self._LINES:
                lines.append("... %d more" % (len(self) - self._LINES))
        return "\n".join(lines)

    def __repr__(self):
        if self.dtype.names is None or self.ndim != 1:
            return repr(self.view(np.ndarray))
        return self._table()

    def __str__(self):
        if self.dtype.names is None or self.ndim != 1:
            return str(self.view(np.ndarray))
        return self._table()


def as_rows(rows):
    """rows as velmora.Rows (a view, no copy)."""
    return rows.view(Rows)


def _columns(rows, passthrough):
    """{name: 1-D array} of every field of a structured array but the reserved ones; the
    548-byte passthrough block as one bytes object per row when asked for, else left out."""
    rows = np.asarray(rows)
    if rows.dtype.names is None:
        raise ValueError("rows must be a structured array (TrackRow, Track or a run's rows), got "
                         "dtype %s" % rows.dtype)
    out = {}
    for name in rows.dtype.names:
        if name.startswith("reserved_"):
            continue
        column = rows[name]
        if column.ndim > 1:
            if name != "passthrough" or not passthrough:
                continue
            column = np.array([bytes(r) for r in column], dtype=object)
        out[name] = np.ascontiguousarray(column)
    return out


def to_frame(rows, pandas=None, passthrough=False):
    """The rows as columns: a pandas.DataFrame when pandas is installed (pandas=None) or asked
    for (pandas=True), a dict {field: numpy array} otherwise (pandas=False). Every field but the
    reserved ones, in the record's units (x, y, height, range m; vx, vy, speed m/s; azimuth,
    elevation, course deg; time_s s); passthrough=True adds the 548-byte host block as bytes.

    rows: a TrackRow or Track array (process(), scan()), a ScanResult (its cycle's rows), a Run
    (every row of the session, with its scan, kind and life columns) or a ScenarioRun's rows.
    """
    if isinstance(rows, Run):
        columns = rows._columns(passthrough)
    else:
        rows = getattr(rows, "rows", rows)
        columns = _columns(rows, passthrough)
    if pandas is False:
        return columns
    try:
        import pandas as pd
    except ImportError:
        if pandas:
            raise
        return columns
    return pd.DataFrame(columns)


def _new_track_rows(rows):
    """Elements of rows that start a track: a new track's row holds one element per plot of its
    chain (three or more), a row of an existing track one."""
    return rows["point_count"] > 1


def track_history(rows, track_id):
    """The elements of `rows` (a structured array with track_id, e.g. TrackRow rows of several
    scans concatenated) that belong to track_id, in time order (time_s [s])."""
    rows = np.asarray(getattr(rows, "rows", rows))
    mine = rows[rows["track_id"] == int(track_id)]
    if "time_s" in mine.dtype.names:
        mine = mine[np.argsort(mine["time_s"], kind="stable")]
    return mine


class Run:
    """The scans of one session, gathered: add(scan_result) after every Processor.scan.

    rows     every element of every cycle and dwell row (TrackRow), in the order written
    scan     for each element, the number of the scan that wrote it (from 0)
    kind     for each element, "cycle" or "dwell"
    life     for each element, which life of its track id it belongs to: the library issues an
             id again once it is free, and a reissued id starts a new life (0, 1, ...)
    deleted  [(scan, track_id)] of every deletion
    ids      the track ids seen, sorted
    time_ms  the latest scan's time [ms]; scan_times_ms every scan's
    plots    every scan's reports and dwell reports (a few fields of each; plot_scan and
             plot_type say whose), for velmora.view(run, path)

    history(track_id, life=-1) is one track's elements in time order; histories() all of them
    as {(track_id, life): TrackRow array}; to_frame(run) the whole run as a DataFrame.
    """

    def __init__(self):
        self._parts = []  # (rows, scan, kind, life)
        self._lives = {}  # track id -> its latest life
        self.deleted = []
        self.scans = 0
        self.time_ms = None  # the latest scan's time [ms]
        self.scan_times_ms = []  # every scan's time [ms]
        self._plots = []  # (reports of a scan's cycle or dwell, compact; scan; 0 or 1 the dwell)
        self._cache = None

    def add(self, result):
        """Takes one ScanResult: its cycle rows, its dwell rows and their deleted ids. A scan
        older than the latest one the run holds raises ValueError and is not taken: the run
        would mix two sessions' tracks (a notebook loop run again on a new processor, into the
        old Run); start a new Run."""
        from ._session import clock_step_ms
        from ._velmora import profile

        if self.time_ms is not None:
            step = clock_step_ms(result.time_ms, self.time_ms, int(profile()["clock_period_ms"]))
            if step < 0:
                raise ValueError(
                    "Run.add: this scan at %d ms is %d ms older than the latest the run holds "
                    "(%d ms): its rows would mix with the run's; gather a new session in a new "
                    "velmora.Run()" % (result.time_ms, -step, self.time_ms))
        scan = self.scans
        from ._page import compact_plots
        for report_type, name in enumerate(("reports", "dwell_reports")):
            reports = getattr(result, name, None)
            if reports is not None and len(reports):
                self._plots.append((compact_plots(reports), scan, report_type))
        self._take(result.rows, scan, "cycle")
        self.deleted += [(scan, int(i)) for i in result.deleted]
        if result.dwell is not None:
            self._take(result.dwell, scan, "dwell")
            self.deleted += [(scan, int(i)) for i in result.dwell_deleted]
        self.scans += 1
        self.time_ms = result.time_ms
        self.scan_times_ms.append(result.time_ms)
        self._cache = None
        return result

    def _take(self, rows, scan, kind):
        if not len(rows):
            return
        life = np.zeros(len(rows), np.int32)
        new = _new_track_rows(rows)
        # The existing tracks' rows come before the new tracks' in a cycle, and a pruned id can
        # be issued again in the same cycle: the old life's row first, then the new life.
        for i in np.flatnonzero(~new):
            life[i] = self._lives.setdefault(int(rows["track_id"][i]), 0)
        for track_id in dict.fromkeys(rows["track_id"][new].tolist()):
            self._lives[track_id] = self._lives[track_id] + 1 if track_id in self._lives else 0
            life[new & (rows["track_id"] == track_id)] = self._lives[track_id]
        self._parts.append((rows, np.full(len(rows), scan, np.int32),
                            np.full(len(rows), kind, "U5"), life))

    def _arrays(self):
        if self._cache is None:
            from . import TrackRow
            if self._parts:
                self._cache = tuple(np.concatenate(c) for c in zip(*self._parts))
                self._cache = (as_rows(self._cache[0]),) + self._cache[1:]
            else:
                self._cache = (as_rows(np.zeros(0, TrackRow)), np.zeros(0, np.int32),
                               np.zeros(0, "U5"), np.zeros(0, np.int32))
        return self._cache

    @property
    def rows(self):
        return self._arrays()[0]

    @property
    def scan(self):
        return self._arrays()[1]

    @property
    def kind(self):
        return self._arrays()[2]

    @property
    def life(self):
        return self._arrays()[3]

    @property
    def plots(self):
        """Every scan's reports (time_ms, range, azimuth, elevation, radial_velocity,
        amplitude, prt, freq_code), in the order the scans came."""
        from ._page import PLOT_FIELDS
        from . import DataRev
        if not self._plots:
            return np.zeros(0, [(n, DataRev.fields[n][0]) for n in PLOT_FIELDS])
        return np.concatenate([p for p, _, _ in self._plots])

    @property
    def plot_scan(self):
        """For each of plots, the number of the scan that sent it."""
        return np.concatenate([np.full(len(p), s, np.int32) for p, s, _ in self._plots]
                              or [np.zeros(0, np.int32)])

    @property
    def plot_type(self):
        """For each of plots, 0 a search report, 1 a tracking-beam dwell's."""
        return np.concatenate([np.full(len(p), t, np.int32) for p, _, t in self._plots]
                              or [np.zeros(0, np.int32)])

    @property
    def ids(self):
        return sorted(self._lives)

    def history(self, track_id, life=-1):
        """The elements of one life of track_id (the latest with life=-1), in time order (time_s
        [s]); an empty TrackRow array for an id never seen."""
        track_id = int(track_id)
        if track_id not in self._lives:
            return self.rows[:0]
        if life < 0:
            life += self._lives[track_id] + 1
        rows, _, _, lives = self._arrays()
        return track_history(rows[lives == life], track_id)

    def histories(self):
        """{(track_id, life): elements in time order} for every track life of the run."""
        return {(i, n): self.history(i, n) for i in self.ids for n in range(self._lives[i] + 1)}

    def _columns(self, passthrough):
        rows, scan, kind, life = self._arrays()
        columns = {"scan": scan, "kind": kind, "life": life}
        columns.update(_columns(rows, passthrough))
        return columns

    def __repr__(self):
        return "<velmora.Run %d scans, %d row elements, %d track ids, %d deleted>" % (
            self.scans, len(self.rows), len(self._lives), len(self.deleted))
