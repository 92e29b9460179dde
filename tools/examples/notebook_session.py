#!/usr/bin/python3
"""A notebook-style session: one antenna turn at a time with Processor.scan, the tracks as a
DataFrame, one track's history.

    PYTHONPATH=build/release/python /usr/bin/python3 tools/examples/notebook_session.py

Two aircraft, one closing at 120 m/s and one opening at 80 m/s, are seen every 2 s turn. Each
"cell" below is what one notebook cell would hold; the first can run again (replace=True closes
the processor an earlier run left open).
"""

import velmora

# cell 1: the profile for this radar's accuracy (range 10 m, azimuth 0.02 rad, radial velocity
# 2 m/s), then the processor (run the cell again and it replaces the one open). The library's
# defaults keep the outputs its first hosts were built on; the radar's own profile is what
# tracks well: on the simulator's three crossing aircraft in clutter it holds each aircraft with
# one track id, where the defaults make nine (README, The demo).
velmora.set_profile(**velmora.profile_for_radar(range_sigma_m=10, azimuth_sigma_rad=0.02,
                                                radial_velocity_sigma_mps=2))
proc = velmora.Processor(velmora.default_parameters(revisit_period_s=2), replace=True)
proc = velmora.Processor(velmora.default_parameters(revisit_period_s=2), replace=True)
run = velmora.Run()

# cell 2: ten turns
for turn in range(10):
    t = 2.0 * turn  # [s]
    run.add(proc.scan({"range": [20000 - 120 * t, 30000 + 80 * t],  # [m]
                       "azimuth": [30, 120], "elevation": 3,        # [deg]
                       "radial_velocity": [120, -80],               # [m/s], positive closing
                       "amplitude": 20, "prt": 100},                # prt [us]
                      time_ms=int(1000 * t)))
print(run)

# cell 3: the tracks as data
frame = velmora.to_frame(run)
print(frame.groupby("track_id")[["time_s", "range", "azimuth", "speed", "course"]].last())
print(velmora.to_frame(run.history(1))[["time_s", "x", "y", "speed", "updated"]].tail(3))
proc.close()
