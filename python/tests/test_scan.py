"""Processor.scan: one antenna turn sent as a radar host sends it, so that every report of the
turn reaches the turn's own search cycle; the checks on the reports; the hold-back warning for a
host that cuts its own batches the way that never tracks."""

import warnings

import numpy as np
import pytest

import velmora

PARAMS = dict(velmora.default_parameters(), confirm_plot_count=3)


def aircraft_turn(turn):
    """An aircraft closing at 50 m/s and a clutter plot, one antenna turn of 2 s."""
    t = 2.0 * turn
    return {"range": [20000 - 50 * t, 9000], "azimuth": [30, 250], "elevation": [3, 0.5],
            "radial_velocity": [50, 0.3], "amplitude": [20, 9], "prt": 100}, int(1000 * t)


@pytest.fixture
def batches(monkeypatch):
    """The header, count and azimuths of every batch the library is given."""
    seen = []
    library_preprocess = velmora._velmora.Processor.preprocess

    def preprocess(proc, batch):
        h = batch[0]
        seen.append((int(h["report_type"]), int(h["cycle_counter"]), int(h["report_count"]),
                     batch["azimuth"][:h["report_count"]].copy()))
        return library_preprocess(proc, batch)

    monkeypatch.setattr(velmora._velmora.Processor, "preprocess", preprocess)
    return seen


def test_a_turn_is_in_its_own_cycle_and_matches_the_hand_made_batches():
    scanned = []
    with velmora.Processor(PARAMS) as proc:
        for turn in range(4):
            reports, ms = aircraft_turn(turn)
            scanned.append(proc.scan(reports, time_ms=ms))
    # Three plots confirm the track in the third turn's own cycle, its last element at that
    # turn's time: no report waited for a later turn.
    assert [len(r.rows) for r in scanned] == [0, 0, 3, 1]
    assert scanned[2].rows["time_s"][-1] == 4.0 and scanned[3].rows["time_s"][0] == 6.0

    # The same turns as the hand-made batches of a host: reports, release, cycle.
    hand = []
    with velmora.Processor(PARAMS) as proc:
        for turn in range(4):
            reports, ms = aircraft_turn(turn)
            batch = velmora.new_batch(2, cycle_counter=16 * turn + 1)
            for name, value in reports.items():
                batch[name] = value
            batch["time_ms"] = ms
            proc.process(proc.preprocess(batch))
            proc.process(proc.preprocess(velmora.new_batch(0, cycle_counter=16 * turn + 2)))
            hand.append(proc.process(proc.preprocess(velmora.new_batch(0, cycle_counter=16 * turn + 16))))
    for (rows, deleted), result in zip(hand, scanned):
        rows_s, deleted_s = result  # unpacks like process()
        assert velmora.track_records(rows).tobytes() == velmora.track_records(rows_s).tobytes()
        assert list(deleted) == list(deleted_s)


