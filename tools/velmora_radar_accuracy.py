#!/usr/bin/python3
"""A radar's measurement accuracy from its recorded plots: robust scatter and outliers.

    /usr/bin/python3 tools/velmora_radar_accuracy.py PLOTS.csv [--airborne-fl 5] [--json OUT]

PLOTS.csv is the plots.csv of a velmora-replay output folder (columns tod_s, range, azimuth,
flight_level, identity) or a decoded recording's plots.csv (tod_s, rho_m, theta_deg, fl,
icao24). Over every aircraft's airborne plots (flight level at least --airborne-fl) at four
consecutive scans (each interval within 10 % of the antenna period, the median interval), the
third differences of slant range and of azimuth cancel smooth motion up to a constant
acceleration and leave the measurement noise: for independent errors of deviation sigma their
deviation is sqrt(20) sigma. Reports:

- robust sigma: 1.4826 times the median absolute third difference, over sqrt(20) (the noise of
  the plots' core, what a filter sees most of the time);
- outliers: the share of third differences beyond 5 robust deviations, and for azimuth
  beyond 0.1 degree;
- the sigma to state: the deviation for which 99 % of the third differences lie within
  2.576 deviations (a Gaussian's 99 %), so that a filter told it gates away about 1 % of the
  plots; a filter whose update is robust to heavy tails may be told the robust sigma instead.
"""

import argparse
import csv
import json
import math
import sys

import numpy as np

COLUMN_SETS = (  # (time, range, azimuth, flight level, identity)
    ("tod_s", "range", "azimuth", "flight_level", "identity"),
    ("tod_s", "rho_m", "theta_deg", "fl", "icao24"),
)
MAD_TO_SIGMA = 1.4826
OUTLIER_DEVIATIONS = 5.0
AZIMUTH_OUTLIER_DEG = 0.1
STATED_QUANTILE, STATED_Z = 0.99, 2.576


def load(path, airborne_fl):
    """{identity: [(t, range, azimuth deg)]} of the airborne plots, in time order."""
    out = {}
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        cols = next((c for c in COLUMN_SETS if set(c) <= set(reader.fieldnames)), None)
        if cols is None:
            raise SystemExit("%s: neither a replay's nor a recording's plots.csv" % path)
        t_k, r_k, a_k, fl_k, id_k = cols
        for row in reader:
            if not row[id_k] or not row[fl_k] or float(row[fl_k]) < airborne_fl:
                continue
            out.setdefault(row[id_k], []).append(
                (float(row[t_k]), float(row[r_k]), float(row[a_k])))
    return {k: sorted(v) for k, v in out.items()}


def third_differences(tracks):
    """(antenna period, third differences of range [m] and azimuth [deg])."""
    steps = np.concatenate([np.diff([p[0] for p in v]) for v in tracks.values() if len(v) > 1])
    period = float(np.median(steps))
    d_r, d_a = [], []
    for v in tracks.values():
        a = np.array(v)
        if len(a) < 4:
            continue
        ok = np.abs(np.diff(a[:, 0]) / period - 1.0) < 0.1
        az = np.degrees(np.unwrap(np.radians(a[:, 2])))
        good = ok[:-2] & ok[1:-1] & ok[2:]
        d_r.append(np.diff(a[:, 1], 3)[good])
        d_a.append(np.diff(az, 3)[good])
    return period, np.concatenate(d_r), np.concatenate(d_a)


def accuracy(d, unit_outlier=None):
    d = np.asarray(d)
    spread = MAD_TO_SIGMA * float(np.median(np.abs(d - np.median(d))))
    robust = spread / math.sqrt(20)
    out = {"third_differences": int(len(d)), "robust_sigma": robust,
           "outlier_share_5_deviations": float(np.mean(np.abs(d) > OUTLIER_DEVIATIONS * spread)),
           "sigma_to_state": float(np.quantile(np.abs(d), STATED_QUANTILE))
           / (STATED_Z * math.sqrt(20))}
    if unit_outlier is not None:
        out["outlier_share_beyond_%g" % unit_outlier] = float(np.mean(np.abs(d) > unit_outlier))
    return out


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("plots", help="a velmora-replay plots.csv, or a decoded recording's")
    parser.add_argument("--airborne-fl", type=float, default=5.0)
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args(argv)
    tracks = load(args.plots, args.airborne_fl)
    period, d_r, d_a = third_differences(tracks)
    result = {"aircraft": len(tracks), "antenna_period_s": period,
              "range_m": accuracy(d_r), "azimuth_deg": accuracy(d_a, AZIMUTH_OUTLIER_DEG)}
    r, a = result["range_m"], result["azimuth_deg"]
    print("%d aircraft, antenna period %.3f s, %d runs of four scans" % (
        len(tracks), period, r["third_differences"]))
    print("range:   robust sigma %.2f m, outliers (5 deviations) %.2f %%, sigma to state %.1f m" % (
        r["robust_sigma"], 100 * r["outlier_share_5_deviations"], r["sigma_to_state"]))
    print("azimuth: robust sigma %.5f deg, outliers (5 deviations) %.2f %%, beyond 0.1 deg "
          "%.2f %%, sigma to state %.4f deg" % (
              a["robust_sigma"], 100 * a["outlier_share_5_deviations"],
              100 * a["outlier_share_beyond_0.1"], a["sigma_to_state"]))
    print("a host with a Gaussian filter states range %.0f m and azimuth %.3f deg (its plots' "
          "99 %%); a filter robust to heavy tails may take %.1f m and %.4f deg" % (
              r["sigma_to_state"], a["sigma_to_state"], r["robust_sigma"], a["robust_sigma"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
