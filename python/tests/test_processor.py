"""velmora.Processor against the C++ interface: a hand-made session gives the same rows, byte
for byte, as the same session in a C++ host; bad input is refused with ValueError naming it."""

import math
import struct
import threading

import numpy as np
import pytest

import velmora
from conftest import run

SEARCH_PARAMS = {
    "work_mode": 1,
    "revisit_period": [2, 2, 2],
    "confirm_plot_count": 3,
    "init_speed_min": 5,
    "init_speed_max": 400,
    "q_model1": 1,
    "q_model2_fast": 300, "q_model2_slow": 300,
    "q_model3_fast": 3000, "q_model3_slow": 3000,
}

# The reference host's session (reference_host.cpp): an inbound target at 50 m/s, three scans
# that confirm it, and a fourth whose report updates it and carries the host's own values.
REPORTS = [  # range [m], azimuth [deg], elevation [deg], radial velocity [m/s], time [ms]
    (4300, 45, 4, 50, -2000),
    (4250, 45, 4, 50, -1000),
    (4200, 45, 4, 50, 0),
    (4150, 45.5, 6, 48.5, 1000),
]
PASSTHROUGH = (np.arange(548) * 7 % 256).astype(np.uint8)


def report_batch(scan, counter):
    batch = velmora.new_batch(1, cycle_counter=counter)
    r = batch[0]
    r["range"], r["azimuth"], r["elevation"], r["radial_velocity"], r["time_ms"] = REPORTS[scan]
    r["amplitude"], r["prt"] = 1, 20
    if scan == 3:
        r["amplitude"], r["attribute1"], r["attribute2"], r["attribute3"] = 17, 1.5, -2.5, 99
        r["passthrough"] = PASSTHROUGH
    return batch


def session(proc):
    """[(rows, deleted)] of every search cycle of the session."""
    cycles = []
    for scan in range(len(REPORTS)):
        for batch in (report_batch(scan, 16 * scan + 1),
                      velmora.new_batch(0, cycle_counter=16 * scan + 2),
                      velmora.new_batch(0, cycle_counter=16 * (scan + 1))):
            mode = proc.preprocess(batch)
            rows, deleted = proc.process(mode)
            if mode == 1:
                cycles.append((rows, deleted))
    return cycles


def test_search_cycles_give_the_cpp_hosts_rows_byte_for_byte(reference_host, tmp_path):
    run(reference_host, "cycle", str(tmp_path / "cpp.bin"))
    with velmora.Processor(SEARCH_PARAMS) as proc:
        cycles = session(proc)
    stream = b""
    for rows, deleted in cycles:
        stream += struct.pack("i", len(set(rows["row"])))
        stream += velmora.track_records(rows).tobytes()
        stream += struct.pack("i", len(deleted)) + deleted.tobytes()
    assert stream == (tmp_path / "cpp.bin").read_bytes()

    # And the rows mean what the C++ interface test expects of them.
    assert [len(rows) for rows, _ in cycles] == [0, 0, 3, 1]
    new, updated = cycles[2][0], cycles[3][0][0]
    assert list(new["row"]) == [0, 0, 0] and list(new["element"]) == [0, 1, 2]
    assert list(new["point_count"]) == [3, 3, 3]
    assert updated["track_id"] == new["track_id"][0]
    assert (updated["updated"], updated["point_count"], updated["beam_cycle_row"]) == (1, 1, 0)
    assert updated["meas_range"] == 4150 and updated["meas_radial_velocity"] == 48.5
    assert (updated["amplitude"], updated["attribute1"], updated["attribute2"],
            updated["attribute3"]) == (17, 1.5, -2.5, 99)
    assert (updated["passthrough"] == PASSTHROUGH).all()
    assert updated["time_s"] == 1.0 and updated["prt"] == 20