def test_the_batches_of_a_turn(batches):
    # 400 reports: 320 in the 45..67.5 degree sector, the rest spread over the turn, given in
    # no particular order.
    rng = np.random.default_rng(3)
    azimuth = np.concatenate([rng.uniform(45, 67.5, 320), rng.uniform(0, 360, 80)])
    reports = {"range": rng.uniform(2000, 40000, 400), "azimuth": azimuth,
               "time_ms": (azimuth * 2000 / 360).astype(int) + 1000, "prt": 100}
    reports["time_ms"][0] = 0  # the earliest report starts the turn
    with velmora.Processor(PARAMS) as proc:
        proc.scan(reports)
    assert all(b[0] == 0 for b in batches)
    # Only the last asks for the cycle; it and the release before it carry no report.
    assert [c % 16 == 0 for _, c, _, _ in batches] == [False] * (len(batches) - 1) + [True]
    assert batches[-1][2] == 0 and batches[-2][2] == 0
    assert max(n for _, _, n, _ in batches) <= velmora.MAX_SEARCH_REPORTS
    sent = np.concatenate([a for _, _, _, a in batches])
    assert sorted(sent) == sorted(azimuth.astype(np.float32))
    # Sectors in antenna order from the earliest report's sector, each whole before the next.
    first = int(azimuth[0] // 22.5)
    sectors = [int(a // 22.5) for a in sent]
    order = [(s - first) % 16 for s in sectors]
    assert order == sorted(order)
    assert len(batches) >= 16 + 2 + 2  # the full sector went as three batches


@pytest.mark.parametrize("form", ["dict", "structured", "datarev", "frame"])
def test_report_forms_give_the_same_rows(form):
    def as_form(reports, ms):
        n = len(reports["range"])
        columns = {k: np.broadcast_to(v, (n,)) for k, v in reports.items()}
        columns["time_ms"] = np.full(n, ms)
        if form == "dict":
            return columns
        if form == "frame":
            pd = pytest.importorskip("pandas")
            return pd.DataFrame(columns)
        dtype = velmora.DataRev if form == "datarev" else [(k, "f8") for k in columns]
        out = np.zeros(n, dtype)
        for k, v in columns.items():
            out[k] = v
        return out

    got, expected = [], []
    for target, forms in ((got, True), (expected, False)):
        with velmora.Processor(PARAMS) as proc:
            for turn in range(3):
                reports, ms = aircraft_turn(turn)
                given = as_form(reports, ms) if forms else reports
                target.append(proc.scan(given, time_ms=None if forms else ms).rows)
    assert [r.tobytes() for r in got] == [r.tobytes() for r in expected]


@pytest.mark.parametrize("reports, time_ms, message", [
    ({"range": [1], "azimut": [2], "prt": 100}, 0, "no 'azimuth' column.*left out: 'azimut'"),
    ({"range": [1], "azimuth": [2]}, 0, "no 'prt' column"),
    ({"range": [1], "azimuth": [2], "prt": 0}, 0, "'prt'.*positive"),
    ({"range": [1], "azimuth": [2], "prt": 100, "time_ms": [5]}, 0, "give them once"),
    ({"range": [1], "azimuth": [2], "prt": 100}, None, "time_ms"),
    ({"range": [1, 2], "azimuth": [2], "prt": 100}, 0, "differ in length"),
    ({"range": [np.nan], "azimuth": [2], "prt": 100}, 0, "'range'.*finite"),
    ({"range": [1], "azimuth": [2], "prt": 100, "report_count": 1}, 0, "batch header"),
    ({"range": [1], "azimuth": [2], "prt": 100}, 0.5, "integers, got 0.5: round them"),
    ({"range": [1], "azimuth": [2], "prt": 100, "time_ms": [2000.25]}, None, "round them"),
    (np.zeros(3), 0, "structured array"),
])
def test_bad_reports_are_refused_by_name(reports, time_ms, message):
    with velmora.Processor(PARAMS) as proc, warnings.catch_warnings():
        warnings.simplefilter("ignore", velmora.IgnoredColumnWarning)
        with pytest.raises(ValueError, match=message):
            proc.scan(reports, time_ms=time_ms)


def test_a_scan_needs_parameters():
    with velmora.Processor() as proc:
        with pytest.raises(RuntimeError, match="no parameters"):
            proc.scan(aircraft_turn(0)[0], time_ms=0)


def test_azimuths_in_radians_are_warned_about():
    reports = {"range": [5000, 9000, 12000], "azimuth": [0.3, 2.5, 5.9], "prt": 100}
    with velmora.Processor(PARAMS) as proc:
        with pytest.warns(velmora.RadiansWarning, match="radians"):
            proc.scan(reports, time_ms=0)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            proc.scan(dict(reports, azimuth=np.degrees(reports["azimuth"])), time_ms=2000)


def test_a_dwell_function_answers_the_beam():
    seen = []

    def dwell(beam):
        seen.append(beam)
        return {"range": beam["range"], "azimuth": beam["azimuth"], "elevation": 3,
                "radial_velocity": 50, "amplitude": 25, "prt": 100}

    with velmora.Processor(PARAMS) as proc:
        for turn in range(3):
            result = proc.scan(*aircraft_turn(turn), dwell=dwell)
        assert result.beam is None and result.dwell is None  # nobody asked for the beam yet
        track_id = int(result.rows["track_id"][0])
        proc.tracking_start(track_id)
        result = proc.scan(*aircraft_turn(3), dwell=dwell)
        skipped = proc.scan(*aircraft_turn(4), dwell=lambda beam: None)
    assert skipped.beam is not None and skipped.dwell is None  # None: the beam did not dwell
    assert len(seen) == 1 and seen[0]["track_id"] == track_id
    assert result.beam["track_id"] == track_id and len(result.grant)
    assert list(result.dwell["track_id"]) == [track_id]
    assert result.dwell["beam_cycle_row"][0] == 1 and result.dwell["updated"][0] == 1
    # The dwell's reports took the turn's time plus the beam's lead.
    assert result.dwell["time_s"][0] == pytest.approx(6.33)


def test_reports_only_in_cycle_batches_are_warned_about():
    with velmora.Processor(PARAMS) as proc:
        with pytest.warns(velmora.HoldBackWarning, match="hold-back"):
            for turn in range(4):
                reports, ms = aircraft_turn(turn)
                batch = velmora.new_batch(2, cycle_counter=16 * (turn + 1))
                for name, value in reports.items():
                    batch[name] = value
                proc.process(proc.preprocess(batch))
        # A scan releases what waited, and itself never warns.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            proc.scan(*aircraft_turn(4))


def test_a_turn_beyond_what_one_turn_delivers_warns_with_the_dropped_count():
    # 3000 distinct reports in one sector (4 bearings 7 degrees apart, 750 ranges 100 m apart):
    # the library keeps one turn's 2400 waiting for the cycle and drops the rest.
    k = np.arange(3000)
    reports = {"range": 1000.0 + 100.0 * (k % 750), "azimuth": 1.0 + 7.0 * (k // 750),
               "elevation": 1.0, "prt": 100}
    with velmora.Processor(PARAMS) as proc:
        assert proc.dropped_reports == 0 and proc.stale_plots == 0 and proc.refused_steps == 0
        with pytest.warns(velmora.DroppedReportsWarning, match="dropped 600 of this scan"):
            proc.scan(reports, time_ms=1000)
        assert proc.dropped_reports == 600
        # The next turn drops nothing and says nothing.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            proc.scan(*aircraft_turn(1))
    assert proc.dropped_reports == 0  # closed
