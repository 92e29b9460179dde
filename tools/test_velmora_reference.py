#!/usr/bin/python3
"""The clairvoyant reference against the posterior Cramer-Rao bound, and its law of motion.

    /usr/bin/python3 tools/test_velmora_reference.py
"""

import math
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import velmora_reference as vr  # noqa: E402

PERIOD = 2.0  # antenna turn [s]
SCANS = 30
BOUND_FROM_SCAN = 10


def measure(state, noise, rng, blind):
    """(range, azimuth, elevation, folded radial velocity) of a state, with the radar's noise."""
    h = vr.measurement(np.asarray(state, float), True)[0]
    z = h + rng.normal(0.0, 1.0, 4) * [noise["range_noise"], noise["azimuth_noise"],
                                        noise["elevation_noise"], noise["radial_velocity_noise"]]
    z[3] = vr.fold(z[3], blind) if noise["doppler"] else 0.0
    return z


def straight_scene(noise, seed, targets=200, pd=0.9):
    """Straight, level targets at 8 to 40 km, detected with probability pd once a turn."""
    rng = np.random.default_rng(seed)
    blind = vr.blind_speed(100, 0)
    plots, truth, motions = {}, {}, {}
    for tid in range(1, targets + 1):
        r, az = rng.uniform(8000, 40000), rng.uniform(-math.pi, math.pi)
        speed, course = rng.uniform(60, 260), rng.uniform(-math.pi, math.pi)
        p0 = np.array([r * math.cos(az), r * math.sin(az), rng.uniform(500, 8000)])
        v = np.array([speed * math.cos(course), speed * math.sin(course), 0.0])
        phase = rng.uniform(0, PERIOD)
        ps = []
        for k in range(SCANS):
            t = phase + k * PERIOD
            if rng.uniform() < pd:
                ps.append(vr.Plot(len(ps), t, measure(np.concatenate([p0 + v * t, v]), noise,
                                                      rng, blind), blind))
        plots[tid] = ps
        end = phase + SCANS * PERIOD
        truth[tid] = np.array([[0.0, *p0, *v], [end, *(p0 + v * end), *v]])
        motions[tid] = vr.Motion({"position": list(p0), "legs": []}, 0.0)
    return plots, truth, motions


def pooled_ratio(table, key_error, key_bound):
    """RMS error over RMS bound over every target at every scan from BOUND_FROM_SCAN on."""
    num = sum(e["n"] * e[key_error] ** 2 for s, e in table.items() if s >= BOUND_FROM_SCAN)
    den = sum(e["n"] * e[key_bound] ** 2 for s, e in table.items() if s >= BOUND_FROM_SCAN)
    return math.sqrt(num / den)


class ReferenceAgainstTheBound(unittest.TestCase):
    def test_straight_flight_error_meets_the_bound_from_the_tenth_scan(self):
        # The filter on straight flight is the one the bound is the bound of: its error may
        # stand only a little above it (linearisation at the estimate, the start's fit). It
        # may also stand below: the bound's quiet process noise is more than the straight
        # truth has. Fixed seeds: 200 targets over 20 scans each keep the Monte Carlo spread
        # of the ratio to about 4 per cent (with 400 targets it is 0.95 to 0.99).
        base = dict(vr.SIM_RADAR_DEFAULTS)
        cases = [("the simulator's radar with Doppler", base, 1),
                 ("without Doppler", dict(base, doppler=False), 2),
                 ("a 30 m, 0.1 degree radar without Doppler",
                  dict(base, doppler=False, range_noise=30.0, azimuth_noise=math.radians(0.1),
                       elevation_noise=math.radians(0.1)), 3)]
        for name, noise, seed in cases:
            with self.subTest(name):
                plots, truth, motions = straight_scene(noise, seed)
                est = vr.Estimates(plots, truth, noise, motions)
                self.assertEqual(est.filters(), {vr.KNOWN_MOTION: len(plots)})
                table, ids = est.straight_flight_bound(PERIOD)
                self.assertEqual(len(ids), len(plots))
                for what in ("position_m", "velocity_mps"):
                    ratio = pooled_ratio(table, "rmse_" + what, "pcrb_" + what)
                    self.assertLessEqual(ratio, 1.15, what)


