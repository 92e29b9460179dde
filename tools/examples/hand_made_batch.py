#!/usr/bin/python3
"""Feeds hand-made report batches, numpy arrays of velmora.DataRev, to the library.

    PYTHONPATH=build/release/python /usr/bin/python3 tools/examples/hand_made_batch.py

An aircraft flies towards the radar at 50 m/s; every 2 s the antenna passes it. A radar host
delivers each antenna turn as batches: one with the reports, one that releases them from the
merger's one-batch hold-back, and the batch whose cycle_counter (a multiple of 16) asks for the
search cycle (Processor.scan sends a turn this way for you: tools/examples/notebook_session.py).
Once the track exists the operator asks for the tracking beam, and the beam's
dwell comes back as a report_type 1 batch.
"""

import numpy as np

import velmora

PARAMS = {
    "work_mode": 1,
    "revisit_period": [2, 2, 2],  # [s], one antenna turn
    "confirm_plot_count": 3,
    "init_speed_min": 5,  # [m/s]
    "init_speed_max": 400,
    "q_model1": 1,
    "q_model2_fast": 300, "q_model2_slow": 300,
    "q_model3_fast": 3000, "q_model3_slow": 3000,
}


def report_batch(t, count_ms, cycle_counter):
    """The aircraft's report at time t [s] and a clutter plot, as one search batch."""
    batch = velmora.new_batch(2, cycle_counter=cycle_counter)
    batch["range"] = [20000 - 50 * t, 9000]  # [m]
    batch["azimuth"] = [30, 250]  # [deg]
    batch["elevation"] = [3, 0.5]
    batch["radial_velocity"] = [50, 0.3]  # [m/s], positive closing
    batch["amplitude"] = [20, 9]
    batch["time_ms"] = count_ms
    batch["prt"] = 100  # [us]
    batch["passthrough"][0, :4] = np.frombuffer(b"AC01", np.uint8)  # the host's own tag
    return batch


def show(rows, deleted, what="row"):
    for r in rows:
        print("  %s %d.%d  track %3d  x %8.0f  y %8.0f  speed %5.1f  updated %d  tag %s"
              % (what, r["row"], r["element"], r["track_id"], r["x"], r["y"], r["speed"], r["updated"],
                 bytes(r["passthrough"][:4]).decode(errors="replace")))
    if len(deleted):
        print("  deleted:", list(deleted))


def main():
    with velmora.Processor(PARAMS) as proc:
        track_id = None
        for scan in range(8):
            t = 2.0 * scan
            ms = int(1000 * t)
            proc.process(proc.preprocess(report_batch(t, ms, 16 * scan + 1)))
            proc.process(proc.preprocess(velmora.new_batch(0, cycle_counter=16 * scan + 2)))
            mode = proc.preprocess(velmora.new_batch(0, cycle_counter=16 * (scan + 1)))
            rows, deleted = proc.process(mode)
            print("scan %d (mode %d): %d row elements" % (scan, mode, len(rows)))
            show(rows, deleted)
            if track_id is None and len(rows):
                track_id = int(rows["track_id"][0])
                proc.tracking_start(track_id)
            beam, grant = proc.beam_ctrl()
            show(grant, [], "grant")  # a grant row fills fewer fields (no position)
            if beam is not None:
                print("  beam on track %d: range %.0f m, azimuth %.2f deg"
                      % (beam["track_id"], beam["range"], beam["azimuth"]))
                # The dwell 0.33 s later sees the aircraft where the beam points.
                dwell = velmora.new_batch(1, report_type=1, beam_track_id=beam["track_id"])
                dwell["range"] = 20000 - 50 * (t + 0.33)
                dwell["azimuth"], dwell["elevation"] = 30, 3
                dwell["radial_velocity"], dwell["amplitude"] = 50, 25
                dwell["time_ms"], dwell["prt"] = ms + 330, 100
                rows, deleted = proc.process(proc.preprocess(dwell))
                print("  beam dwell (mode 3):")
                show(rows, deleted)
        print("gated plot-track pairs (the library's debug message):", proc.debug_count)
        print("time inside the library: %.3f ms" % (proc.library_ns / 1e6))


if __name__ == "__main__":
    main()
