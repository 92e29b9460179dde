"""The velmora radar tracking library from Python, with numpy.

One antenna turn at a time: hand Processor.scan the turn's reports (a dict of columns or a
structured array) and it sends them to the library as a radar host does, then returns the
search cycle's rows and deleted ids.

    import velmora
    run = velmora.Run()
    with velmora.Processor(velmora.default_parameters(revisit_period_s=2)) as proc:
        for turn in range(6):                       # an aircraft closing at 50 m/s
            t = 2.0 * turn                          # [s]
            result = proc.scan({"range": [20000 - 50 * t, 9000],   # [m]
                                "azimuth": [30, 250],              # [deg]
                                "elevation": [3, 0.5],             # [deg]
                                "radial_velocity": [50, 0.3],      # [m/s], positive closing
                                "amplitude": [20, 9], "prt": 100}, # [us]
                               time_ms=int(1000 * t))
            run.add(result)                         # or: rows, deleted = result
    run.history(1)                                  # track 1's elements, in time order
    velmora.to_frame(run)                           # a pandas DataFrame (columns without pandas)

In a notebook, open the processor in a cell that can run again:

    proc = velmora.Processor(velmora.default_parameters(), replace=True)

replace=True closes the processor an earlier run of the cell left open (the library has one per
process); velmora.close_processor() does the same from any cell.

Records are numpy structured dtypes with the C++ records' own field names, offsets and sizes:

    DataRev       one radar report (632 bytes); the first report of a batch is its header
    Track         one element of an output row (684 bytes)
    TrackingBeam  where to point the tracking beam (24 bytes)
    RadarPara     the parameter record (1088 bytes)
    Profile       the tracking profile record (216 bytes)
    TrackRow      a Track followed by its row index `row` and its index in the row `element`

Units: metres, metres per second, degrees for every angle, milliseconds for report times,
seconds for Track.time_s.

The batch calls stay for hosts that cut their own batches: preprocess(batch) -> mode,
process(mode) -> (rows, deleted), beam_ctrl() -> (beam, grant). A search batch's reports reach a
search cycle only after two later merge batches (the merger holds the newest batch back one
batch to compare it with the next), and the reports of a cycle batch itself wait for the next
merge batch: a host that puts its reports only into cycle batches never gets a track, and the
module warns (HoldBackWarning) when a cycle runs while reports wait.

`run_scenario` runs a simulator scenario in this process and returns its truth, plots and rows
as arrays with the metrics of tools/velmora_report.py; `sweep` runs a sweep spec of scenarios,
seeds, profiles and recordings on Dask (the velmora-sweep command).
"""

import dataclasses
import json
import os
import tempfile
import warnings

import numpy as np

from . import _velmora
from ._parameters import RadiansWarning, check_parameters, default_parameters, warn_if_radians
from ._session import RangeUnitWarning, Session, TimeJumpWarning
from ._tracks import Rows, Run, as_rows, to_frame, track_history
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
    close_processor,
    profile,
    profile_defaults,
    profile_for_radar,
    set_profile,
)
from ._version import __version__
from . import _page
from ._page import view

__all__ = [
    "DataRev", "Track", "TrackingBeam", "RadarPara", "Profile", "TrackRow", "ROW_ROOM", "ID_ROOM",
    "MAX_SEARCH_REPORTS", "MAX_TRACKS", "ROW_ELEMENTS", "MAX_ROWS", "MAX_DELETED_IDS",
    "Processor", "ScanResult", "Run", "Rows", "HoldBackWarning", "DroppedReportsWarning",
    "RadiansWarning", "RangeUnitWarning", "TimeJumpWarning", "IgnoredColumnWarning", "new_batch",
    "radar_para", "default_parameters", "check_parameters", "reports_array", "REPORT_FIELDS",
    "track_records", "to_frame", "track_history",
    "close_processor", "set_profile", "profile", "profile_defaults", "profile_for_radar",
    "builtin_scenarios", "builtin_scenario_document", "run_scenario", "ScenarioRun", "view",
    "sweep",
    "__version__",
]


