#!/usr/bin/python3
"""The metrics on small hand-made runs whose answers are known in closed form."""

import csv
import json
import math
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import velmora_metrics as vm  # noqa: E402
import velmora_report  # noqa: E402

ROW_COLUMNS = ("call,mode,sim_time_s,kind,row,element,track_id,point_count,x,y,height,vx,vy,range,"
               "azimuth,elevation,speed,amplitude,updated,beam_tracked,course,beam_cycle_row,"
               "meas_range,meas_azimuth_deg,meas_elevation_deg,meas_radial_velocity,prt,time_s,"
               "truth_id,plot_serial").split(",")
C = vm.GOSPA_C


class Gospa(unittest.TestCase):
    def test_closed_form_cases(self):
        import numpy as np

        table = [
            ("nothing at all", (0, 0), None, 0.0, 0, 0),
            ("two missed targets", (2, 0), None, math.sqrt(C**2), 2, 0),
            ("one false track", (0, 1), None, math.sqrt(C**2 / 2), 0, 1),
            ("one pair at 30 m", None, [[30.0]], 30.0, 0, 0),
            ("a pair beyond c is a miss and a false track", None, [[5000.0]], C, 1, 1),
            ("pair at 30 m and a missed target", None, [[30.0], [700.0]],
             math.sqrt(30**2 + C**2 / 2), 1, 0),
            ("the assignment is optimal, not greedy", None, [[10.0, 20.0], [15.0, 900.0]],
             math.sqrt(20**2 + 15**2), 0, 0),
        ]
        for name, shape, d, expected, missed, false in table:
            with self.subTest(name):
                matrix = np.zeros(shape) if d is None else np.array(d)
                g, pairs, _, m, f = vm.gospa(matrix)
                self.assertAlmostEqual(g, expected, places=9)
                self.assertEqual((m, f), (missed, false))


