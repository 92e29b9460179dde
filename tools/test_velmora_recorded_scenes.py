#!/usr/bin/python3
"""The recorded-dynamics scene generator on hand-made recordings with a known truth.

    /usr/bin/python3 tools/test_velmora_recorded_scenes.py
"""

import csv
import json
import math
import os
import shutil
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import velmora_recorded_scenes as rs  # noqa: E402

PERIOD = 4.0


def ca_track(q, n, rng, dt=PERIOD):
    """A constant-acceleration path driven by white jerk of intensity q, per axis."""
    x = np.array([[30000.0, 150.0, 0.0], [-20000.0, -80.0, 0.0]])
    out = []
    F, Q = rs.ca_matrices(dt, q)
    L = np.linalg.cholesky(Q + 1e-18 * np.eye(3))
    for _ in range(n):
        out.append(x.copy())
        x = np.array([F @ x[a] + L @ rng.normal(size=3) for a in range(2)])
    return np.array(out)  # [k, axis, (p, v, a)]


class Smoothing(unittest.TestCase):
    def test_fitted_jerk_and_noise_come_back_and_the_innovations_are_white(self):
        # A track with the recording's kind of noise (a few metres in range, 0.005 degree in
        # azimuth at 36 km): the maximum-likelihood fit of the jerk intensity and of both
        # noise scales lands near the truth, and the smoothed speed is far better than a plot
        # difference would give.
        rng = np.random.default_rng(5)
        q_true, sr, sa = 0.05, 3.0, math.radians(0.005)
        path = ca_track(q_true, 400, rng)
        t = np.arange(400) * PERIOD
        g = np.hypot(path[:, 0, 0], path[:, 1, 0])
        az = np.arctan2(path[:, 1, 0], path[:, 0, 0])
        gm, azm = g + rng.normal(0, sr, 400), az + rng.normal(0, sa, 400)
        rec = {"t": t, "r": gm, "az": azm, "el": np.zeros(400), "gs": np.full(400, math.nan)}
        # Starting the noise from half the truth: the fit has to find the scales itself.
        t_out, state, checks = rs.smooth_target(rec, np.arange(400), sr / 2, sa / 2)
        self.assertLess(abs(math.log10(checks["q_horizontal"] / q_true)), 0.5)
        self.assertAlmostEqual(checks["range_noise_m"], sr, delta=0.4)
        self.assertAlmostEqual(checks["azimuth_noise_deg"], 0.005, delta=0.001)
        self.assertAlmostEqual(checks["nis_mean"], 2.0, delta=0.3)
        self.assertTrue(all(p > 0.01 for p in checks["ljung_box_p"]), checks["ljung_box_p"])
        speed_err = np.hypot(state[:, 3] - path[:, 0, 1], state[:, 4] - path[:, 1, 1])
        xy = np.column_stack([gm * np.cos(azm), gm * np.sin(azm)])
        diff = np.diff(xy, axis=0) / PERIOD - 0.5 * (path[1:, :, 1] + path[:-1, :, 1])
        rms = lambda e: float(np.sqrt(np.mean(np.square(e))))  # noqa: E731
        self.assertLess(rms(speed_err), rms(np.hypot(diff[:, 0], diff[:, 1])) / 3)
        np.testing.assert_array_equal(t_out, t)

    def test_a_far_out_plot_is_left_out_of_the_smoothing(self):
        rng = np.random.default_rng(8)
        path = ca_track(0.01, 120, rng)
        t = np.arange(120) * PERIOD
        g = np.hypot(path[:, 0, 0], path[:, 1, 0])
        az = np.arctan2(path[:, 1, 0], path[:, 0, 0]) + rng.normal(0, 1e-4, 120)
        az[60] += math.radians(0.3)  # 190 m across: one of the recording's odd plots
        rec = {"t": t, "r": g + rng.normal(0, 3, 120), "az": az, "el": np.zeros(120),
               "gs": np.full(120, math.nan)}
        _, state, checks = rs.smooth_target(rec, np.arange(120), 3.0, 1e-4)
        self.assertGreaterEqual(checks["outliers"], 1)
        self.assertLess(math.hypot(state[60, 0] - path[60, 0, 0], state[60, 1] - path[60, 1, 0]),
                        10.0)


class Scenes(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_a_hand_made_recording_becomes_two_scenes_at_its_own_scan_times(self):
        # Two aircraft flying straight, one with a gap of 60 s (two targets), one below the
        # airborne flight level (left out), plots in the CSV's columns.
        rng = np.random.default_rng(2)
        rows = []
        # Radial flight keeps each aircraft's azimuth, so its plots fall a whole number of
        # turns apart, as the beam makes them.
        for icao, x0, y0, vx, vy, fl in (("aaaaaa", 40000, 10000, -160, -40, 300),
                                         ("bbbbbb", -30000, 25000, -120, 100, 120),
                                         ("cccccc", 3000, 1000, 5, 0, 0)):
            for k in range(60):
                if icao == "bbbbbb" and 20 <= k < 35:
                    continue
                az0 = math.degrees(math.atan2(y0, x0)) % 360
                t = 28800.0 + k * PERIOD + az0 / 360 * PERIOD
                x, y = x0 + vx * (t - 28800), y0 + vy * (t - 28800)
                h = fl * 100 * rs.FT
                r = math.sqrt(x * x + y * y + h * h) + rng.normal(0, 3)
                rows.append({"tod_s": t, "rho_m": r,
                             "theta_deg": math.degrees(math.atan2(y, x)) % 360,
                             "fl": fl, "fl_valid": 1,
                             "elev_est_deg": math.degrees(math.asin(h / r)), "icao24": icao,
                             "bds50_gs_mps": round(math.hypot(vx, vy) / (2 * rs.KNOT))
                             * 2 * rs.KNOT})
        path = os.path.join(self.dir, "rec.plots.csv")
        with open(path, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(rows[0]))
            w.writeheader()
            w.writerows(sorted(rows, key=lambda r: r["tod_s"]))
        out = os.path.join(self.dir, "scenes")
        import contextlib
        import io
        with contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(rs.main([path, "--out", out, "-j", "1", "--pd", "0.9"]), 0)
        with open(os.path.join(out, "recorded.json")) as f:
            plain = json.load(f)
        with open(os.path.join(out, "recorded-doppler.json")) as f:
            doppler = json.load(f)
        self.assertFalse(plain["radar"]["doppler"])
        self.assertTrue(doppler["radar"]["doppler"])
        self.assertEqual(plain["targets"], doppler["targets"])
        self.assertEqual(len(plain["targets"]), 3, "aaaaaa, and bbbbbb cut at its gap")
        self.assertAlmostEqual(plain["radar"]["revisit_period"], PERIOD, delta=1e-3)
        self.assertEqual(plain["radar"]["clock_start_ms"], 28800000)
        first = plain["targets"][0]
        self.assertEqual(first["pd"], 0.9)
        for t, x, y, z, vx, vy, vz in first["trajectory"]:
            self.assertAlmostEqual(vx, -160, delta=1.5)
            self.assertAlmostEqual(vy, -40, delta=1.5)
        self.assertEqual(len(first["trajectory"]), 60, "one sample at every plot")
        with open(os.path.join(out, "smoothing.json")) as f:
            summary = json.load(f)["summary"]
        self.assertEqual(summary["targets"], 3)


if __name__ == "__main__":
    unittest.main()
