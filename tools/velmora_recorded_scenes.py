#!/usr/bin/python3
"""velmora-sim scenes whose truth is a recording's own aircraft trajectories.

    /usr/bin/python3 tools/velmora_recorded_scenes.py RECORDING.plots.csv --out DIR
        [--pd recorded|0.95] [--clutter 2] [--seed 1]

RECORDING.plots.csv is a decoded ASTERIX CAT048 recording (columns tod_s, rho_m, theta_deg,
fl, fl_valid, elev_est_deg, icao24, bds50_gs_mps, ...; azimuth clockwise from north, which is
the simulator's azimuth with x north and y east). Writes into DIR:

- recorded.json: every airborne aircraft's smoothed trajectory, detected by a radar without
  Doppler at the accuracy a host states for this one (30 m, 0.05 degree, 0.1 degree in
  elevation), with clutter;
- recorded-doppler.json: the same trajectories seen by a radar that also measures radial
  velocity (2 m/s, the simulator's three waveforms of 100, 117 and 133 us);
- smoothing.json: each aircraft's fitted jerk noise and the checks below.

Truth: each aircraft's airborne plots (flight level 5 or more, a valid elevation estimate),
cut into separate targets at gaps of more than 30 s, one plot a scan, at least 10 plots. The
plots become positions x = g cos(azimuth), y = g sin(azimuth), z = r sin(elevation) with
g = r cos(elevation) (the elevation estimated from the flight level on a spherical earth, so
the simulator's flat-earth slant range and elevation are the recorded ones). Each target is
smoothed by a fixed-interval Rauch-Tung-Striebel smoother with a constant-acceleration model
per axis, driven by white jerk of intensity q [m^2/s^5]: horizontally x and y together (the
polar measurement noise correlates them), with range and azimuth noise from the recording's
own robust scatter (median absolute third difference of range and azimuth over consecutive
scans, divided by sqrt(20), so that smooth motion cancels), vertically with the flight
level's 100-ft quantisation (30.48 / sqrt(12) m). q is fitted per target by maximum likelihood
of the innovations (bounded search over 1e-6 .. 10); a plot whose normalised innovation is
beyond chi-square 2 dof at 1e-4 (18.4) is left out of the fit and the smoothing (the
recording's azimuths are heavy-tailed), then q is fitted again without it.

Checks (printed, and per target in smoothing.json):
- whiteness: the Ljung-Box statistic of the whitened innovations over lags 1 to 10, per
  target and axis; the share of targets whose p-value exceeds 0.01 (about 0.99 if white);
- consistency: the mean normalised innovation squared (2 if the model fits);
- speed: the smoothed ground speed against the aircraft's own BDS 5,0 ground speed (2-knot
  steps) in steady flight (along-track acceleration under 0.1 m/s^2 and turn rate under
  0.2 deg/s): the share within one step, 1.03 m/s.

The truth is the smoothed state at each plot's own time (the real scan times), read between
them by the simulator's cubic Hermite interpolation; the simulated antenna turns with the
recording's period and phase (fitted to the plots), so its crossings fall at the real times.
"""

import argparse
import concurrent.futures
import csv
import json
import math
import os
import sys

import numpy as np
from scipy import optimize, stats

KNOT = 1852.0 / 3600.0  # [m/s]
FT = 0.3048  # [m]
AIRBORNE_FL = 5.0  # lowest flight level of an airborne plot (the replay's comparison uses it)
MAX_GAP_S = 30.0  # a longer gap starts a new target
MIN_PLOTS = 10
SAME_SCAN_S = 1.0  # a second plot of an aircraft this soon is the same scan's
OUTLIER_NIS = stats.chi2.ppf(1 - 1e-4, 2)  # 18.4
Q_BOUNDS = (1e-6, 10.0)  # jerk intensity search range [m^2/s^5]
LJUNG_BOX_LAGS = 10
STEADY_ACCEL = 0.1  # [m/s^2]
STEADY_TURN = math.radians(0.2)  # [rad/s]
BDS50_STEP = 2 * KNOT  # [m/s]
FL_NOISE_M = 100 * FT / math.sqrt(12)  # quantisation of a flight level [m]
# The scenes' instrumented range: the library takes no plot beyond 100 km, and the
# recording's aircraft reach 111 km; beyond, a target would count as missed by any tracker.
LIBRARY_RANGE_MAX = 100000.0  # [m]