class LawOfMotion(unittest.TestCase):
    def test_a_known_turn_is_tracked_exactly_on_noiseless_plots(self):
        # 40 s straight, then a 3 deg/s turn for 60 s, then straight: the closed form of the
        # circle against the estimate after every plot from the third on (the fit of the
        # first plots and every prediction go through the turn as the truth does).
        rate, v, psi0 = math.radians(3.0), 150.0, 0.3
        p0 = np.array([15000.0, -4000.0, 2000.0])
        target = {"position": list(p0), "speed": v, "course": math.degrees(psi0),
                  "legs": [{"duration": 40}, {"duration": 60, "turn_rate": 3.0}]}

        def state(t):
            if t <= 40:
                return np.array([*(p0[:2] + v * t * np.array([math.cos(psi0), math.sin(psi0)])),
                                 p0[2], v * math.cos(psi0), v * math.sin(psi0), 0.0])
            c = p0[:2] + v * 40 * np.array([math.cos(psi0), math.sin(psi0)])
            u = min(t, 100.0) - 40
            psi = psi0 + rate * u
            x = c[0] + v / rate * (math.sin(psi) - math.sin(psi0))
            y = c[1] - v / rate * (math.cos(psi) - math.cos(psi0))
            rest = t - min(t, 100.0)
            return np.array([x + v * math.cos(psi) * rest, y + v * math.sin(psi) * rest, p0[2],
                             v * math.cos(psi), v * math.sin(psi), 0.0])

        noise = {k: 0.0 for k in vr.SIGMA_FLOOR}
        noise["doppler"] = False
        blind = vr.blind_speed(100, 0)
        plots = [vr.Plot(k, 0.7 + 2 * k, vr.measurement(state(0.7 + 2 * k), False)[0].tolist()
                         + [0.0], blind) for k in range(70)]
        for p in plots:
            p.z = np.array(p.z)
        times = np.arange(0, 141, 0.5)
        truth = {1: np.array([[t, *state(t)] for t in times])}
        known = vr.Estimates({1: plots}, truth, noise, {1: vr.Motion(target, 0.0)})
        post = known.posterior[1]
        for p, e in zip(plots[2:], post[2:]):
            err = np.hypot(*(e[0][:2] - state(p.t)[:2]))
            self.assertLess(err, 0.05, "t = %.1f" % p.t)
        # Without the law the bank's filters stand in, and the estimates say which one.
        bank = vr.Estimates({1: plots}, truth, noise)
        self.assertIn(bank.choice[1], [f[0] for f in vr.BANK])
        # Carried over a missed turn inside the turn, through the law of motion.
        t_missed = plots[30].t + 2 * PERIOD
        _, x, y, _, _ = known.at_cycle(1, 31, t_missed + 0.01, PERIOD)
        self.assertLess(math.hypot(x - state(t_missed)[0], y - state(t_missed)[1]), 0.05)

    def test_finite_difference_jacobian_of_a_turn_matches_the_closed_form(self):
        # A coordinated turn at a known rate is linear in the state: the Jacobian of the
        # prediction is the constant-turn transition matrix.
        rate, dt = math.radians(4.0), 2.5
        motion = vr.Motion({"position": [0, 0, 0], "legs": [{"duration": 100,
                                                             "turn_rate": 4.0}]}, 0.0)
        s = np.array([12000.0, 3000.0, 1500.0, -80.0, 160.0, 0.0])
        _, F = motion.predict(s, 10.0, 10.0 + dt)
        sn, cs = math.sin(rate * dt), math.cos(rate * dt)
        expected = np.eye(6)
        expected[0, 3], expected[0, 4] = sn / rate, -(1 - cs) / rate
        expected[1, 3], expected[1, 4] = (1 - cs) / rate, sn / rate
        expected[3:5, 3:5] = [[cs, -sn], [sn, cs]]
        expected[2, 5] = expected[5, 5] = 0.0  # the leg sets the vertical velocity
        np.testing.assert_allclose(F, expected, atol=2e-4)


if __name__ == "__main__":
    unittest.main()
