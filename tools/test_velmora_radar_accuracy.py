#!/usr/bin/python3
"""The radar accuracy tool on a hand-made replay plots.csv of known noise and outliers.

    /usr/bin/python3 tools/test_velmora_radar_accuracy.py
"""

import contextlib
import csv
import io
import json
import os
import shutil
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import velmora_radar_accuracy as ra  # noqa: E402


class Accuracy(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_scatter_outliers_and_the_sigma_to_state_of_known_plots(self):
        # Accelerating aircraft (smooth motion cancels in a third difference), 5 m and 0.004
        # degree of noise, 3 % of the azimuths 0.3 degree off; a taxiing aircraft below the
        # airborne flight level, noisier, which must not count.
        rng = np.random.default_rng(4)
        rows, sr, sa = [], 5.0, 0.004
        for n in range(30):
            r0, a0, fl = 20000 + 2000 * n, 10.0 * n, 100.0
            for k in range(200):
                t = 28800 + 4.0 * k + a0 / 90
                rows.append({"tod_s": t, "range": r0 - 150 * 4 * k + 0.3 * (4 * k) ** 2 / 2
                             + rng.normal(0, sr),
                             "azimuth": (a0 + 0.002 * k * k / 2 + rng.normal(0, sa)
                                         + (0.3 if rng.uniform() < 0.03 else 0.0)) % 360,
                             "flight_level": fl, "identity": "a%02d" % n})
        for k in range(200):
            rows.append({"tod_s": 28800 + 4.0 * k, "range": 3000 + rng.normal(0, 50),
                         "azimuth": 45 + rng.normal(0, 1), "flight_level": 0,
                         "identity": "ground"})
        path = os.path.join(self.dir, "plots.csv")
        with open(path, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(rows[0]))
            w.writeheader()
            w.writerows(rows)
        out = os.path.join(self.dir, "accuracy.json")
        with contextlib.redirect_stdout(io.StringIO()) as text:
            self.assertEqual(ra.main([path, "--json", out]), 0)
        self.assertIn("a host with a Gaussian filter states", text.getvalue())
        with open(out) as f:
            result = json.load(f)
        self.assertEqual(result["aircraft"], 30)
        self.assertAlmostEqual(result["antenna_period_s"], 4.0, places=3)
        r, a = result["range_m"], result["azimuth_deg"]
        self.assertAlmostEqual(r["robust_sigma"], sr, delta=0.2)
        self.assertLess(r["outlier_share_5_deviations"], 0.002)
        self.assertAlmostEqual(r["sigma_to_state"], sr, delta=0.5)
        # Azimuth: a third difference holds four plots, so 1 - 0.97^4 = 11.5 % of them hold an
        # outlier, which lifts the median absolute deviation by about 15 %: the core is found
        # near, and above, the 0.004 degree noise.
        self.assertGreater(a["robust_sigma"], sa * 0.95)
        self.assertLess(a["robust_sigma"], sa * 1.25)
        self.assertAlmostEqual(a["outlier_share_beyond_0.1"], 1 - 0.97**4, delta=0.02)
        self.assertGreater(a["sigma_to_state"], 5 * sa)


if __name__ == "__main__":
    unittest.main()