def load_recording(path):
    """Arrays of the airborne plots with an identity: t, r, az [rad], el [rad], id, bds50 gs."""
    cols = {k: [] for k in ("t", "r", "az", "el", "id", "gs")}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if row["fl_valid"] != "1" or row["elev_est_deg"] == "" or row["icao24"] == "":
                continue
            if float(row["fl"]) < AIRBORNE_FL:
                continue
            cols["t"].append(float(row["tod_s"]))
            cols["r"].append(float(row["rho_m"]))
            cols["az"].append(math.radians(float(row["theta_deg"])))
            cols["el"].append(math.radians(float(row["elev_est_deg"])))
            cols["id"].append(row["icao24"])
            cols["gs"].append(float(row["bds50_gs_mps"]) if row["bds50_gs_mps"] else math.nan)
    out = {k: np.array(v) for k, v in cols.items() if k != "id"}
    out["id"] = np.array(cols["id"])
    return out


def tracks(rec):
    """[(aircraft, indices in time order)]: each aircraft's plots, one a scan, cut at gaps."""
    out = []
    order = np.lexsort((rec["t"], rec["id"]))
    ids = rec["id"][order]
    for aircraft in np.unique(ids):
        idx = order[ids == aircraft]
        keep = [idx[0]]
        for i in idx[1:]:
            if rec["t"][i] - rec["t"][keep[-1]] > SAME_SCAN_S:
                keep.append(i)
        piece = [keep[0]]
        for i in keep[1:]:
            if rec["t"][i] - rec["t"][piece[-1]] > MAX_GAP_S:
                if len(piece) >= MIN_PLOTS:
                    out.append((aircraft, np.array(piece)))
                piece = []
            piece.append(i)
        if len(piece) >= MIN_PLOTS:
            out.append((aircraft, np.array(piece)))
    return out


def robust_sigma(values):
    """Standard deviation of a Gaussian with the same median absolute deviation."""
    v = np.asarray(values)
    return 1.4826 * float(np.median(np.abs(v - np.median(v))))


def third_differences(rec, pieces, period):
    """Third differences of range and of azimuth over runs of four consecutive scans."""
    d_r, d_az = [], []
    for _, idx in pieces:
        t = rec["t"][idx]
        steps = np.diff(t)
        ok = np.abs(steps / period - 1.0) < 0.1
        for k in range(len(idx) - 3):
            if ok[k] and ok[k + 1] and ok[k + 2]:
                j = idx[k:k + 4]
                d_r.append(np.diff(rec["r"][j], 3)[0])
                d_az.append(np.diff(np.unwrap(rec["az"][j]), 3)[0])
    return np.array(d_r), np.array(d_az)


def scan_period_and_phase(rec):
    """The antenna's period [s] and its azimuth at the first plot [deg], from the plots.

    A plot is measured as the beam crosses it: azimuth - 360 t / period is the same for all
    plots (up to the beam width) at the right period. Searched around 4 s by the
    concentration of that phase on the circle.
    """
    t = rec["t"] - rec["t"].min()
    az = rec["az"]
    best = None
    for period in np.linspace(3.98, 4.02, 4001):
        phase = az - 2 * math.pi * t / period
        c = abs(np.mean(np.exp(1j * phase)))
        if best is None or c > best[0]:
            best = (c, period)
    period = best[1]
    phase = np.angle(np.mean(np.exp(1j * (az - 2 * math.pi * t / period))))
    return float(period), float(math.degrees(phase) % 360.0)


