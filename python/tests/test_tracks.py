"""Tracks as data: rows as columns or a DataFrame, one track's history, a run's per-id histories
across the library's reuse of a freed id."""

import numpy as np
import pytest

import velmora


def rows(*elements):
    """TrackRow elements from (track_id, point_count, time_s, x) tuples."""
    out = np.zeros(len(elements), velmora.TrackRow)
    for r, (track_id, points, time_s, x) in zip(out, elements):
        r["track_id"], r["point_count"], r["time_s"], r["x"] = track_id, points, time_s, x
    return out


def result(elements, deleted=()):
    return velmora.ScanResult(rows(*elements), np.array(deleted, np.int32), None,
                              rows(), None, np.zeros(0, np.int32), 0)


def test_to_frame_has_no_reserved_or_block_fields():
    r = rows((3, 1, 2.0, 100.0), (4, 1, 2.0, 200.0))
    r["passthrough"][1, :2] = [65, 66]
    plain = velmora.to_frame(r, pandas=False)
    assert not [n for n in plain if n.startswith("reserved_")] and "passthrough" not in plain
    assert list(plain["x"]) == [100, 200] and plain["row"].dtype == np.int32
    assert velmora.to_frame(r, pandas=False, passthrough=True)["passthrough"][1][:2] == b"AB"
    pd = pytest.importorskip("pandas")
    frame = velmora.to_frame(r)
    assert isinstance(frame, pd.DataFrame) and list(frame.columns) == list(plain)
    assert frame["track_id"].tolist() == [3, 4]


def test_a_run_keeps_each_life_of_a_reissued_id_apart():
    run = velmora.Run()
    run.add(result([(1, 3, 0.0, 1), (1, 3, 2.0, 2), (1, 3, 4.0, 3)]))  # track 1 starts
    run.add(result([(1, 1, 6.0, 4), (2, 3, 6.0, 9)]))
    # Track 1 is coasted and pruned, and the freed id starts a new track in the same cycle.
    run.add(result([(1, 1, 8.0, 5), (2, 1, 8.0, 10), (1, 3, 8.0, 50)], deleted=[1]))
    run.add(result([(1, 1, 10.0, 51)]))
    assert run.ids == [1, 2] and run.deleted == [(2, 1)]
    assert list(run.history(1, life=0)["x"]) == [1, 2, 3, 4, 5]
    assert list(run.history(1)["x"]) == [50, 51]
    assert list(run.history(2)["x"]) == [9, 10] and len(run.history(7)) == 0
    assert sorted(run.histories()) == [(1, 0), (1, 1), (2, 0)]
    frame = velmora.to_frame(run, pandas=False)
    assert list(frame["scan"]) == [0, 0, 0, 1, 1, 2, 2, 2, 3]
    assert list(frame["life"]) == [0, 0, 0, 0, 0, 0, 0, 1, 1]
    assert repr(run) == "<velmora.Run 4 scans, 9 row elements, 2 track ids, 1 deleted>"


def test_track_history_is_in_time_order():
    r = rows((5, 1, 4.0, 3), (6, 1, 1.0, 0), (5, 1, 2.0, 2))
    assert list(velmora.track_history(r, 5)["x"]) == [2, 3]


def test_rows_print_short():
    with velmora.Processor(dict(velmora.default_parameters(), confirm_plot_count=3)) as proc:
        for turn in range(3):
            rows, _ = proc.scan({"range": [20000 - 100 * turn], "azimuth": [30],
                                 "radial_velocity": 50, "prt": 100}, time_ms=2000 * turn)
    assert isinstance(rows, velmora.Rows) and rows.dtype == velmora.TrackRow
    text = repr(rows)
    assert text.splitlines()[0] == "velmora.Rows: 3 elements" and len(text) < 1000
    assert str(rows) == text and "track_id" in text and "passthrough" not in text
    assert "[1, 1, 1]" in repr(rows["track_id"])  # a field is printed as numpy prints it