class SyntheticRun(unittest.TestCase):
    """Two targets over ten search cycles of 2 s.

    Target 1 flies along x at 100 m/s; target 2 stands off at (0, 20 km) and is never tracked.
    Track 1 follows target 1 at a fixed (30, 40) m offset with a (3, 4) m/s velocity error from
    cycle 2 to 5; its id is deleted in cycle 5, nothing follows in cycle 6, and track 2 takes
    target 1 over from cycle 7 with the same errors. Track 9, fed by clutter, sits far from
    both targets in cycles 3 to 5.
    """

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="velmora-metrics-")
        with open(os.path.join(self.dir, "truth.csv"), "w") as f:
            f.write("time_s,target_id,x,y,z,vx,vy,vz\n")
            for k in range(0, 45):
                t = 0.5 * k
                f.write("%.1f,1,%.1f,-5000,0,100,0,0\n" % (t, 5000 + 100 * t))
                f.write("%.1f,2,0,20000,0,0,5,0\n" % t)
        rows = []

        def row(call, t, kind, **fields):
            r = {c: "" for c in ROW_COLUMNS}
            r.update(call=call, mode=1, sim_time_s=t, kind=kind, track_id=0)
            if kind == "track":
                r.update(row=0, element=0, point_count=1, height=0, updated=1, beam_tracked=0,
                         beam_cycle_row=0, time_s=t - 0.5, truth_id=1, plot_serial=1)
            r.update(fields)
            rows.append(r)

        for k in range(10):
            call, t = 16 * (k + 1), 2.0 * (k + 1)
            row(call, t, "cycle")
            ts = t - 0.5
            on_target = dict(x=5000 + 100 * ts + 30, y=-5000 + 40, vx=103, vy=4)
            if 2 <= k <= 5:
                row(call, t, "track", track_id=1, **on_target)
            if k == 5:
                row(call, t, "deleted", track_id=1)
            if k >= 7:
                row(call, t, "track", track_id=2, **on_target)
            if 3 <= k <= 5:
                row(call, t, "track", track_id=9, x=-30000, y=0, vx=0, vy=0, truth_id=0)
        with open(os.path.join(self.dir, "rows.csv"), "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=ROW_COLUMNS)
            w.writeheader()
            w.writerows(rows)
        with open(os.path.join(self.dir, "plots.csv"), "w") as f:
            f.write("call,report_type,time_ms,truth_id,serial,range,azimuth,elevation,"
                    "radial_velocity,amplitude,prt,freq_code,true_radial_velocity,x,y\n"
                    "1,0,500,1,1,7000,315,0,0,20,100,0,0,5000,-5000\n")
        run = {"name": "synthetic", "description": "hand-made", "duration_s": 20.0,
               "clock_start_s": 0.0, "range_min_m": 100.0, "range_max_m": 60000.0, "dwells": 0,
               "search_cycle_ms_mean": 0.5, "gate_messages": 3, "init_zones": [],
               "beam_zones": [{"range_min": 1000, "range_max": 3000, "azimuth_min": 10,
                               "azimuth_max": 40}]}
        with open(os.path.join(self.dir, "run.json"), "w") as f:
            json.dump(run, f)

    def tearDown(self):
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        os.rmdir(self.dir)

    def test_metrics_have_their_closed_form_values(self):
        m = vm.compute_folder(self.dir)[0]
        self.assertEqual(m["search_cycles"], 10)
        self.assertEqual(m["targets"], 2)
        self.assertEqual(m["tracks"], 3)
        self.assertAlmostEqual(m["confirmed_fraction"], 0.5)
        self.assertEqual(m["scans_to_confirm_mean"], 2.0)
        self.assertAlmostEqual(m["rmse_position_m"], 50.0, places=6)
        self.assertAlmostEqual(m["rmse_velocity_mps"], 5.0, places=6)
        self.assertEqual(m["id_switches"], 1)
        self.assertEqual(m["fragmentations"], 1)
        self.assertEqual(m["false_tracks"], 1)
        self.assertAlmostEqual(m["false_tracks_per_hour"], 180.0)
        self.assertIsNone(m["beam"]["update_rate_hz"])

        # Per cycle: both missed (0, 1, 6); one pair at 50 m and target 2 missed (2, 7, 8, 9);
        # the same plus the clutter track (3, 4, 5).
        both_missed = math.sqrt(C**2)
        one_pair = math.sqrt(50**2 + C**2 / 2)
        with_false = math.sqrt(50**2 + C**2)
        expected = [both_missed] * 2 + [one_pair] + [with_false] * 3 + [both_missed] + [one_pair] * 3
        got = [c["gospa"] for c in m["per_cycle"]]
        for k, (g, e) in enumerate(zip(got, expected)):
            self.assertAlmostEqual(g, e, places=6, msg="cycle %d" % k)
        self.assertAlmostEqual(m["gospa_mean"], sum(expected) / 10, places=6)

    def test_report_writes_metrics_and_picture_and_prints_the_table(self):
        import contextlib
        import io

        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(velmora_report.main([self.dir]), 0)
        with open(os.path.join(self.dir, "metrics.json")) as f:
            self.assertEqual(json.load(f)["false_tracks"], 1)
        with open(os.path.join(self.dir, "tracks.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        lines = out.getvalue().splitlines()
        self.assertTrue(lines[0].startswith("| scenario"))
        self.assertIn("| synthetic", lines[2])
        self.assertIn("picture: " + os.path.join(self.dir, "tracks.png"), lines)

    def test_report_refuses_an_incomplete_folder(self):
        os.remove(os.path.join(self.dir, "run.json"))
        import contextlib
        import io

        with contextlib.redirect_stderr(io.StringIO()) as err:
            self.assertEqual(velmora_report.main([self.dir, "--no-picture"]), 1)
        self.assertIn("not a complete velmora-sim output folder", err.getvalue())


if __name__ == "__main__":
    unittest.main()