def ca_matrices(dt, q):
    F = np.array([[1.0, dt, dt * dt / 2], [0.0, 1.0, dt], [0.0, 0.0, 1.0]])
    Q = q * np.array([[dt**5 / 20, dt**4 / 8, dt**3 / 6], [dt**4 / 8, dt**3 / 3, dt**2 / 2],
                      [dt**3 / 6, dt**2 / 2, dt]])
    return F, Q


class Smoother:
    """A constant-acceleration Kalman filter and RTS smoother over one target's positions.

    State per axis (position, velocity, acceleration); `axes` positions measured, with
    measurement covariances R[k] (axes x axes).
    """

    def __init__(self, t, z, R):
        self.t, self.z, self.R = np.asarray(t), np.asarray(z), np.asarray(R)
        self.m = self.z.shape[1]
        self.use = np.ones(len(t), bool)

    def _blocks(self, dt, q):
        F1, Q1 = ca_matrices(dt, q)
        n = 3 * self.m
        F, Q = np.zeros((n, n)), np.zeros((n, n))
        for a in range(self.m):
            s = slice(3 * a, 3 * a + 3)
            F[s, s], Q[s, s] = F1, Q1
        return F, Q

    def filter(self, q):
        """Forward pass: (log-likelihood, predictions, updates, innovations, S)."""
        n, m = 3 * self.m, self.m
        H = np.zeros((m, n))
        for a in range(m):
            H[a, 3 * a] = 1.0
        x = np.zeros(n)
        P = np.zeros((n, n))
        for a in range(m):
            x[3 * a] = self.z[0, a]
            P[3 * a, 3 * a] = self.R[0][a, a]
            P[3 * a + 1, 3 * a + 1] = 300.0**2  # any airliner's speed
            P[3 * a + 2, 3 * a + 2] = 5.0**2
        P[0:n:3, 0:n:3] = self.R[0]
        xs_p, Ps_p, xs, Ps, nus, Ss = [], [], [x], [P], [None], [None]
        loglik = 0.0
        for k in range(1, len(self.t)):
            F, Q = self._blocks(self.t[k] - self.t[k - 1], q)
            x_, P_ = F @ x, F @ P @ F.T + Q
            xs_p.append(x_)
            Ps_p.append(P_)
            nu = self.z[k] - H @ x_
            S = H @ P_ @ H.T + self.R[k]
            nus.append(nu)
            Ss.append(S)
            if self.use[k]:
                Sinv = np.linalg.inv(S)
                K = P_ @ H.T @ Sinv
                x = x_ + K @ nu
                P = (np.eye(n) - K @ H) @ P_
                P = 0.5 * (P + P.T)
                if k > 3:  # the first plots only fix the state
                    loglik -= 0.5 * (nu @ Sinv @ nu + np.linalg.slogdet(S)[1])
            else:
                x, P = x_, P_
            xs.append(x)
            Ps.append(P)
        return loglik, xs_p, Ps_p, xs, Ps, nus, Ss

    def smooth(self, q):
        """Smoothed states (positions, velocities, accelerations per axis) at every plot."""
        _, xs_p, Ps_p, xs, Ps, _, _ = self.filter(q)
        out = [None] * len(xs)
        out[-1] = xs[-1]
        xsm = xs[-1]
        for k in range(len(xs) - 2, -1, -1):
            F, _ = self._blocks(self.t[k + 1] - self.t[k], q)
            C = Ps[k] @ F.T @ np.linalg.pinv(Ps_p[k])
            xsm = xs[k] + C @ (xsm - xs_p[k])
            out[k] = xsm
        return np.array(out)

    def fit(self, noise=None):
        """Maximum-likelihood jerk intensity, with the far-out plots left out and refitted.

        noise: a function of two log10 scale factors giving the measurement covariances, to
        fit them with q (Nelder-Mead over the three), else the covariances stay as given.
        Returns (q, scale factors).
        """
        q, scales = None, np.zeros(2)
        for _ in range(3):
            if noise is None:
                res = optimize.minimize_scalar(
                    lambda lq: -self.filter(10.0**lq)[0], bounds=np.log10(Q_BOUNDS),
                    method="bounded", options={"xatol": 0.02})
                q = 10.0**res.x
            else:
                def cost(p):
                    self.R = noise(p[1:])
                    return -self.filter(10.0 ** np.clip(p[0], *np.log10(Q_BOUNDS)))[0]

                start = [math.log10(q) if q else -1.0, *scales]
                res = optimize.minimize(cost, start, method="Nelder-Mead",
                                        options={"xatol": 0.02, "fatol": 0.01, "maxfev": 200})
                q, scales = 10.0 ** np.clip(res.x[0], *np.log10(Q_BOUNDS)), res.x[1:]
                self.R = noise(scales)
            nis = self.nis(q)
            use = np.ones(len(self.t), bool)
            use[1:] = nis[1:] <= OUTLIER_NIS
            if np.array_equal(use, self.use):
                break
            self.use = use
        return q, 10.0**scales

    def nis(self, q):
        _, _, _, _, _, nus, Ss = self.filter(q)
        out = np.zeros(len(self.t))
        for k in range(1, len(self.t)):
            out[k] = nus[k] @ np.linalg.solve(Ss[k], nus[k])
        return out

    def whitened(self, q):
        """Whitened innovations (one column per axis) of the plots taken, after the start."""
        _, _, _, _, _, nus, Ss = self.filter(q)
        rows = []
        for k in range(4, len(self.t)):
            if self.use[k]:
                L = np.linalg.cholesky(Ss[k])
                rows.append(np.linalg.solve(L, nus[k]))
        return np.array(rows)