def test_a_batch_is_read_where_it_lies():
    # A read-only array over the caller's own bytes: no copy is made (none could be written).
    batch = velmora.new_batch(0, cycle_counter=16)
    frozen = np.frombuffer(batch.tobytes(), velmora.DataRev)
    assert not frozen.flags.writeable
    with velmora.Processor(SEARCH_PARAMS) as proc:
        assert proc.preprocess(frozen) == 1


def test_beam_request_grant_and_dwell():
    with velmora.Processor(SEARCH_PARAMS) as proc:
        rows, _ = session(proc)[-1]
        track_id = int(rows["track_id"][0])
        proc.tracking_start(track_id)
        beam, grant = proc.beam_ctrl()
        assert beam is not None and beam.dtype == velmora.TrackingBeam
        assert (beam["valid"], beam["beam_mode"], beam["track_id"]) == (1, 1, track_id)
        assert len(grant) == 1 and grant["track_id"][0] == track_id
        assert grant["row"][0] == 1  # after the cycle's one row
        assert grant["beam_tracked"][0] == 1

        dwell = velmora.new_batch(1, report_type=1, beam_track_id=track_id)
        dwell["range"], dwell["azimuth"], dwell["elevation"] = 4133.5, 45.5, 6
        dwell["radial_velocity"], dwell["amplitude"] = 48.5, 20
        dwell["time_ms"], dwell["prt"] = 1330, 20
        mode = proc.preprocess(dwell)
        assert mode == 3
        rows, deleted = proc.process(mode)
        assert list(rows["track_id"]) == [track_id] and rows["beam_cycle_row"][0] == 1
        assert rows["updated"][0] == 1 and len(deleted) == 0


def test_a_deleted_track_is_reported_by_the_next_cycle():
    with velmora.Processor(SEARCH_PARAMS) as proc:
        track_id = int(session(proc)[-1][0]["track_id"][0])
        proc.delete([track_id])
        proc.process(proc.preprocess(velmora.new_batch(0, cycle_counter=16 * 5 + 1)))
        rows, deleted = proc.process(proc.preprocess(velmora.new_batch(0, cycle_counter=16 * 6)))
        assert list(deleted) == [track_id] and deleted.dtype == np.int32


def contiguous_view_of_every_other():
    return velmora.new_batch(4)[::2]


def misaligned():
    raw = np.zeros(velmora.DataRev.itemsize + 1, np.uint8)
    return raw[1:].view(velmora.DataRev)


def beyond(count, report_type=0):
    batch = velmora.new_batch(3, report_type=report_type, cycle_counter=1)
    batch[0]["report_count"] = count
    return batch


@pytest.mark.parametrize("batch, message", [
    (np.zeros(2, np.float32), "dtype velmora.DataRev"),
    (np.zeros(2, velmora.Track), "dtype velmora.DataRev"),
    (np.zeros((2, 2), velmora.DataRev), "one-dimensional"),
    (np.zeros(0, velmora.DataRev), "empty"),
    (contiguous_view_of_every_other(), "contiguous"),
    (misaligned(), "aligned"),
    (beyond(4), "report_count 4"),
    (beyond(4, report_type=1), "report_count 4"),
    ([1, 2, 3], "numpy array of dtype velmora.DataRev, got list"),
], ids=["float32", "track", "2-d", "empty", "strided", "misaligned", "count-search",
        "count-beam", "list"])
def test_bad_batches_are_refused_by_name(batch, message):
    with velmora.Processor() as proc:
        with pytest.raises(ValueError, match=message):
            proc.preprocess(batch)


def test_counts_the_library_does_not_read_are_accepted():
    with velmora.Processor(SEARCH_PARAMS) as proc:
        assert proc.preprocess(beyond(-5)) == 2  # no report filed
        assert proc.preprocess(beyond(4, report_type=7)) == 0  # refused type: nothing read


