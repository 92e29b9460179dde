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
import velmora_reference as vr  # noqa: E402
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
        # Noiseless plots of target 1 half a second after every cycle's start, one batch (of
        # 16 a turn) into it; the plot of cycle 6 is missed. Radial velocity folded by the
        # blind speed of a 100 us PRT (89.3 m/s): the target's 71 to 40 m/s of opening fold.
        with open(os.path.join(self.dir, "plots.csv"), "w") as f:
            f.write("call,report_type,time_ms,truth_id,serial,range,azimuth,elevation,"
                    "radial_velocity,amplitude,prt,freq_code,true_radial_velocity,x,y\n")
            blind = vr.blind_speed(100, 0)
            for k in range(10):
                if k == 6:
                    continue
                t = 2.0 * k + 0.5
                x, y = 5000 + 100 * t, -5000.0
                r = math.hypot(x, y)
                rv = -x * 100 / r
                f.write("%d,0,%d,1,%d,%.9f,%.12f,0,%.9f,20,100,0,%.9f,%.3f,%.3f\n"
                        % (16 * k + 2, round(1000 * t), k + 1, r,
                           math.degrees(math.atan2(y, x)) % 360, vr.fold(rv, blind), rv, x, y))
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

    def test_reference_tracks_noiseless_plots_exactly_from_the_third(self):
        m = vm.compute_folder(self.dir)[0]
        ref = m["reference"]
        # From cycle 2 on (its third plot) target 1 is on an exact estimate, also in cycle 6,
        # carried over the missed plot by one turn; target 2 has no plot and stays missed.
        expected = [C] * 2 + [math.sqrt(C**2 / 2)] * 8
        for k, (g, e) in enumerate(zip(ref["gospa_per_cycle"], expected)):
            self.assertAlmostEqual(g, e, places=3, msg="cycle %d" % k)
        self.assertLess(ref["rmse_position_m"], 1e-3)
        self.assertLess(ref["rmse_velocity_mps"], 1e-3)
        self.assertEqual(ref["scans_to_confirm_mean"], 2.0)
        self.assertAlmostEqual(ref["confirmed_fraction"], 0.5)
        ratio = m["to_reference"]
        self.assertAlmostEqual(ratio["gospa"], m["gospa_mean"] / (sum(expected) / 10), places=5)
        self.assertAlmostEqual(ratio["scans_to_confirm_excess"], 0.0)
        # Target 1 flies straight: its bound from the third plot on, the filter's error ~0.
        straight = ref["straight_flight"]
        self.assertEqual(straight["targets"], [1])
        scans = [e["scan"] for e in straight["by_scan"]]
        self.assertEqual(scans, [2, 3, 4, 5, 7, 8, 9])
        for e in straight["by_scan"]:
            self.assertLess(e["rmse_position_m"], 1e-3)
            self.assertGreater(e["pcrb_position_m"], 1.0)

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


class ReferenceFilter(unittest.TestCase):
    def test_bound_of_a_linear_gaussian_track_is_the_kalman_covariance(self):
        import numpy as np

        # Position measured directly: the information recursion and the Riccati recursion of
        # the Kalman filter are the same equations, so J_k^-1 equals P_k at every step.
        H = np.hstack([np.eye(3), np.zeros((3, 3))])
        R = np.diag([100.0, 400.0, 900.0])
        P = np.diag([1e4, 2e4, 3e4, 900.0, 400.0, 100.0])
        steps = [2.0, 2.0, 0.0, 0.33, 4.5, 2.0]  # 0: a second plot at the same time
        Fs = [vr.transition(dt) for dt in steps]
        Qs = [vr.process_noise(5.0, dt) if dt else None for dt in steps]
        Js = vr.pcrb(Fs, Qs, [H] * len(steps), [np.linalg.inv(R)] * len(steps), np.linalg.inv(P))
        for F, Q, J in zip(Fs, Qs, Js):
            P = F @ P @ F.T + (Q if Q is not None else 0)
            K = P @ H.T @ np.linalg.inv(H @ P @ H.T + R)
            P = (np.eye(6) - K @ H) @ P
            np.testing.assert_allclose(np.linalg.inv(J), P, rtol=1e-7, atol=1e-9)

    def test_measurement_jacobian_matches_finite_differences(self):
        import numpy as np

        # The filter's gain and the bound both rest on it; a wrong entry does not show on
        # noiseless plots (every innovation is zero there).
        for s in ([20000.0, -7000.0, 3000.0, -150.0, 40.0, 10.0],
                  [-900.0, 1200.0, 8000.0, 230.0, 0.0, -12.0]):
            s = np.array(s)
            H = vr.measurement(s, True)[1]
            for i in range(6):
                e = np.zeros(6)
                e[i] = 1e-3 * max(1.0, abs(s[i]))
                up, down = vr.measurement(s + e, True)[0], vr.measurement(s - e, True)[0]
                numeric = (up - down) / (2 * e[i])
                np.testing.assert_allclose(H[:, i], numeric, rtol=1e-5, atol=1e-9)

    def test_a_radial_velocity_beyond_half_a_blind_speed_takes_the_fold_the_range_shows(self):
        import numpy as np

        # 60 m/s more closing than predicted over 2 s: the plot is 120 m short in range, and
        # its radial velocity arrives folded to 60 - 89.3. The prediction's velocity is
        # uncertain (500 m/s standard deviation), so the range error is mostly velocity error.
        blind, T, var_v = vr.blind_speed(100, 0), 2.0, 500.0**2
        S = np.diag([100 + T * T * var_v, 1e-6, 1e-6, var_v + 4])
        S[0, 3] = S[3, 0] = -T * var_v
        nu = np.array([-120.0, 0.0, 0.0, vr.fold(60.0, blind)])
        self.assertAlmostEqual(vr.unfold_given_position(nu, S, blind), 60.0, delta=0.1)
        nu[0] = 0.0  # no range error: the folded value stands
        self.assertAlmostEqual(vr.unfold_given_position(nu, S, blind), vr.fold(60.0, blind))


if __name__ == "__main__":
    unittest.main()