class HoldBackWarning(UserWarning):
    """A search cycle ran while reports waited in the merger's hold-back."""


class IgnoredColumnWarning(UserWarning):
    """Report columns that are no field of a report (a truth id, say) were left out."""


class DroppedReportsWarning(UserWarning):
    """The library dropped reports of a scan (Processor.dropped_reports counts them all)."""


def new_batch(count, report_type=0, cycle_counter=0, beam_track_id=0):
    """A zeroed DataRev batch of `count` reports (at least the header record) with its header set.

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

    Units as the record has them: m, m/s, s, deg, m^2/s^5 for the q_* intensities. Array fields
    (the zone tables, revisit_period) take a sequence of at most their length; the elements it
    does not give are zero. Integer fields take integral values. Reserved fields and unknown keys
    are refused with ValueError. The record is not checked (Processor.set_parameters checks it).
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


# ---- one antenna turn ----

_HEADER_FIELDS = ("report_count", "report_type", "cycle_counter", "beam_track_id")
# The fields a report carries: everything of DataRev but the batch header and the reserved bytes.
REPORT_FIELDS = tuple(n for n in DataRev.names
                      if n not in _HEADER_FIELDS and not n.startswith("reserved_"))
# The library reads a search cycle from batches whose cycle_counter is a multiple of this.
_CYCLE_EVERY = 16
# A turn goes to the library in the sixteen 22.5-degree sectors velmora-sim sends it in: the
# merger compares a batch with itself and with the batch before, the antenna's neighbour.
_SECTORS = 16
_SECTOR_DEG = 360.0 / _SECTORS
# The library aims the tracking beam this far ahead of the grant [ms]: a dwell's default time.
_BEAM_LEAD_MS = 330


def _report_columns(reports, what):
    """{field: array} from a dict of columns, a DataFrame or a structured array."""
    if isinstance(reports, np.ndarray):
        if reports.dtype.names is None:
            raise ValueError("%s must be a structured array or a dict of columns, got an array of "
                             "dtype %s" % (what, reports.dtype))
        names = [n for n in reports.dtype.names
                 if not (reports.dtype == DataRev and (n in _HEADER_FIELDS
                                                       or n.startswith("reserved_")))]
        return {n: reports[n] for n in names}
    if hasattr(reports, "columns") and hasattr(reports, "__getitem__"):  # a DataFrame
        return {str(n): np.asarray(reports[n]) for n in reports.columns}
    if isinstance(reports, dict):
        return dict(reports)
    raise ValueError("%s must be a structured array or a dict of columns, got %s"
                     % (what, type(reports).__name__))


def reports_array(reports, time_ms=None, what="reports"):
    """A DataRev array (header fields zero) from a dict of columns, a pandas DataFrame or a
    structured array with fields named as DataRev's: range [m] and azimuth [deg] required;
    elevation [deg], radial_velocity [m/s, positive closing], amplitude, attribute1..3,
    freq_code, passthrough (548 bytes) zero when absent; prt [us] required and positive (the
    Doppler folding divides by it); time_ms [ms] from the column, else from `time_ms` (a number
    or one per report). A column may be one value for every report. Columns that are no
    report field (a truth id kept beside the reports, say) are left out with a warning
    (IgnoredColumnWarning) naming them; the batch header's fields, which scan sets, raise
    ValueError."""
    columns = _report_columns(reports, what)
    header = sorted(set(columns) & set(_HEADER_FIELDS))
    if header:
        raise ValueError("%s: column%s %s belong%s to the batch header, which the module writes "
                         "(new_batch for hand-made batches)"
                         % (what, "s" if len(header) > 1 else "", ", ".join(map(repr, header)),
                            "" if len(header) > 1 else "s"))
    unknown = sorted(set(columns) - set(REPORT_FIELDS))
    if unknown:
        warnings.warn("%s: left out the column%s %s, which %s no report field (a report has %s)"
                      % (what, "s" if len(unknown) > 1 else "", ", ".join(map(repr, unknown)),
                         "are" if len(unknown) > 1 else "is", ", ".join(REPORT_FIELDS)),
                      IgnoredColumnWarning, stacklevel=3)
        for name in unknown:
            del columns[name]
    for name in ("range", "azimuth", "prt"):
        if name not in columns:
            raise ValueError("%s: no %r column%s" % (what, name, " (left out: %s)"
                                                      % ", ".join(map(repr, unknown))
                                                      if unknown else ""))
    if "time_ms" in columns and time_ms is not None:
        raise ValueError("%s: the times come both as a time_ms column and as time_ms=; give "
                         "them once" % what)
    if "time_ms" not in columns:
        if time_ms is None:
            raise ValueError("%s: give the reports' times [ms], as time_ms= or a time_ms column"
                             % what)
        columns["time_ms"] = time_ms
    lengths = {n: np.shape(v)[0] for n, v in columns.items()
               if np.ndim(v) > (1 if n == "passthrough" else 0)}
    if len(set(lengths.values())) > 1:
        raise ValueError("%s: the columns differ in length: %s" % (what, lengths))
    n = next(iter(lengths.values()), 1)
    out = np.zeros(n, DataRev)
    for name, value in columns.items():
        v = np.asarray(value)
        if name == "passthrough":
            out[name] = v
            continue
        if v.dtype.kind not in "biuf":
            raise ValueError("%s: column %r takes numbers, got dtype %s" % (what, name, v.dtype))
        field = DataRev.fields[name][0]
        if field.kind == "i" and v.dtype.kind == "f" and not np.all(v == np.round(v)):
            if name == "time_ms":
                raise ValueError("%s: report times [ms] are integers, got %r: round them "
                                 "(numpy.round(t).astype(int), or int(round(t)) for one time)"
                                 % (what, v[v != np.round(v)].reshape(-1)[0].item()))
            raise ValueError("%s: column %r takes integers" % (what, name))
        out[name] = v
    for name in ("range", "azimuth", "elevation", "radial_velocity", "amplitude"):
        if not np.all(np.isfinite(out[name])):
            raise ValueError("%s: column %r holds a value that is not a finite number"
                             % (what, name))
    if not np.all(out["prt"] > 0):
        raise ValueError("%s: column 'prt' [us] must be positive (the blind speed of the "
                         "Doppler folding divides by it)" % what)
    return out


def _sectors(reports):
    """The turn's reports in sending order, and the report count of every batch: the sixteen
    azimuth sectors in antenna order from the sector of the earliest report (an empty sector
    gives an empty batch), each in time order and cut into batches of at most
    MAX_SEARCH_REPORTS."""
    if not len(reports):
        return np.zeros(0, np.intp), [0] * _SECTORS
    azimuth, time_ms = reports["azimuth"], reports["time_ms"]
    sector = np.floor(np.mod(azimuth, 360.0) / _SECTOR_DEG).astype(int) % _SECTORS
    earliest = np.lexsort((azimuth, time_ms))[0]
    turn_order = (sector - sector[earliest]) % _SECTORS
    order = np.lexsort((azimuth, time_ms, turn_order))
    counts = []
    for n in np.bincount(turn_order, minlength=_SECTORS).tolist():
        counts += [MAX_SEARCH_REPORTS] * (n // MAX_SEARCH_REPORTS)
        if n % MAX_SEARCH_REPORTS or not n:
            counts.append(n % MAX_SEARCH_REPORTS)
    return order, counts


def _records(a):
    """The records of a DataRev array as plain 632-byte items, which numpy copies whole rather
    than field by field."""
    return a.view(np.dtype((np.void, DataRev.itemsize)))


class ScanResult:
    """What one Processor.scan did. Unpacks as `rows, deleted = result`, like process().

    rows           the search cycle's row elements (TrackRow: x, y, height m; vx, vy, speed m/s;
                   azimuth, course deg; time_s s)
    deleted        the ids the cycle removed (int32)
    beam           the TrackingBeam record Beam_Ctrl answered after the cycle, or None
    grant          the grant row's elements (TrackRow, maybe empty)
    dwell          the dwell's row elements when scan sent a dwell, else None
    dwell_deleted  the ids the dwell removed (int32; empty without a dwell)
    time_ms        the turn's latest report time [ms] (time_ms= for an empty turn)
    reports        the turn's reports as sent (DataRev, header fields zero)
    dwell_reports  the dwell's reports when scan sent a dwell, else None
    """

    __slots__ = ("rows", "deleted", "beam", "grant", "dwell", "dwell_deleted", "time_ms",
                 "reports", "dwell_reports")

    def __init__(self, rows, deleted, beam, grant, dwell, dwell_deleted, time_ms, reports=None,
                 dwell_reports=None):
        self.rows, self.deleted, self.beam, self.grant = rows, deleted, beam, grant
        self.dwell, self.dwell_deleted, self.time_ms = dwell, dwell_deleted, time_ms
        self.reports, self.dwell_reports = reports, dwell_reports

    def __iter__(self):
        return iter((self.rows, self.deleted))

    def __repr__(self):
        text = "<velmora.ScanResult at %s ms: %d row elements of %d tracks, %d deleted" % (
            self.time_ms, len(self.rows), len(set(self.rows["track_id"].tolist())),
            len(self.deleted))
        if self.beam is not None:
            text += ", beam on track %d" % self.beam["track_id"]
        if self.dwell is not None:
            text += ", dwell: %d elements" % len(self.dwell)
        return text + ">"


class Processor(_velmora.Processor):
    """The library's one processor in this process.

    Processor(params=None, debug="count", replace=False): opens the processor and, when params is
    given, calls set_parameters(params); if that raises, the processor is closed again. A second
    open Processor raises RuntimeError, unless replace=True, which closes the one that is open
    (a notebook cell that opens a processor can then run again). close(), or leaving a
    with-block, releases it (Data_Process_Factory::Destroy). The processor owns the room the
    library writes rows (ROW_ROOM rows of ROW_ELEMENTS Track elements) and deleted ids (ID_ROOM)
    into: the contract's MAX_ROWS and MAX_DELETED_IDS, as velmora.h names them.

    debug: what happens to the library's debug message, written once for every plot-track pair
    that passes the search gate: "count" counts it (debug_count), "print" counts it and writes it
    to stderr, "ignore" drops it.

    scan(reports, time_ms=None, dwell=None) -> ScanResult
        One antenna turn: the reports in merge batches, the release and the search cycle, so
        that every report of the turn is in this turn's cycle; see scan.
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

    def __init__(self, params=None, debug="count", replace=False):
        # Checked before the processor opens, so that a refused record opens nothing.
        record = None if params is None else self._checked_record(params, None)
        if replace:
            close_processor()
        super().__init__(debug)
        self._params_given = False
        self._turns = 0
        # Reports filed but not merged, merged and held back, released to the next cycle: the
        # merger's hold-back as the calls so far have filled it (before duplicates are dropped).
        self._filed = self._held = self._released = 0
        self._session = Session()
        if record is not None:
            try:
                self._give(record)
            except BaseException:
                self.close()
                raise

    @staticmethod
    def _checked_record(params, base):
        if isinstance(params, dict):
            params = radar_para(params, base=base)
        record = np.asarray(params)
        if record.dtype == RadarPara and record.size == 1:
            check_parameters(record.reshape(-1)[0])
        return record

    def _give(self, record):
        self._set_parameters_record(record)
        self._params_given = True

    def set_parameters(self, params):
        """Gives the library a RadarPara record, or a dict of its fields over the record last
        given (all zeros before the first; see radar_para; velmora.default_parameters() gives
        sensible values). Unknown keys, and values with which no track can form (see
        check_parameters: the q_* intensities, the speed window, confirm_plot_count), raise
        ValueError naming the field; the record in force then stays."""
        self._give(self._checked_record(params, self.parameters()))

    def preprocess(self, batch):
        """preprocess(batch) -> mode: files one DataRev batch (see the class); 1 search cycle,
        2 search merge, 3 beam dwell, 0 refused."""
        mode = super().preprocess(batch)
        if mode in (1, 2):
            self._filed += min(max(int(batch[0]["report_count"]), 0), MAX_SEARCH_REPORTS)
        return mode

    def process(self, mode):
        """process(mode) -> (rows, deleted): runs that mode (see the class). Warns
        (HoldBackWarning) when a search cycle runs while reports wait in the hold-back and none
        has been released to it."""
        if mode == 2:
            self._released += self._held
            self._held, self._filed = self._filed, 0
        elif mode == 1:
            waiting = self._filed + self._held
            if waiting and not self._released:
                warnings.warn(
                    "a search cycle ran while reports wait in the merger's hold-back and none "
                    "reached it: the merger holds a "
                    "batch back until the next merge batch (cycle_counter not a multiple of 16) "
                    "has been compared with it, and the reports of a cycle batch itself wait for "
                    "the next merge batch, so reports sent only in cycle batches never reach a "
                    "cycle. Send the reports in merge batches, then an empty merge batch, then "
                    "the cycle: Processor.scan(reports, time_ms=...) does this",
                    HoldBackWarning, stacklevel=2)
            self._released = 0
        rows, deleted = super().process(mode)
        return as_rows(rows), deleted

    def beam_ctrl(self):
        """beam_ctrl() -> (beam, grant): Beam_Ctrl right after process() (see the class); the
        TrackingBeam record (range m, azimuth and elevation deg) or None, and the grant row's
        elements."""
        beam, grant = super().beam_ctrl()
        return beam, as_rows(grant)

    def scan(self, reports, time_ms=None, dwell=None):
        """Sends one antenna turn and returns a ScanResult (unpacks as rows, deleted).

        reports: the turn's reports as a dict of columns, a pandas DataFrame or a structured
        array (a DataRev array too), fields named as DataRev's: range [m], azimuth [deg] and prt
        [us] required; elevation [deg], radial_velocity [m/s, positive closing], amplitude,
        attribute1..3, freq_code, passthrough zero when absent; a column may be one value for
        all. time_ms: the reports' times [ms], a number or one per report, when they have no
        time_ms column.

        The reports go in the sixteen 22.5-degree azimuth sectors, in antenna order from the
        earliest report's sector, as merge batches of at most MAX_SEARCH_REPORTS; then an empty
        merge batch releases the last one from the merger's hold-back and an empty cycle batch
        runs the search cycle, which sees every report of the turn. Beam_Ctrl follows the cycle.

        dwell: None, or a function dwell(beam) -> reports (as above; time_ms defaults to the
        turn's time + 330 ms, where the library aims the beam) called when Beam_Ctrl asks for a
        tracking-beam dwell; scan sends them as the dwell's batch (no rows: a dwell that saw
        nothing), and Beam_Ctrl follows it. A dwell function that returns None sends no dwell.

        Time must not go backwards: a turn whose earliest report is older than the last turn's
        latest raises ValueError and sends nothing (on a wrapping host clock, clock_period_ms,
        the shortest difference counts). A notebook loop run again on the same processor does
        this, and the library would predict its tracks backwards and mix the two runs'
        histories, so it is refused rather than warned about; a new processor (replace=True)
        starts again. A turn later than the longest time a track may be predicted over (the
        profile's max_prediction_step_s, or without it the search miss limit times the
        revisit period) warns (TimeJumpWarning) and is sent: a gap in the data is a radar's
        real life, which the library handles as designed (its tracks coast and are removed).
        Warnings from the session's history too, once each: every azimuth so far within
        0 .. 2 pi spread over more than 1 rad or over five turns (RadiansWarning), every range
        so far below 500 m over three reports or more (RangeUnitWarning, kilometres).

        Warns (DroppedReportsWarning, with the count) when the library dropped reports of the
        turn: beyond the 2400 one turn can deliver, or without a finite elevation.
        """
        batch_reports = reports_array(reports, time_ms)
        if not self._params_given:
            raise RuntimeError("this Processor has no parameters: give them first "
                               "(Processor(velmora.default_parameters()) or set_parameters)")
        if len(batch_reports):
            first_ms, turn_ms = (int(batch_reports["time_ms"].min()),
                                 int(batch_reports["time_ms"].max()))
        elif time_ms is not None and np.ndim(time_ms) == 0:
            first_ms = turn_ms = int(time_ms)
        else:  # an empty turn without a time: no time passes
            first_ms = turn_ms = self._session.last_ms or 0
        self._session.check_time(first_ms, profile(), self.parameters()[0])
        if warn_if_radians(batch_reports["azimuth"], "scan reports"):
            self._session.radians_warned()
        self._session.note(batch_reports, turn_ms)
        base = _CYCLE_EVERY * (self._turns % 100000000)
        self._turns += 1
        # The sectors, the release and the cycle, laid out in sending order in one array; an
        # empty batch is its bare header record.
        order, sector_counts = _sectors(batch_reports)
        counts = np.array(sector_counts + [0, 0])
        slots = np.maximum(counts, 1)
        starts = np.concatenate([[0], np.cumsum(slots)[:-1]])
        sent = np.zeros(int(slots.sum()), DataRev)
        filled = np.flatnonzero(np.repeat(counts > 0, slots))
        _records(sent)[filled] = _records(batch_reports)[order]
        sent["time_ms"][starts[counts == 0]] = turn_ms
        sent["report_count"][starts] = counts
        # Counters that ask for no cycle, then the multiple of 16 that does.
        counters = base + 1 + np.minimum(np.arange(len(counts)), _CYCLE_EVERY - 2)
        counters[-1] = base + _CYCLE_EVERY
        sent["cycle_counter"][starts] = counters
        # The library's own calls: the turn leaves nothing in the hold-back to warn about.
        preprocess, process = _velmora.Processor.preprocess, _velmora.Processor.process
        dropped_before = self.dropped_reports
        for first, n in zip(starts.tolist(), slots.tolist()):
            rows, deleted = process(self, preprocess(self, sent[first:first + n]))
        rows = as_rows(rows)
        self._filed = self._held = self._released = 0
        beam, grant = self.beam_ctrl()
        dwell_rows = None
        dwell_deleted = np.zeros(0, np.int32)
        given = dwell(beam) if beam is not None and dwell is not None else None
        dwell_reports = None
        if given is not None:
            dwell_reports = reports_array(
                given, None if "time_ms" in _report_columns(given, "dwell reports")
                else turn_ms + _BEAM_LEAD_MS, "dwell reports")
            batch = np.zeros(max(len(dwell_reports), 1), DataRev)
            batch[:len(dwell_reports)] = dwell_reports
            batch[0]["report_type"] = 1
            batch[0]["beam_track_id"] = beam["track_id"]
            batch[0]["report_count"] = len(dwell_reports)
            dwell_rows, dwell_deleted = self.process(self.preprocess(batch))
            _, more = self.beam_ctrl()
            grant = as_rows(np.concatenate([grant, more]))
        dropped = self.dropped_reports - dropped_before
        if dropped:
            warnings.warn(
                "the library dropped %d of this scan's reports (beyond the %d one turn can "
                "deliver, or without a finite elevation): they were not tracked"
                % (dropped, MAX_SEARCH_REPORTS * _CYCLE_EVERY), DroppedReportsWarning, stacklevel=2)
        return ScanResult(rows, deleted, beam, grant, dwell_rows,
                          dwell_deleted, turn_ms, batch_reports, dwell_reports)

    # The profile belongs to the process, not to the processor; these are the module's functions.
    @staticmethod
    def set_profile(**fields):
        """Sets profile fields over the profile in force; takes effect at the next preprocess().
        An unknown or invalid field raises ValueError naming it and changes nothing."""
        set_profile(**fields)

    @staticmethod
    def profile():
        """The profile in force, as a dict of its fields (units in the field names)."""
        return profile()

    @staticmethod
    def profile_for_radar(range_sigma_m, azimuth_sigma_rad, radial_velocity_sigma_mps):
        """The library's consistent profile for a radar of that accuracy (range m, azimuth rad,
        radial velocity m/s), as a dict (not set; give it to set_profile). A negative
        radial-velocity sigma means a radar without Doppler."""
        return profile_for_radar(range_sigma_m, azimuth_sigma_rad, radial_velocity_sigma_mps)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return "<velmora.Processor %s, debug=%r, %d scans>" % (state, self.debug, self._turns)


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
    if isinstance(name_or_path, dict):
        return json.dumps(name_or_path), "dict"
    if name_or_path in builtin_scenarios():
        return builtin_scenario_document(name_or_path), "builtin:" + name_or_path
    if os.path.isfile(name_or_path):
        with open(name_or_path) as f:
            return f.read(), str(name_or_path)
    raise ValueError("%r is neither a built-in scenario (%s) nor a scenario file"
                     % (name_or_path, ", ".join(builtin_scenarios())))