def ljung_box_p(e, lags=LJUNG_BOX_LAGS):
    """p-value of the Ljung-Box test of white noise on the series e."""
    n = len(e)
    e = e - e.mean()
    den = float(e @ e)
    if n <= lags + 1 or den == 0:
        return math.nan
    Q = n * (n + 2) * sum((float(e[:-k] @ e[k:]) / den) ** 2 / (n - k) for k in range(1, lags + 1))
    return float(stats.chi2.sf(Q, lags))


def smooth_target(rec, idx, sigma_r, sigma_az):
    """The smoothed trajectory of one target and its checks."""
    t, r, az, el = (rec[k][idx] for k in ("t", "r", "az", "el"))
    g, z = r * np.cos(el), r * np.sin(el)
    xy = np.column_stack([g * np.cos(az), g * np.sin(az)])
    # Range and cross-range directions at each plot, for R = J diag(sr^2, sa^2) J'.
    J = np.stack([np.column_stack([np.cos(az), np.sin(az)]),
                  np.column_stack([-g * np.sin(az), g * np.cos(az)])], axis=2)

    def noise(log_scales):
        d = np.array([sigma_r, sigma_az]) * 10.0 ** np.asarray(log_scales)
        return np.einsum("kij,j,klj->kil", J, d**2, J)

    horizontal = Smoother(t, xy, noise([0.0, 0.0]))
    qh, scales = horizontal.fit(noise)
    vertical = Smoother(t, z[:, None], [np.array([[FL_NOISE_M**2]])] * len(t))
    qz = vertical.fit()[0]
    sh, sz = horizontal.smooth(qh), vertical.smooth(qz)
    state = np.column_stack([sh[:, 0], sh[:, 3], np.maximum(sz[:, 0], 0.0), sh[:, 1], sh[:, 4],
                             sz[:, 1]])
    acc = np.column_stack([sh[:, 2], sh[:, 5]])
    # Checks.
    wh = horizontal.whitened(qh)
    p_values = [ljung_box_p(wh[:, a]) for a in range(2)] if len(wh) else [math.nan] * 2
    nis = horizontal.nis(qh)[4:][horizontal.use[4:]]
    v = np.hypot(state[:, 3], state[:, 4])
    along = (state[:, 3] * acc[:, 0] + state[:, 4] * acc[:, 1]) / np.maximum(v, 1.0)
    turn = (state[:, 3] * acc[:, 1] - state[:, 4] * acc[:, 0]) / np.maximum(v, 1.0) ** 2
    steady = (np.abs(along) < STEADY_ACCEL) & (np.abs(turn) < STEADY_TURN)
    gs = rec["gs"][idx]
    has = steady & np.isfinite(gs)
    speed_err = (v - gs)[has]
    lag1 = [float(np.corrcoef(wh[:-1, a], wh[1:, a])[0, 1]) if len(wh) > 2 else math.nan
            for a in range(2)]
    checks = {"plots": int(len(idx)), "outliers": int((~horizontal.use).sum()),
              "q_horizontal": qh, "q_vertical": qz,
              "range_noise_m": sigma_r * scales[0],
              "azimuth_noise_deg": math.degrees(sigma_az * scales[1]), "lag1": lag1,
              "ljung_box_p": p_values, "nis_mean": float(nis.mean()) if len(nis) else None,
              "speed_checked": int(has.sum()),
              "speed_within_step": int((np.abs(speed_err) <= BDS50_STEP).sum()),
              "speed_error_median_mps": float(np.median(speed_err)) if has.any() else None}
    return t, state, checks