@pytest.mark.parametrize("params, message", [
    ({"work_mod": 1}, "unknown RadarPara field 'work_mod'"),
    ({"reserved_0": 1}, "unknown RadarPara field 'reserved_0'"),
    ({"confirm_plot_count": 3.5}, "takes integers"),
    ({"revisit_period": [1, 2, 3, 4]}, "at most 3 values"),
    ({"q_model1": "fast"}, "takes numbers"),
    (np.zeros(2, velmora.RadarPara), "one record"),
    (np.zeros(1, velmora.DataRev), "velmora.RadarPara"),
])
def test_bad_parameters_are_refused_by_name(params, message):
    with velmora.Processor() as proc:
        with pytest.raises(ValueError, match=message):
            proc.set_parameters(params)


def test_parameters_dict_goes_over_the_record_last_given():
    with velmora.Processor(SEARCH_PARAMS) as proc:
        proc.set_parameters({"confirm_plot_count": 4})
        p = proc.parameters()[0]
        assert p["confirm_plot_count"] == 4 and p["work_mode"] == 1
        assert list(p["revisit_period"]) == [2, 2, 2]


def test_one_processor_per_process():
    first = velmora.Processor()
    with pytest.raises(RuntimeError, match="already open"):
        velmora.Processor()
    with pytest.raises(RuntimeError, match="Processor is open"):
        velmora.run_scenario("crossing")
    first.close()
    first.close()  # a second close does nothing
    with pytest.raises(RuntimeError, match="closed"):
        first.preprocess(velmora.new_batch(0))
    with velmora.Processor() as second:  # the library's processor is free again
        assert not second.closed
    assert second.closed


@pytest.mark.parametrize("mode, counted, printed", [
    ("count", True, False), ("print", True, True), ("ignore", False, False)])
def test_debug_modes(capfd, mode, counted, printed):
    with velmora.Processor(SEARCH_PARAMS, debug=mode) as proc:
        session(proc)  # the fourth scan's plot passes the gate of the track
        assert proc.debug == mode
        assert (proc.debug_count > 0) == counted
    assert ("asooooooooooo" in capfd.readouterr().err) == printed


def test_unknown_debug_mode():
    with pytest.raises(ValueError, match="debug must be"):
        velmora.Processor(debug="loud")


def test_profile_fields_are_set_checked_and_named():
    defaults = velmora.profile_defaults()
    try:
        velmora.set_profile(search_gate_limit=11.34, motion_test=0)
        assert velmora.profile() == dict(defaults, search_gate_limit=11.34, motion_test=0)
        for fields, message in [
            ({"search_gate_limit": -1.0}, "invalid profile field 'search_gate_limit'"),
            ({"initiation_turn_limit_deg": 200.0}, "'initiation_turn_limit_deg'"),
            ({"search_miss_limit": 2.5}, "takes an integer"),
            ({"search_miss_limit": 2 ** 40}, "out of range"),
            ({"gate": 3}, "unknown profile field 'gate'"),
            ({"size": 128}, "'size'"),
        ]:
            with pytest.raises(ValueError, match=message):
                velmora.set_profile(**fields)
        # A refused call changes nothing.
        assert velmora.profile()["search_gate_limit"] == 11.34
        radar = velmora.Processor.profile_for_radar(20, 0.01, -1)
        assert radar["radial_velocity_measured"] == 0
        assert radar["range_sigma_m"] == pytest.approx(math.hypot(20, 2000 * 0.01))
        with velmora.Processor() as proc:
            proc.set_profile(**radar)
            assert proc.profile() == radar
    finally:
        velmora.set_profile(**defaults)


def test_library_calls_release_the_gil():
    # While one thread is inside the library (a scenario run), another keeps running Python.
    done = threading.Event()
    worker = threading.Thread(target=lambda: (velmora.run_scenario("crossing"), done.set()))
    ticks = 0
    worker.start()
    while not done.is_set() and worker.is_alive():
        ticks += 1
    worker.join()
    assert done.is_set()
    assert ticks > 10000
