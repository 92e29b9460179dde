#!/usr/bin/python3
"""The whole pipeline on a built-in scenario: velmora-sim drives the library, the metrics judge it.

    test_pipeline.py VELMORA_SIM OUT_DIR SCENARIO [PROFILE]

PROFILE is velmora-sim's --profile (default, radar or a file; default when not given); the run
goes to OUT_DIR/PROFILE/SCENARIO.

The bounds are what the library's tracker reaches on these scenarios with the radar's own noise
(10 m, 0.02 rad, 2 m/s): at 10 to 25 km the 0.02 rad azimuth error alone is 200 to 500 m across
the line of sight, so position errors of a few hundred metres are the measurement, not the
tracker. Each bound fails for a tracker that does not work:

- every target confirmed (at least 90 %): each flies a minute or more in cover with Pd 0.9, so
  a working initiation confirms it within a few turns; a broken one confirms none;
- position RMSE at most 600 m: a filter that follows its plots stays near the measurement
  error; a filter that drifts (wrong gain, wrong time step, wrong sign) leaves it within a few
  turns, towards the 1000 m cut-off;
- GOSPA mean at most 95 % of its value for no track at all (c * sqrt(n / 2) in a cycle with n
  targets): a tracker that reports nothing or only wrong tracks scores at or above it;
- at most six tracks per target over the run: a tracker that never keeps a track confirms a
  new one every four or five turns (four plots each), ten or more per target over these runs;
- no more than two false tracks (clutter-fed) per scenario;
- the beam scenario's operator-selected track gets the beam and at least one beam update per
  second of service (a dwell is asked every 0.33 s);
- the zones scenario starts no track inside its initiation exclusion zone, and grants the beam
  only once the requested target has left the beam exclusion zone;
- the radar profile (velmora_profile_for_radar with the scenario's own noise) holds each
  target on one track: in fighter, doppler and zones every target keeps one id from
  confirmation to the end (one track per target, no id switch); in beam the same apart from the
  track the operator deletes (one new track, one switch); in crossing the three tracks
  survive the crossing point and each is fed by its own aircraft's plots (at least 90 % of its
  updates). Crossing's id switches are not bounded: the aircraft meet at one point, so for a
  scan or two three tracks lie within a few hundred metres of three coincident targets and the
  per-cycle assignment may pair them either way, whichever track follows which aircraft. Nor
  are fragmentations bounded in these scenes: a track that misses a plot while its tangential
  velocity is 100 m/s off (0.02 rad is 600 m across at 30 km; a fighter after a 6 g turn) lies
  beyond the 1000 m cut-off for one cycle and is picked up again by the same id. In mass at
  most 1.15 track ids per target (a track per target, a few more where aircraft pass within a
  gate of each other);
- the secondary scenario, with the radar profile: every aircraft keeps one track id from its
  confirmation to the end (no id switch, no fragmentation, no second track on it). Its radar
  measures no Doppler, turns every 4.5 s and measures azimuth to 0.002 rad (120 m across at
  60 km), and a profile made for that radar has nothing to break a track on: a plot every turn
  with Pd 0.95, no clutter near the aircraft's plots, a gate on range and azimuth alone.
"""

import json
import math
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import velmora_metrics as vm  # noqa: E402

SIM, OUT, SCENARIO = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
PROFILE = sys.argv[4] if len(sys.argv) >= 5 else "default"


def inside(zone, ground_range, azimuth):
    return (zone["range_min"] < ground_range < zone["range_max"]
            and zone["azimuth_min"] < azimuth < zone["azimuth_max"])


