"""A clairvoyant reference tracker and the posterior Cramer-Rao bound of straight flight.

The reference shows how close the library comes to the best a tracker can do with the same
plots. It knows what no tracker knows: which plots came from which target (each plot's truth
id), so it has no clutter and no association error. Everything else it must estimate as a real
tracker would, from the same measurements:

- Measurement model: the simulated radar's slant range, azimuth, elevation and, where the
  scenario measures Doppler, radial velocity (positive closing, folded into the blind speed of
  the plot's own waveform), with the scenario's noise (its `radar` block, else the simulator's
  defaults). The state is three-dimensional, x, y, z, vx, vy, vz, so that slant range,
  elevation and the vertical part of the radial velocity are modelled as the radar makes them.
- Start: from a target's third plot, a weighted least-squares fit of one constant-velocity
  state to all its plots so far (Gauss-Newton; the radial velocities enter once the positions
  have fixed the radial speed well enough to unfold them), covariance the fit's inverse
  information. A target with fewer than three plots has no estimate (nor one whose first
  plots cannot fix a velocity: it waits for the next).
- Filter: an IMM of two white-noise-acceleration (nearly constant velocity) models on every
  axis, continuous-time intensities q = 0.1 m^2/s^3 (quiet flight: 0.45 m/s of velocity
  diffusion over a 2 s turn) and q = 3200 m^2/s^3 (manoeuvre: 40 m/s^2 sustained over a 2 s
  turn, the 3 to 6 g turns and the accelerations the built-in scenes fly). Mean sojourn 20 s in
  the quiet model and 8 s in the manoeuvre model: switching probability 1 - exp(-dt / sojourn)
  for a step dt, starting from the chain's stationary law. The model likelihoods are the full
  Gaussian densities of the innovations, azimuth wrapped to the shorter way, the radial
  velocity taken, among its values a blind speed apart, nearest to what the range and angle
  innovations predict (in a manoeuvre the prediction may be off by more than half a blind
  speed, and folding around it would lock onto a false velocity).
- Output at a search cycle: for every target present (alive and inside the instrumented
  range) with an estimate, the estimate after its latest plot that the host had sent before
  the cycle's call (the library sees the same plots), carried forward by whole antenna turns
  where plots were missed, to the latest time any plot could have had; compared with the
  truth at that time, as the library's rows are.

The posterior Cramer-Rao bound is computed for every straight-flight target (constant truth
velocity over its life): the information recursion of the quiet model's process noise and the
measurement Jacobian at the true states at the target's plot times (the bound given the
detections that happened), from no prior information. It is defined from the third plot on.
"""

import bisect
import csv
import json
import math
import os

import numpy as np

# velmora-sim's radar defaults (tools/sim/scenario.h, RadarSpec), for a scenario whose `radar`
# block leaves a field out.
SIM_RADAR_DEFAULTS = {"range_noise": 10.0, "azimuth_noise": 0.02, "elevation_noise": 0.02,
                      "radial_velocity_noise": 2.0, "doppler": True}
# A sigma of zero (a noiseless scenario) would make the measurement information infinite; the
# filter takes these instead: far below any radar's accuracy.
SIGMA_FLOOR = {"range_noise": 1e-3, "azimuth_noise": 1e-7, "elevation_noise": 1e-7,
               "radial_velocity_noise": 1e-3}

QUIET_Q = 0.1  # [m^2/s^3]
MANOEUVRE_Q = 3200.0  # [m^2/s^3]
SOJOURN_S = (20.0, 8.0)  # mean stay in the quiet and the manoeuvre model [s]
START_PLOTS = 3  # an estimate from the third plot on
STRAIGHT_TOLERANCE_MPS = 1e-3  # a truth whose velocity never moves further is straight

MODEL_DESCRIPTION = (
    "IMM of two nearly-constant-velocity models, q = %g and %g m^2/s^3 on x, y, z, sojourn %g s "
    "and %g s; started by a least-squares fit of the first %d plots; slant range, azimuth, "
    "elevation and folded radial velocity" % (QUIET_Q, MANOEUVRE_Q, SOJOURN_S[0], SOJOURN_S[1],
                                              START_PLOTS))


def blind_speed(prt_us, freq_code):
    """Unambiguous radial-velocity interval [m/s]: c / (2 f PRT), f = 16.8 + 0.02 code GHz."""
    return 150000.0 / ((0.02 * freq_code + 16.8) * prt_us)


def fold(v, blind):
    """v brought into [-blind/2, blind/2) by whole blind speeds."""
    return v - blind * math.floor(v / blind + 0.5)


def wrap_pi(a):
    return (a + math.pi) % (2 * math.pi) - math.pi