def detection_probability(t, period):
    """Plots over the scans the target's life spans."""
    scans = int(round((t[-1] - t[0]) / period)) + 1
    return min(1.0, len(t) / scans)


def scenario(name, description, duration, clock_start_ms, period, start_azimuth, targets,
             radar, clutter, seed):
    return {"name": name, "description": description, "duration": duration, "seed": seed,
            "radar": dict(revisit_period=period, start_azimuth=start_azimuth,
                          clock_start_ms=clock_start_ms, range_min=200,
                          range_max=LIBRARY_RANGE_MAX, **radar),
            "clutter": {"rate": clutter, "range_min": 1000, "range_max": LIBRARY_RANGE_MAX,
                        "elevation_max": 5},
            "targets": targets}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recording", help="the decoded recording's plots.csv")
    parser.add_argument("--out", required=True, help="folder for the scenes (outside the "
                        "repository: the recording's trajectories stay out of it)")
    parser.add_argument("--pd", default="recorded",
                        help="detection probability: 'recorded' (each aircraft's plots over "
                        "its scans) or a number")
    parser.add_argument("--clutter", type=float, default=2.0, help="false plots per batch")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("-j", "--jobs", type=int, default=4)
    args = parser.parse_args(argv)

    if not os.path.exists(args.recording):
        print("velmora_recorded_scenes: no recording at %s" % args.recording, file=sys.stderr)
        return 1
    rec = load_recording(args.recording)
    pieces = tracks(rec)
    period, start_az = scan_period_and_phase(rec)
    d_r, d_az = third_differences(rec, pieces, period)
    sigma_r, sigma_az = robust_sigma(d_r) / math.sqrt(20), robust_sigma(d_az) / math.sqrt(20)
    t0 = math.floor(rec["t"].min())
    duration = math.ceil(rec["t"].max()) - t0
    # The antenna's azimuth at the scenario's time 0 (the phase was fitted at the first plot).
    start_az = (start_az - 360.0 * (t0 - rec["t"].min()) / period) % 360.0

    targets, per_target = [], []
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        smoothed = list(pool.map(smooth_target, [rec] * len(pieces), [idx for _, idx in pieces],
                                 [sigma_r] * len(pieces), [sigma_az] * len(pieces)))
    for n, ((aircraft, idx), (t, state, checks)) in enumerate(zip(pieces, smoothed), start=1):
        pd = detection_probability(t, period) if args.pd == "recorded" else float(args.pd)
        targets.append({"id": n, "pd": round(pd, 4), "rcs": 10,
                        "trajectory": [[round(ti - t0, 4)] + [round(float(v), 3) for v in s]
                                       for ti, s in zip(t, state)]})
        per_target.append(dict(id=n, aircraft=str(aircraft), pd=pd, **checks))

    os.makedirs(args.out, exist_ok=True)
    base = dict(duration=duration, clock_start_ms=int(t0 * 1000), period=period,
                start_azimuth=round(start_az, 4), targets=targets, clutter=args.clutter,
                seed=args.seed)
    stated = {"range_noise": 30.0, "azimuth_noise": math.radians(0.05),
              "elevation_noise": math.radians(0.1)}
    scenes = {
        "recorded": scenario("recorded", "The recording's %d airborne trajectories (smoothed), "
                             "a radar without Doppler at 30 m and 0.05 degree" % len(targets),
                             radar=dict(stated, doppler=False), **base),
        "recorded-doppler": scenario(
            "recorded-doppler", "The recording's %d airborne trajectories (smoothed), 30 m, "
            "0.05 degree and radial velocity at 2 m/s" % len(targets),
            radar=dict(stated, doppler=True, radial_velocity_noise=2.0,
                       prt_us=[100, 117, 133], freq_code=[0, 20, 40]), **base),
    }
    for name, doc in scenes.items():
        with open(os.path.join(args.out, name + ".json"), "w") as f:
            json.dump(doc, f)
    summary = summarise(per_target, sigma_r, sigma_az, period, start_az)
    with open(os.path.join(args.out, "smoothing.json"), "w") as f:
        json.dump({"summary": summary, "targets": per_target}, f, indent=1)
    for k, v in summary.items():
        print("%s: %s" % (k, v))
    return 0