def run_scenario(name_or_path, profile=None, out=None, view=True):
    """Runs a built-in scenario (by name), a scenario file or a scenario document as a dict (the
    JSON format of tools/README.md) in this process, exactly as velmora-sim does, and returns a
    ScenarioRun (times s, positions m, speeds m/s, angles deg).

    profile: None runs with the scenario's own "profile" object (the defaults without one);
    'default' with the defaults; 'radar' with velmora_profile_for_radar and the scenario's own
    noise (velmora-sim --profile radar); a dict with those fields over the defaults. The profile
    in force before the call is restored. out: a folder that keeps the output files
    (out/<name>/, with metrics.json as velmora_report.py writes it; an earlier run's folder there
    is replaced only when it holds nothing but what that run wrote, and anything else in its
    place raises RuntimeError and is left as it was: tools/README.md, "Output folders");
    otherwise they go to a temporary folder that is removed. With out, the folder also gets
    view.html, the page velmora-sim writes (view=False skips it, as velmora-sim --no-view; a page
    that cannot be written, without python3-plotly say, warns and the run stands). A bad
    scenario raises ValueError naming the field; an open Processor raises RuntimeError (the run
    needs the library's one processor).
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
            if view:
                try:
                    _page.write_page(folder)
                except RuntimeError as e:
                    warnings.warn("run_scenario: %s (view=False skips the page)" % e,
                                  stacklevel=2)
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


def sweep(spec, out, scheduler=None, workers=None, resume=False, serial=False, progress=True,
          quiet=False):
    """Runs a sweep spec (a dict, or a JSON file whose folder its file names are relative to)
    into the folder `out`, one row per run in out/rows.csv and out/rows.jsonl, with its summary
    (summary.md, summary.json) and page (sweep.html); the velmora-sweep command (README,
    "Sweeps"). On a LocalCluster of `workers` single-threaded processes (default one per core),
    on the Dask scheduler at `scheduler` (tcp://HOST:PORT), or in this process with serial=True.
    resume=True runs only the runs without a row in `out`; quiet=True prints nothing but the
    progress bar (progress=False: nor that). Returns a dict: runs, ran, done,
    failed, interrupted and rows (every row, in the spec's order). A bad spec raises
    ValueError (velmora._sweep_plan.SpecError) naming the key."""
    from . import _sweep

    return _sweep.sweep(spec, out, scheduler=scheduler, workers=workers, resume=resume,
                        serial=serial, progress=progress,
                        say=(lambda *a: None) if quiet else print)