def radar_noise(scenario, doppler=None):
    """Measurement sigmas of a scenario document (its `radar` block over the defaults)."""
    radar = dict(SIM_RADAR_DEFAULTS)
    radar.update({k: v for k, v in (scenario or {}).get("radar", {}).items() if k in radar})
    if doppler is not None:
        radar["doppler"] = bool(doppler)
    return radar


def transition(dt):
    F = np.eye(6)
    F[0:3, 3:6] = dt * np.eye(3)
    return F


def process_noise(q, dt):
    Q = np.zeros((6, 6))
    I3 = np.eye(3)
    Q[0:3, 0:3] = dt**3 / 3.0 * I3
    Q[0:3, 3:6] = Q[3:6, 0:3] = dt**2 / 2.0 * I3
    Q[3:6, 3:6] = dt * I3
    return q * Q


class Plot:
    __slots__ = ("call", "t", "z", "blind")

    def __init__(self, call, t, z, blind):
        self.call, self.t, self.z, self.blind = call, t, z, blind


def measurement(s, doppler):
    """Predicted (range, azimuth, elevation[, radial velocity]) of state s and its Jacobian."""
    x, y, z, vx, vy, vz = s
    g2 = x * x + y * y
    g = math.sqrt(g2)
    r2 = g2 + z * z
    r = math.sqrt(r2)
    m = 4 if doppler else 3
    h = np.empty(m)
    H = np.zeros((m, 6))
    h[0] = r
    h[1] = math.atan2(y, x)
    h[2] = math.atan2(z, g)
    H[0, 0:3] = (x / r, y / r, z / r)
    H[1, 0:2] = (-y / g2, x / g2)
    H[2, 0:3] = (-z * x / (r2 * g), -z * y / (r2 * g), g / r2)
    if doppler:
        pv = x * vx + y * vy + z * vz
        h[3] = -pv / r
        H[3, 0:3] = (-vx / r + pv * x / (r2 * r), -vy / r + pv * y / (r2 * r),
                     -vz / r + pv * z / (r2 * r))
        H[3, 3:6] = (-x / r, -y / r, -z / r)
    return h, H


def innovation(plot, h):
    nu = plot.z[: len(h)] - h
    nu[1] = wrap_pi(nu[1])
    if len(h) == 4:
        nu[3] = fold(nu[3], plot.blind)
    return nu


def unfold_given_position(nu, S, blind):
    """The radial-velocity innovation nu[3] taken to the fold nearest its expected value.

    Folding around zero assumes the prediction's radial velocity is within half a blind speed;
    in a manoeuvre it may not be, and the wrong fold is then a consistent-looking error that
    locks the filter onto a false velocity. The position innovations tell which fold it is:
    the range and angle errors that the radial-velocity error has built up since the last plot
    predict nu[3] as S[3, :3] S[:3, :3]^-1 nu[:3].
    """
    expected = S[3, :3] @ np.linalg.solve(S[:3, :3], nu[:3])
    return expected + fold(nu[3] - expected, blind)