def summarise(per_target, sigma_r, sigma_az, period, start_az):
    p = np.array([t["ljung_box_p"] for t in per_target], float)
    checked = sum(t["speed_checked"] for t in per_target)
    within = sum(t["speed_within_step"] for t in per_target)
    q = np.array([t["q_horizontal"] for t in per_target])
    return {
        "targets": len(per_target),
        "plots": sum(t["plots"] for t in per_target),
        "outliers left out": sum(t["outliers"] for t in per_target),
        "antenna period [s]": round(period, 5),
        "antenna azimuth at time 0 [deg]": round(start_az, 3),
        "range noise, robust [m]": round(sigma_r, 3),
        "azimuth noise, robust [deg]": round(math.degrees(sigma_az), 5),
        "jerk intensity q, median and 10-90 % [m^2/s^5]": [
            float("%.3g" % np.median(q)), float("%.3g" % np.quantile(q, 0.1)),
            float("%.3g" % np.quantile(q, 0.9))],
        "fitted range noise, median and 10-90 % [m]": _quantiles(per_target, "range_noise_m"),
        "fitted azimuth noise, median and 10-90 % [deg]": _quantiles(per_target,
                                                                     "azimuth_noise_deg"),
        "lag-1 autocorrelation of the whitened innovations, mean over targets, x and y": [
            round(float(np.nanmean([t["lag1"][a] for t in per_target])), 3) for a in range(2)],
        "whiteness: share of targets with Ljung-Box p > 0.01, x and y": [
            round(float(np.mean(p[:, a][np.isfinite(p[:, a])] > 0.01)), 3) for a in range(2)],
        "mean normalised innovation squared (2 if consistent)": round(float(np.mean(
            [t["nis_mean"] for t in per_target if t["nis_mean"] is not None])), 3),
        "steady-flight plots with BDS 5,0 speed": checked,
        "share within one 2-knot step": round(within / checked, 4) if checked else None,
    }


def _quantiles(per_target, key):
    v = np.array([t[key] for t in per_target])
    return [float("%.3g" % np.quantile(v, f)) for f in (0.5, 0.1, 0.9)]


if __name__ == "__main__":
    sys.exit(main())
