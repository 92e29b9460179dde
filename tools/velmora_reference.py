"""A clairvoyant reference tracker and the posterior Cramer-Rao bound of straight flight.

The reference shows how close the library comes to the best a tracker can do with the same
plots. It knows what no tracker knows: which plots came from which target (each plot's truth
id), so it has no clutter and no association error, and, where the scene defines it, the
target's own law of motion. Everything else it estimates from the same measurements:

- Measurement model: the simulated radar's slant range, azimuth, elevation and, where the
  scenario measures Doppler, radial velocity (positive closing, folded into the blind speed of
  the plot's own waveform), with the scenario's noise (its `radar` block, else the simulator's
  defaults). The state is three-dimensional, x, y, z, vx, vy, vz, so that slant range,
  elevation and the vertical part of the radial velocity are modelled as the radar makes them.
- Motion, for a target flown by legs (position, speed, course, legs): the simulator's own
  kinematics. Over a straight and level stretch the prediction is constant velocity; where a
  leg turns (its turn rate, or turn_g * g over the speed), accelerates along track or climbs,
  the state is carried through the leg by the same equations the truth was integrated with
  (speed, course and the leg's climb rate; fourth-order Runge-Kutta, steps of at most 0.1 s),
  its Jacobian by finite differences. Process noise everywhere the quiet q = 0.1 m^2/s^3 of
  the bound below, so that on straight flight this is the filter the bound is the bound of
  (the truth has none: the small intensity only keeps the filter from trusting a long-past
  plot beyond the bound's model).
- Motion, for a target without such a law (a sampled trajectory, or no scenario document):
  the best of a small bank, chosen per target against the truth over its plots (the lowest
  mean of the squared horizontal position error plus the squared velocity error times the
  median plot interval): an IMM of a quiet (q = 0.1) and a manoeuvring (q = 3200
  m^2/s^3) nearly-constant-velocity model with sojourns 20 s and 8 s, and single
  nearly-constant-velocity filters of q = 0.1, 1, 10, 100 and 1000 m^2/s^3. Which one each
  target took is in the metrics (`reference.filters`).
- Start: from a target's third plot, a weighted least-squares fit of its state at that plot
  to all its plots so far (Gauss-Newton, through the same motion: a leg's turn included; the
  radial velocities enter once the positions have fixed the radial speed well enough to
  unfold them), covariance the fit's inverse information. A target with fewer than three
  plots has no estimate (nor one whose first plots cannot fix a velocity: it waits).
- Update: the extended Kalman filter's, azimuth wrapped to the shorter way, the radial
  velocity taken, among its values a blind speed apart, nearest to what the range and angle
  innovations predict (after a long gap the prediction may be off by more than half a blind
  speed, and folding around it would lock onto a false velocity). The IMM's model
  likelihoods are the full Gaussian densities of the innovations.
- Output at a search cycle: for every target present (alive and inside the instrumented
  range) with an estimate, the estimate after its latest plot that the host had sent before
  the cycle's call (the library sees the same plots), carried forward by whole antenna turns
  where plots were missed (through the known motion where there is one), to the latest time
  any plot could have had; compared with the truth at that time, as the library's rows are.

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
BATCH_PLOTS = 10  # with the law of motion, least squares over all plots up to the tenth
FIT_ITERATIONS = 20  # Gauss-Newton iterations of a least-squares fit at most
VZ_PRIOR_INFORMATION = 1e-9  # [(m/s)^-2]: a vertical-velocity prior of 30 km/s
STRAIGHT_TOLERANCE_MPS = 1e-3  # a truth whose velocity never moves further is straight
GRAVITY = 9.80665  # [m/s^2], the simulator's
RK4_STEP_S = 0.1  # longest integration step through a manoeuvring leg [s]
# Finite-difference steps of the motion's Jacobian: position [m], velocity [m/s].
JACOBIAN_STEP = np.array([1.0, 1.0, 1.0, 1e-2, 1e-2, 1e-2])

# The bank for a target without a known law of motion: (name, intensities, sojourns).
IMM_FILTER = ("IMM q=%g/%g" % (QUIET_Q, MANOEUVRE_Q), (QUIET_Q, MANOEUVRE_Q), SOJOURN_S)
BANK = [IMM_FILTER] + [("CV q=%g" % q, (q,), None) for q in (0.1, 1.0, 10.0, 100.0, 1000.0)]
KNOWN_MOTION = "known motion"

MODEL_DESCRIPTION = (
    "true association; a target flown by legs: its own kinematics (straight stretches constant "
    "velocity, turns, accelerations and climbs integrated as the simulator does), q = %g "
    "m^2/s^3; other targets: the best per target of %s; started by a least-squares fit of the "
    "first %d plots; slant range, azimuth, elevation and folded radial velocity" % (
        QUIET_Q, ", ".join(f[0] for f in BANK), START_PLOTS))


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


def cv_predict(s, t_from, t_to):
    """Constant-velocity prediction of state s from t_from to t_to, and its Jacobian."""
    F = transition(t_to - t_from)
    return F @ s, F


class Motion:
    """A target's own law of motion from its scenario entry: the simulator's legs.

    Between legs, and after the last, the target flies straight and level; within a leg its
    horizontal speed v changes at the leg's accel, its course at the leg's turn rate (or
    turn_g * g / v), and its height at the leg's climb rate, which is also its vertical
    velocity (tools/sim/radar_model.cpp integrates the truth the same way).
    """

    def __init__(self, target, clock_offset_s):
        t = clock_offset_s + float(target.get("start_time", 0.0))
        self.legs = []  # manoeuvring legs only: (begin, end, turn rate [rad/s] or None,
        #                 turn_g, accel, climb rate), host seconds
        for leg in target.get("legs", []):
            d = float(leg["duration"])
            rate = math.radians(float(leg["turn_rate"])) if "turn_rate" in leg else None
            entry = (t, t + d, rate, float(leg.get("turn_g", 0.0)), float(leg.get("accel", 0.0)),
                     float(leg.get("climb_rate", 0.0)))
            if any(entry[2:]):
                self.legs.append(entry)
            t += d

    def _straight(self, t0, t1):
        lo, hi = min(t0, t1), max(t0, t1)
        return not any(b < hi and e > lo for b, e, *_ in self.legs)

    def _leg_at(self, t):
        for leg in self.legs:
            if leg[0] <= t < leg[1]:
                return leg
        return None

    def propagate(self, S, t0, t1):
        """States S (6 x m columns) carried from t0 to t1 (either way) by the law of motion."""
        if self._straight(t0, t1):
            return transition(t1 - t0) @ S
        x, y, z = S[0].copy(), S[1].copy(), S[2].copy()
        v, psi = np.hypot(S[3], S[4]), np.arctan2(S[4], S[3])
        cuts = sorted({t0, t1} | {c for leg in self.legs for c in leg[:2]
                                  if min(t0, t1) < c < max(t0, t1)}, reverse=t1 < t0)
        for ta, tb in zip(cuts[:-1], cuts[1:]):
            leg = self._leg_at(0.5 * (ta + tb))
            if leg is None:
                x, y = x + (tb - ta) * v * np.cos(psi), y + (tb - ta) * v * np.sin(psi)
                continue
            _, _, rate, turn_g, accel, climb = leg

            def deriv(v_, psi_):
                omega = (np.full_like(v_, rate) if rate is not None else
                         np.where(v_ > 1.0, turn_g * GRAVITY / np.maximum(v_, 1.0), 0.0))
                return v_ * np.cos(psi_), v_ * np.sin(psi_), accel, omega

            n = max(1, int(math.ceil(abs(tb - ta) / RK4_STEP_S)))
            h = (tb - ta) / n
            for _ in range(n):
                k1 = deriv(v, psi)
                k2 = deriv(v + h / 2 * k1[2], psi + h / 2 * k1[3])
                k3 = deriv(v + h / 2 * k2[2], psi + h / 2 * k2[3])
                k4 = deriv(v + h * k3[2], psi + h * k3[3])
                x = x + h / 6 * (k1[0] + 2 * k2[0] + 2 * k3[0] + k4[0])
                y = y + h / 6 * (k1[1] + 2 * k2[1] + 2 * k3[1] + k4[1])
                v = v + h * accel
                psi = psi + h / 6 * (k1[3] + 2 * k2[3] + 2 * k3[3] + k4[3])
            z = z + (tb - ta) * climb
        leg = self._leg_at(t1)
        vz = np.full_like(v, leg[5] if leg is not None else 0.0)
        return np.array([x, y, z, v * np.cos(psi), v * np.sin(psi), vz])

    def predict(self, s, t0, t1):
        """State s carried from t0 to t1, and the Jacobian of that (finite differences)."""
        if self._straight(t0, t1):
            return cv_predict(s, t0, t1)
        S = np.tile(s[:, None], (1, 7)) + np.vstack([np.zeros(6), np.diag(JACOBIAN_STEP)]).T
        out = self.propagate(S, t0, t1)
        return out[:, 0], (out[:, 1:] - out[:, :1]) / JACOBIAN_STEP[None, :]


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


def switching(sojourns, dt):
    """Markov transition matrix of the models over a step dt: stay exp(-dt / sojourn)."""
    if sojourns is None:
        return np.ones((1, 1))
    stay = [math.exp(-dt / tau) for tau in sojourns]
    return np.array([[stay[0], 1 - stay[0]], [1 - stay[1], stay[1]]])


class Reference:
    """The reference filter of one target over its plots (in time order)."""

    def __init__(self, noise):
        self.doppler = bool(noise["doppler"])
        sig = [max(noise[k], SIGMA_FLOOR[k]) for k in
               ("range_noise", "azimuth_noise", "elevation_noise", "radial_velocity_noise")]
        self.R = np.diag(np.square(sig[: 4 if self.doppler else 3]))
        self.Rinv = np.linalg.inv(self.R)

    def start(self, plots, predict=cv_predict, guess=None):
        """Least-squares state at the last plot's time through `predict`, and its covariance.

        guess: a state at the last plot's time to start the iterations from (else one from
        the first and last plots' positions); it also lets the radial velocities in at once.
        """
        t_end = plots[-1].t
        if guess is None:
            pos = []
            for p in (plots[0], plots[-1]):
                r, az, el = p.z[0], p.z[1], p.z[2]
                pos.append((r * math.cos(el) * math.cos(az), r * math.cos(el) * math.sin(az),
                            r * math.sin(el)))
            pos = np.array(pos)
            span = plots[-1].t - plots[0].t
            s = np.concatenate([pos[-1], (pos[-1] - pos[0]) / span if span > 0 else np.zeros(3)])
        else:
            s = np.array(guess, float)
        info = None
        for it in range(FIT_ITERATIONS):
            use_doppler = self.doppler and (guess is not None or it >= 4)
            A = np.zeros((6, 6))
            b = np.zeros(6)
            for p in plots:
                sp, F = predict(s, t_end, p.t)
                h, H = measurement(sp, use_doppler)
                nu = innovation(p, h)
                J = H @ F
                W = self.Rinv[: len(h), : len(h)]
                A += J.T @ W @ J
                b += J.T @ W @ nu
            # Through a manoeuvring leg the law of motion sets the vertical velocity, so the
            # plots say nothing of the state's own: a vanishing prior keeps the fit regular.
            A[5, 5] += VZ_PRIOR_INFORMATION
            step = np.linalg.solve(A, b)
            s = s + step
            info = A
            if (use_doppler or not self.doppler) and np.max(np.abs(step)) < 1e-6:
                break
        return s, np.linalg.inv(info)

    def run(self, plots, motion=None, bank_filter=IMM_FILTER):
        """Combined (state, covariance) after every plot from the START_PLOTS-th on.

        motion: the target's law of motion (Motion), or None for `bank_filter`, one of BANK.
        Plots too close together to fix a velocity (a singular fit) wait for the next plot.
        """
        if motion is not None:
            predict, qs, sojourns = motion.predict, (QUIET_Q,), None
        else:
            predict, (_, qs, sojourns) = cv_predict, bank_filter
        n_models = len(qs)
        out = [None] * len(plots)
        first = START_PLOTS
        while first <= len(plots):
            try:
                s, P = self.start(plots[:first], predict)
                if np.all(np.isfinite(P)):
                    break
            except np.linalg.LinAlgError:
                pass
            first += 1
        else:
            return out
        out[first - 1] = (s, P)
        # With the law of motion known, the young track's estimate is the least-squares fit
        # of all its plots, iterated from the previous one carried forward: a recursive
        # filter linearised at a three-plot fit can stay kilometres off for tens of scans
        # when the angle noise is hundreds of metres across (its covariance then claims far
        # less than its error, and its gain never lets the later plots pull it back).
        while motion is not None and first < min(len(plots), BATCH_PLOTS):
            guess = predict(s, plots[first - 1].t, plots[first].t)[0]
            first += 1
            try:
                s, P = self.start(plots[:first], predict, guess)
            except np.linalg.LinAlgError:
                s, P = predict(s, plots[first - 2].t, plots[first - 1].t)[0], P
            out[first - 1] = (s, P)
        xs = [s.copy() for _ in qs]
        Ps = [P.copy() for _ in qs]
        rate = [1.0 / tau for tau in sojourns] if sojourns else [1.0]
        mu = np.array(rate[::-1]) / sum(rate)  # the chain's stationary law
        t = plots[first - 1].t
        for k in range(first, len(plots)):
            p = plots[k]
            dt = p.t - t
            pi = switching(sojourns, dt)
            c = pi.T @ mu
            w = (pi * mu[:, None]) / c[None, :]  # w[i, j] = p(i -> j) mu_i / c_j
            mixed = []
            for j in range(n_models):
                x0 = sum(w[i, j] * xs[i] for i in range(n_models))
                mixed.append((x0, sum(w[i, j] * (Ps[i] + np.outer(xs[i] - x0, xs[i] - x0))
                                      for i in range(n_models))))
            loglik = np.empty(n_models)
            for j, (x0, P0) in enumerate(mixed):
                x_, F = predict(x0, t, p.t)
                P_ = F @ P0 @ F.T + process_noise(qs[j], dt)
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
            t = p.t
            like = np.exp(loglik - loglik.max()) * c
            mu = like / like.sum()
            s = sum(mu[j] * xs[j] for j in range(n_models))
            P = sum(mu[j] * (Ps[j] + np.outer(xs[j] - s, xs[j] - s)) for j in range(n_models))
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

    def __init__(self, plots, truth3d, noise, motions=None):
        """motions: {truth id: Motion} of the targets whose law of motion the scene gives."""
        self.noise = noise
        self.filter = Reference(noise)
        self.plots = plots
        self.truth3d = truth3d
        self.motions = {tid: m for tid, m in (motions or {}).items() if tid in plots}
        self.posterior, self.choice = {}, {}
        for tid, ps in plots.items():
            if tid in self.motions:
                self.posterior[tid] = self.filter.run(ps, self.motions[tid])
                self.choice[tid] = KNOWN_MOTION
            else:
                self.choice[tid], self.posterior[tid] = self._best_of_bank(tid, ps)
        self.calls = {tid: [p.call for p in ps] for tid, ps in plots.items()}

    def _best_of_bank(self, tid, ps):
        """(name, posterior) of the bank's filter nearest the truth over this target's plots.

        Nearest by the mean over its plots of the squared horizontal position error plus the
        squared velocity error times the median plot interval (the position error it makes
        one scan on): a filter locked onto a wrong Doppler fold may sit close in position.
        """
        samples = self.truth3d.get(tid)
        best = None
        tau = float(np.median(np.diff([p.t for p in ps]))) if len(ps) > 1 else 0.0
        for f in BANK:
            post = self.filter.run(ps, None, f)
            if samples is None:  # no truth to choose by: the IMM
                return f[0], post
            sq = [(e[0][0] - tr[0]) ** 2 + (e[0][1] - tr[1]) ** 2
                  + tau**2 * ((e[0][3] - tr[3]) ** 2 + (e[0][4] - tr[4]) ** 2)
                  for e, tr in ((e, truth_state(samples, p.t)) for e, p in zip(post, ps))
                  if e is not None]
            score = float(np.mean(sq)) if sq else math.inf
            if best is None or score < best[0]:
                best = (score, f[0], post)
        return best[1], best[2]

    def filters(self):
        """How many targets took each filter: {name: count}."""
        out = {}
        for name in self.choice.values():
            out[name] = out.get(name, 0) + 1
        return dict(sorted(out.items()))

    def at_cycle(self, tid, call, t_latest, revisit_period):
        """(time, x, y, vx, vy) of target tid at the cycle of `call`, or None.

        The estimate after its latest plot sent before `call`, carried forward by the whole
        turns that fit before t_latest (the newest time a plot of that cycle can have), through
        the target's law of motion where the scene gives it.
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
        if dt > 0 and tid in self.motions:
            s = self.motions[tid].propagate(s[:, None], t, t + dt)[:, 0]
        elif dt > 0:
            s = transition(dt) @ s
        return (t + dt, s[0], s[1], s[3], s[4])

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


def load_motions(scenario):
    """{truth id: Motion} of a scenario document's targets flown by legs."""
    offset = (scenario or {}).get("radar", {}).get("clock_start_ms", 0) / 1000.0
    return {int(t["id"]): Motion(t, offset) for t in (scenario or {}).get("targets", [])
            if "position" in t}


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
    return Estimates(plots, truth3d, noise, load_motions(scenario))
