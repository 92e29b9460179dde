"""What a notebook session gets wrong and the module catches: time that goes backwards or jumps,
a period that is no antenna turn, reports in radians or kilometres that one turn alone does not
give away, extra columns, a record of another dtype; and a session's page."""

import contextlib
import json
import re
import warnings

import numpy as np
import pytest

import velmora

PARAMS = dict(velmora.default_parameters(), confirm_plot_count=3)


def turn(k, azimuth=30.0, range_m=20000.0):
    """One aircraft closing at 50 m/s, one report a 2 s turn."""
    t = 2.0 * k
    return {"range": [range_m - 50 * t], "azimuth": [azimuth], "elevation": 3,
            "radial_velocity": 50, "amplitude": 20, "prt": 100}, int(1000 * t)


@pytest.fixture
def defaults():
    velmora.set_profile(**velmora.profile_defaults())
    yield
    velmora.set_profile(**velmora.profile_defaults())


@contextlib.contextmanager
def no_warnings():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


def test_time_going_backwards_is_refused_and_sends_nothing(defaults):
    with velmora.Processor(PARAMS) as proc:
        results = [proc.scan(*turn(k)) for k in range(4)]
        assert len(results[-1].rows) == 1  # a track
        # The loop run again from time 0 on the same processor.
        with pytest.raises(ValueError, match="time went backwards.*replace=True"):
            proc.scan(*turn(0))
        # One report of the turn older than the last turn's latest report is enough.
        reports, ms = turn(4)
        with pytest.raises(ValueError, match="backwards"):
            proc.scan(dict(reports, range=[19800, 9000], azimuth=[30, 200]),
                      time_ms=[ms, results[-1].time_ms - 1])
        # Nothing went to the library: the next turn continues the track.
        after = proc.scan(*turn(4))
        assert list(after.rows["track_id"]) == list(results[-1].rows["track_id"])
        assert after.rows["updated"][0] == 1
        # The same time again (an empty turn at the last time) is no step back.
        proc.scan({"range": [], "azimuth": [], "prt": 100}, time_ms=after.time_ms)


def test_a_wrapping_clock_steps_forward_across_its_wrap(defaults):
    day = 86400000
    velmora.set_profile(clock_period_ms=day)
    with velmora.Processor(PARAMS) as proc, no_warnings():
        for k in range(4):
            reports, ms = turn(k)
            proc.scan(reports, time_ms=(day - 4000 + ms) % day)
        # 0 ms came 2 s before the last turn's 2000 ms, not a day less 2 s after it.
        with pytest.raises(ValueError, match="2000 ms before"):
            proc.scan(*turn(0))


@pytest.mark.parametrize("profile, limit_s", [
    ({}, 8.0),                              # no bound: 4 missed turns of 2 s
    ({"max_prediction_step_s": 30.0}, 30.0),
])
def test_a_jump_beyond_the_longest_prediction_warns(defaults, profile, limit_s):
    velmora.set_profile(**profile)
    with velmora.Processor(PARAMS) as proc:
        proc.scan(*turn(0))
        reports, _ = turn(1)
        with no_warnings():
            proc.scan(reports, time_ms=int(1000 * limit_s))  # exactly the limit
        with pytest.warns(velmora.TimeJumpWarning, match="%.1f s" % limit_s):
            proc.scan(reports, time_ms=int(1000 * (2 * limit_s)) + 1)


def test_a_run_refuses_a_scan_older_than_it_holds(defaults):
    run = velmora.Run()
    for _ in range(2):  # the loop run again on a new processor, into the old Run
        with velmora.Processor(PARAMS, replace=True) as proc:
            for k in range(3):
                if run.scans == 3:
                    with pytest.raises(ValueError, match="older than the latest.*new"):
                        run.add(proc.scan(*turn(k)))
                    break
                run.add(proc.scan(*turn(k)))
    assert run.scans == 3 and run.scan_times_ms == [0, 2000, 4000]


@pytest.mark.parametrize("period, message", [
    (0, r"0\.1 \.\. 60 s"),
    (-2, r"0\.1 \.\. 60 s"),
    (1e6, r"0\.1 \.\. 60 s"),
    (60.5, r"0\.1 \.\. 60 s"),
    (0.09, r"0\.1 \.\. 60 s"),
    (2000, r"looks like milliseconds: give seconds \(2\)"),
    (float("nan"), r"0\.1 \.\. 60 s"),
])
def test_a_revisit_period_that_is_no_antenna_turn_is_refused(period, message):
    with pytest.raises(ValueError, match="revisit_period.*" + message):
        velmora.Processor(dict(PARAMS, revisit_period=[period] * 3))
    with pytest.raises(ValueError, match="revisit_period_s.*" + message):
        velmora.default_parameters(revisit_period_s=period)
    # A period the work mode does not use may be left 0; the one it uses may not.
    velmora.Processor(dict(PARAMS, revisit_period=[4.5, 0, 0])).close()
    with pytest.raises(ValueError, match="entry 1 .*work_mode 1"):
        velmora.Processor(dict(PARAMS, work_mode=1, revisit_period=[4.5, 0, 0]))
    for edge in velmora._parameters.TURN_PERIOD_S:
        velmora.Processor(dict(PARAMS, revisit_period=[edge] * 3)).close()