class Reference:
    """The reference filter of one target over its plots (in time order)."""

    def __init__(self, noise):
        self.doppler = bool(noise["doppler"])
        sig = [max(noise[k], SIGMA_FLOOR[k]) for k in
               ("range_noise", "azimuth_noise", "elevation_noise", "radial_velocity_noise")]
        self.R = np.diag(np.square(sig[: 4 if self.doppler else 3]))
        self.Rinv = np.linalg.inv(self.R)
        self.q = (QUIET_Q, MANOEUVRE_Q)
        rate = [1.0 / s for s in SOJOURN_S]
        self.mu0 = np.array([rate[1], rate[0]]) / (rate[0] + rate[1])  # stationary law

    def start(self, plots):
        """Least-squares constant-velocity state at the last plot's time, and its covariance."""
        t_end = plots[-1].t
        pos = []
        for p in plots:
            r, az, el = p.z[0], p.z[1], p.z[2]
            pos.append((r * math.cos(el) * math.cos(az), r * math.cos(el) * math.sin(az),
                        r * math.sin(el)))
        pos = np.array(pos)
        span = plots[-1].t - plots[0].t
        s = np.concatenate([pos[-1], (pos[-1] - pos[0]) / span if span > 0 else np.zeros(3)])
        info = None
        for it in range(12):
            use_doppler = self.doppler and it >= 4
            A = np.zeros((6, 6))
            b = np.zeros(6)
            for p in plots:
                F = transition(p.t - t_end)
                h, H = measurement(F @ s, use_doppler)
                nu = innovation(p, h)
                J = H @ F
                W = self.Rinv[: len(h), : len(h)]
                A += J.T @ W @ J
                b += J.T @ W @ nu
            step = np.linalg.solve(A, b)
            s = s + step
            info = A
            if use_doppler and np.max(np.abs(step)) < 1e-6:
                break
        return s, np.linalg.inv(info)

    def run(self, plots):
        """Combined (state, covariance) after every plot from the START_PLOTS-th on.

        Plots too close together to fix a velocity (a singular fit) wait for the next plot.
        """
        out = [None] * len(plots)
        first = START_PLOTS
        while first <= len(plots):
            try:
                s, P = self.start(plots[:first])
                if np.all(np.isfinite(P)):
                    break
            except np.linalg.LinAlgError:
                pass
            first += 1
        else:
            return out
        xs = [s.copy(), s.copy()]
        Ps = [P.copy(), P.copy()]
        mu = self.mu0.copy()
        out[first - 1] = (s, P)
        t = plots[first - 1].t
        for k in range(first, len(plots)):
            p = plots[k]
            dt = p.t - t
            t = p.t
            stay = [math.exp(-dt / tau) for tau in SOJOURN_S]
            pi = np.array([[stay[0], 1 - stay[0]], [1 - stay[1], stay[1]]])
            c = pi.T @ mu
            w = (pi * mu[:, None]) / c[None, :]  # w[i, j] = p(i -> j) mu_i / c_j
            mixed_x, mixed_P = [], []
            for j in range(2):
                x0 = w[0, j] * xs[0] + w[1, j] * xs[1]
                P0 = sum(w[i, j] * (Ps[i] + np.outer(xs[i] - x0, xs[i] - x0)) for i in range(2))
                mixed_x.append(x0)
                mixed_P.append(P0)
            F = transition(dt)
            loglik = np.empty(2)
            for j in range(2):
                x_ = F @ mixed_x[j]
                P_ = F @ mixed_P[j] @ F.T + process_noise(self.q[j], dt)
                h, H = measurement(x_, self.doppler)
                nu = innovation(p, h)
                S = H @ P_ @ H.T + self.R
                if self.doppler:
                    nu[3] = unfold_given_position(nu, S, p.blind)
                Sinv = np.linalg.inv(S)
                K = P_ @ H.T @ Sinv
                IKH = np.eye(6) - K @ H
                xs[j] = x_ + K @ nu
                Ps[j] = IKH @ P_ @ IKH.T + K @ self.R @ K.T
                logdet = np.linalg.slogdet(S)[1]
                loglik[j] = -0.5 * (nu @ Sinv @ nu + logdet + len(nu) * math.log(2 * math.pi))
            like = np.exp(loglik - loglik.max()) * c
            mu = like / like.sum()
            s = mu[0] * xs[0] + mu[1] * xs[1]
            P = sum(mu[j] * (Ps[j] + np.outer(xs[j] - s, xs[j] - s)) for j in range(2))
            out[k] = (s, P)
        return out


def pcrb(F_list, Q_list, H_list, Rinv_list, J0):
    """Posterior Cramer-Rao bounds P_k = J_k^-1 of a track, by the information recursion.

    J_{k+1} = D22 - D21 (J_k + D11)^-1 D12, with D11 = F' Q^-1 F, D12 = D21' = -F' Q^-1 and
    D22 = Q^-1 + H' R^-1 H; F, Q, H and R^-1 of the step into scan k + 1, H at the true state.
    Q = None is a step without process noise. J0 = 0 (no prior) is allowed. Returns the
    information matrices J_1 .. J_n.
    """
    J = np.array(J0, float)
    out = []
    for F, Q, H, Rinv in zip(F_list, Q_list, H_list, Rinv_list):
        if Q is None:  # a step without process noise (no time passes): the state carries over
            Finv = np.linalg.inv(F)
            J = Finv.T @ J @ Finv + H.T @ Rinv @ H
            out.append(J)
            continue
        Qinv = np.linalg.inv(Q)
        D11 = F.T @ Qinv @ F
        D12 = -F.T @ Qinv
        D22 = Qinv + H.T @ Rinv @ H
        J = D22 - D12.T @ np.linalg.solve(J + D11, D12)
        J = 0.5 * (J + J.T)
        out.append(J)
    return out


def load_plots(path):
    """{truth id: [Plot]} of every target plot of a plots.csv, in time order."""
    plots = {}
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            tid = int(r["truth_id"])
            if tid == 0:
                continue
            z = np.array([float(r["range"]), math.radians(float(r["azimuth"])),
                          math.radians(float(r["elevation"])), float(r["radial_velocity"])])
            plots.setdefault(tid, []).append(
                Plot(int(r["call"]), int(r["time_ms"]) / 1000.0, z,
                     blind_speed(float(r["prt"]), float(r["freq_code"]))))
    for v in plots.values():
        v.sort(key=lambda p: (p.t, p.call))
    return plots