class Pipeline(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        out = os.path.join(OUT, os.path.basename(PROFILE))
        # The test's own scratch folder, started afresh (the simulator refuses to replace a
        # folder it cannot tell is its own output, such as one an older build wrote).
        shutil.rmtree(os.path.join(out, SCENARIO), ignore_errors=True)
        subprocess.run([SIM, "--builtin", SCENARIO, "--profile", PROFILE, "--out", out, "--quiet"],
                       check=True)
        cls.folder = os.path.join(out, SCENARIO)
        cls.m, cls.truth, cls.rows, cls.info = vm.compute_folder(cls.folder)

    def test_tracking_quality_bounds(self):
        m, run = self.m, self.info
        summary = json.dumps({k: m[k] for k in ("targets", "tracks", "confirmed_fraction",
                                                "rmse_position_m", "gospa_mean",
                                                "false_tracks")})
        self.assertEqual(m["search_cycles"], round(run["duration_s"] / run["revisit_period_s"]))
        self.assertGreater(run["gate_messages"], 0, "gated pairs are counted, not printed")
        self.assertGreaterEqual(m["confirmed_fraction"], 0.9, summary)
        self.assertLessEqual(m["rmse_position_m"], 600.0, summary)
        nothing = sum(vm.GOSPA_C * math.sqrt(c["targets"] / 2.0) for c in m["per_cycle"])
        nothing /= len(m["per_cycle"])
        self.assertLessEqual(m["gospa_mean"], 0.95 * nothing, summary)
        self.assertLessEqual(m["tracks"], 6 * m["targets"], summary)
        self.assertLessEqual(m["false_tracks"], 2, summary)

    def test_profile_is_recorded(self):
        self.assertEqual(self.info["profile_source"], PROFILE)
        self.assertIn("search_gate_limit", self.info["profile"])

    def test_secondary_radar_keeps_one_id_per_aircraft(self):
        if SCENARIO != "secondary":
            self.skipTest("secondary scenario only")
        m = self.m
        summary = json.dumps({k: m[k] for k in ("targets", "tracks", "confirmed_fraction",
                                                "id_switches", "fragmentations",
                                                "false_tracks")})
        self.assertEqual(m["confirmed_fraction"], 1.0, summary)
        self.assertEqual(m["id_switches"], 0, summary)
        self.assertEqual(m["fragmentations"], 0, summary)
        self.assertEqual(m["tracks"] - m["false_tracks"], m["targets"], summary)

    def test_radar_profile_holds_each_target_on_one_track(self):
        if PROFILE != "radar" or SCENARIO not in ("crossing", "fighter", "doppler", "beam",
                                                   "zones", "mass"):
            self.skipTest("radar profile on the Doppler radar's scenarios only")
        m = self.m
        summary = json.dumps({k: m[k] for k in ("targets", "tracks", "id_switches",
                                                "fragmentations", "false_tracks")})
        target_tracks = m["tracks"] - m["false_tracks"]
        if SCENARIO == "mass":
            self.assertLessEqual(target_tracks, 1.15 * m["targets"], summary)
            return
        self.assertEqual(m["confirmed_fraction"], 1.0, summary)
        # The beam scenario's operator deletes one track; its target gets a new one.
        deleted = 1 if SCENARIO == "beam" else 0
        self.assertEqual(target_tracks, m["targets"] + deleted, summary)
        if SCENARIO != "crossing":
            self.assertLessEqual(m["id_switches"], deleted, summary)
        # Each track is fed by one aircraft: a track that took over another's plots at the
        # crossing point would carry both.
        origins = {}
        for r in self.rows:
            if r["kind"] == "track" and r["updated"] == 1 and r["truth_id"] != 0:
                origins.setdefault(r["life"], []).append(r["truth_id"])
        for life, ids in origins.items():
            if life in m["false_track_lives"]:
                continue
            main = max(set(ids), key=ids.count)
            self.assertGreaterEqual(ids.count(main), 0.9 * len(ids),
                                    "track %s: plots of %s" % (life, sorted(set(ids))))

    def test_beam_serves_the_selected_target(self):
        if SCENARIO != "beam":
            self.skipTest("beam scenario only")
        beam = self.m["beam"]
        self.assertGreaterEqual(beam["grants"], 1)
        self.assertGreaterEqual(beam["update_rate_hz"], 1.0, beam)
        start = next(a for a in self.info["actions"] if a["type"] == "tracking_start")
        self.assertIsNotNone(start["track_id"], "the operator found a track on the target")
        grant = next(r for r in self.rows if r["kind"] == "grant")
        self.assertEqual(grant["track_id"], start["track_id"])
        # The beam-dwell reports come from the selected target.
        served = [r for r in self.rows if r["kind"] == "track" and r["mode"] == 3 and r["updated"]]
        from_target = sum(1 for r in served if r["truth_id"] == start["target"])
        self.assertGreaterEqual(from_target, 0.9 * len(served))

    def test_zones_hold_back_initiation_and_the_beam(self):
        if SCENARIO != "zones":
            self.skipTest("zones scenario only")
        (init_zone,) = self.info["init_zones"]
        (beam_zone,) = self.info["beam_zones"]
        births = [r for r in self.rows if r["kind"] == "track" and r["mode"] == 1
                  and r["point_count"] > 1 and r["element"] == r["point_count"] - 1]
        self.assertTrue(births)
        for r in births:
            rng = math.hypot(r["x"], r["y"])
            az = math.degrees(math.atan2(r["y"], r["x"])) % 360
            self.assertFalse(inside(init_zone, rng, az), "track %d born in the zone" % r["track_id"])
        start = next(a for a in self.info["actions"] if a["type"] == "tracking_start")
        grants = [r for r in self.rows if r["kind"] == "grant"]
        self.assertEqual(len(grants), 1)
        self.assertGreater(grants[0]["sim_time_s"], start["time_s"] + 5,
                           "the request waits while its target is in the beam zone")
        x, y, _, _, _ = self.truth[start["target"]].at(start["time_s"])
        self.assertTrue(inside(beam_zone, math.hypot(x, y), math.degrees(math.atan2(y, x)) % 360))
        x, y, _, _, _ = self.truth[start["target"]].at(grants[0]["sim_time_s"])
        self.assertFalse(inside(beam_zone, math.hypot(x, y), math.degrees(math.atan2(y, x)) % 360))


if __name__ == "__main__":
    if SCENARIO is None:
        sys.exit("usage: test_pipeline.py VELMORA_SIM OUT_DIR SCENARIO [PROFILE]")
    unittest.main(argv=sys.argv[:1])