def test_one_target_a_turn_in_radians_warns_from_the_history():
    turns = velmora._session.RADIANS_TURNS
    with velmora.Processor(PARAMS) as proc:
        with no_warnings():  # one turn alone says nothing
            for k in range(turns - 1):
                proc.scan(*turn(k, azimuth=0.52 + 0.001 * k))
        with pytest.warns(velmora.RadiansWarning, match="%d turns" % turns):
            proc.scan(*turn(turns - 1, azimuth=0.52))
        with no_warnings():  # once a session
            proc.scan(*turn(turns, azimuth=0.52))
    # Two targets over two turns, each turn within one radian, the session over more.
    with velmora.Processor(PARAMS) as proc:
        with no_warnings():
            proc.scan(*turn(0, azimuth=0.3))
        with pytest.warns(velmora.RadiansWarning, match="2 turns"):
            proc.scan(*turn(1, azimuth=2.5))
    # The same target in degrees never warns.
    with velmora.Processor(PARAMS) as proc, no_warnings():
        for k in range(2 * turns):
            proc.scan(*turn(k, azimuth=np.degrees(0.52)))


@pytest.mark.parametrize("range_m, warns", [(20.0, True), (499.0, True), (500.0, False)])
def test_ranges_in_kilometres_warn_from_the_history(range_m, warns):
    # The target closes from range_m: the session's farthest report is its first.
    with velmora.Processor(PARAMS) as proc:
        with no_warnings():
            for k in range(2):
                proc.scan(*turn(k, range_m=range_m))
        if warns:
            with pytest.warns(velmora.RangeUnitWarning, match="kilometres"):
                proc.scan(*turn(2, range_m=range_m))
        else:
            with no_warnings():
                proc.scan(*turn(2, range_m=range_m))


def test_a_frame_with_an_extra_column_tracks_as_without_it():
    pd = pytest.importorskip("pandas")
    got = []
    for extra in (False, True):
        with velmora.Processor(PARAMS) as proc:
            rows = []
            for k in range(4):
                reports, ms = turn(k)
                frame = pd.DataFrame({"range": reports["range"], "azimuth": [30.0],
                                      "radial_velocity": [50.0], "elevation": [3.0],
                                      "amplitude": [20.0], "prt": [100], "time_ms": [ms]})
                if extra:
                    frame["truth_id"] = 7
                    with pytest.warns(velmora.IgnoredColumnWarning, match="'truth_id'"):
                        rows.append(proc.scan(frame).rows)
                else:
                    rows.append(proc.scan(frame).rows)
            got.append(b"".join(r.tobytes() for r in rows))
    assert got[0] == got[1] and len(got[0])


def test_a_record_of_another_dtype_is_named_by_its_fields():
    wrong = np.zeros(2, [(n, "f8" if n == "azimuth" else velmora.DataRev.fields[n][0])
                         for n in velmora.DataRev.names])
    with velmora.Processor(PARAMS) as proc:
        with pytest.raises(ValueError) as refused:
            proc.preprocess(wrong)
    text = str(refused.value)
    assert "'azimuth' float64 (the record's float32)" in text
    assert re.search(r"\d+ fields at another offset \(the first, 'elevation'", text)
    assert "item size 636 bytes, the record's 632" in text
    assert len(text) < 400  # not the whole dtype


def test_the_rows_table_shows_whole_field_names():
    with velmora.Processor(PARAMS) as proc:
        rows = [proc.scan(*turn(k)).rows for k in range(3)][-1]
    header = repr(rows).splitlines()[1].split()
    assert "point_count" in header and "track_id" in header
    assert all(len(line) == len(repr(rows).splitlines()[1])
               for line in repr(rows).splitlines()[2:])


def page_data(path):
    text = open(path).read()
    blob = text[text.index('type="application/json">') + len('type="application/json">'):]
    return json.loads(blob[:blob.index("</script>")])


def test_a_session_becomes_a_page(tmp_path):
    run = velmora.Run()
    with velmora.Processor(PARAMS) as proc:
        results = []
        for k in range(6):
            reports, ms = turn(k)
            reports = dict(reports, range=reports["range"] + [9000], azimuth=[30, 250])
            results.append(run.add(proc.scan(reports, time_ms=ms)))
    assert len(run.plots) == 12 and list(run.plot_scan[:3]) == [0, 0, 1]
    for source in (run, results):  # a Run, or the scan results themselves
        path = velmora.view(source, tmp_path / "session.html")
        data = page_data(path)
        assert len(data["plots"]["serial"]) == 12 and len(data["scans"]) == 6
        # The track holds the aircraft's six plots (its first row names three), none of the
        # clutter's.
        track = data["plots"]["track"]
        assert [t >= 0 for t in track] == [True, False] * 6


def test_a_dwell_is_on_the_page_as_the_beam_s_plot(tmp_path):
    def dwell(beam):
        return {"range": beam["range"], "azimuth": beam["azimuth"], "elevation": 3,
                "radial_velocity": 50, "amplitude": 25, "prt": 100}

    run = velmora.Run()
    with velmora.Processor(PARAMS) as proc:
        for k in range(5):
            if k == 3:
                proc.tracking_start(int(run.rows["track_id"][0]))
            run.add(proc.scan(*turn(k), dwell=dwell))
    assert list(run.plot_type) == [0, 0, 0, 0, 1, 0, 1]
    data = page_data(velmora.view(run, tmp_path / "beam.html"))
    # The dwells' plots are the beam's, and the track took them.
    assert data["plots"]["beam"] == [0, 0, 0, 0, 1, 0, 1]
    assert all(t >= 0 for t in data["plots"]["track"])


def test_run_scenario_writes_the_page_as_velmora_sim_does(tmp_path):
    result = velmora.run_scenario("crossing", out=tmp_path)
    page = tmp_path / "crossing" / "view.html"
    assert result.folder == str(tmp_path / "crossing") and page.stat().st_size > 100000
    assert "view.html" in (tmp_path / "crossing" / ".velmora-output").read_text()
    assert velmora.view(result, tmp_path / "again.html").endswith("again.html")
    velmora.run_scenario("crossing", out=tmp_path / "none", view=False)
    assert not (tmp_path / "none" / "crossing" / "view.html").exists()