def load_truth_3d(path):
    """{truth id: array of rows (t, x, y, z, vx, vy, vz)}."""
    out = {}
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            out.setdefault(int(r["target_id"]), []).append(
                [float(r[k]) for k in ("time_s", "x", "y", "z", "vx", "vy", "vz")])
    return {k: np.array(v) for k, v in out.items()}


def truth_state(samples, t):
    return np.array([np.interp(t, samples[:, 0], samples[:, i]) for i in range(1, 7)])


def is_straight(samples):
    v = samples[:, 4:7]
    return bool(np.max(np.abs(v - v[0])) < STRAIGHT_TOLERANCE_MPS)


class Estimates:
    """The reference's estimates of every target, and the bound of the straight ones."""

    def __init__(self, plots, truth3d, noise):
        self.noise = noise
        self.filter = Reference(noise)
        self.plots = plots
        self.truth3d = truth3d
        self.posterior = {tid: self.filter.run(p) for tid, p in plots.items()}
        self.calls = {tid: [p.call for p in ps] for tid, ps in plots.items()}

    def at_cycle(self, tid, call, t_latest, revisit_period):
        """(time, x, y, vx, vy) of target tid at the cycle of `call`, or None.

        The estimate after its latest plot sent before `call`, carried forward by the whole
        turns that fit before t_latest (the newest time a plot of that cycle can have).
        """
        if tid not in self.plots:
            return None
        k = bisect.bisect_left(self.calls[tid], call) - 1
        if k < 0 or self.posterior[tid][k] is None:
            return None
        s = self.posterior[tid][k][0]
        t = self.plots[tid][k].t
        n = max(0, math.floor((t_latest - t) / revisit_period + 1e-9))
        dt = n * revisit_period
        return (t + dt, s[0] + s[3] * dt, s[1] + s[4] * dt, s[3], s[4])

    def straight_flight_bound(self, revisit_period):
        """Per straight target, by scan since its first plot: the bound and the filter's error.

        Returns {scan: {"n", "pcrb_position_m", "pcrb_velocity_mps", "rmse_position_m",
        "rmse_velocity_mps"}} over every straight target (root mean squares over targets of the
        horizontal position and velocity terms), and the targets' ids.
        """
        doppler = self.filter.doppler
        Rinv = self.filter.Rinv
        by_scan, ids = {}, []
        for tid, ps in sorted(self.plots.items()):
            samples = self.truth3d.get(tid)
            if samples is None or len(ps) < START_PLOTS or not is_straight(samples):
                continue
            ids.append(tid)
            Fs, Qs, Hs, Rs = [], [], [], []
            t_prev = None
            for p in ps:
                dt = 0.0 if t_prev is None else p.t - t_prev
                t_prev = p.t
                Fs.append(transition(dt))
                Qs.append(process_noise(QUIET_Q, dt) if dt > 0 else None)
                Hs.append(measurement(truth_state(samples, p.t), doppler)[1])
                Rs.append(Rinv)
            Js = pcrb(Fs, Qs, Hs, Rs, np.zeros((6, 6)))
            t0 = ps[0].t
            for k in range(START_PLOTS - 1, len(ps)):
                if self.posterior[tid][k] is None:
                    continue
                scan = int(math.floor((ps[k].t - t0) / revisit_period + 0.5))
                B = np.linalg.inv(Js[k])
                est = self.posterior[tid][k][0]
                tr = truth_state(samples, ps[k].t)
                entry = by_scan.setdefault(scan, {})
                entry[tid] = (B[0, 0] + B[1, 1], B[3, 3] + B[4, 4],
                              (est[0] - tr[0]) ** 2 + (est[1] - tr[1]) ** 2,
                              (est[3] - tr[3]) ** 2 + (est[4] - tr[4]) ** 2)
        table = {}
        for scan in sorted(by_scan):
            v = np.array(list(by_scan[scan].values()))
            table[scan] = {"n": len(v),
                           "pcrb_position_m": math.sqrt(v[:, 0].mean()),
                           "pcrb_velocity_mps": math.sqrt(v[:, 1].mean()),
                           "rmse_position_m": math.sqrt(v[:, 2].mean()),
                           "rmse_velocity_mps": math.sqrt(v[:, 3].mean())}
        return table, ids


def load_folder(folder, run):
    """The reference's Estimates of a velmora-sim output folder."""
    scenario = {}
    path = os.path.join(folder, "scenario.json")
    if os.path.exists(path):
        with open(path) as f:
            scenario = json.load(f)
    noise = radar_noise(scenario, run.get("doppler"))
    plots = load_plots(os.path.join(folder, "plots.csv"))
    truth3d = load_truth_3d(os.path.join(folder, "truth.csv"))
    return Estimates(plots, truth3d, noise)
