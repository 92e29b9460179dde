#include "initiation/chain_growth.h"

#include <cmath>
#include <limits>
#include <utility>

#include "estimation/ekf.h"
#include "estimation/gate.h"
#include "estimation/initial_estimates.h"
#include "initiation/chain_records.h"
#include "processor/conversions.h"
#include "processor/host_clock.h"

namespace velmora {

namespace {

// Extension: a plot that barely moved in range is the same stationary echo again, not a target.
constexpr double min_range_change = 5.0;  // [m]

// Seed pairing: near the radar the plausible speed window narrows, because a plot's position
// error there is a larger share of the distance it moved.
constexpr double near_range_mode0 = 1000.0;  // [m]
constexpr double near_range_other = 2000.0;  // [m]

// The noise-aware tests (InitiationSettings::noise_aware, and noise_aware_window for the seed's
// speed window). A plot's position carries the converted covariance at its range and azimuth, a
// step between two plots the sum of both: along the step that noise lengthens or shortens it,
// across it the noise turns it. At long range the cross-range part dominates (30 km x 0.02 rad =
// 600 m a plot), far beyond what a target moves in a scan.
//
// The seed's speed window is widened on both sides by this many sigmas of the step's noise along
// the step (noise_aware_window only).
constexpr double window_noise_sigmas = 3.0;
// A step no longer than this many sigmas of its noise across it has no meaningful direction, and
// the turn limit is not applied to it.
constexpr double turn_noise_sigmas = 3.0;
// A radial velocity within this many sigmas of 0 has no meaningful sign.
constexpr double sign_noise_sigmas = 3.0;

// Whether a step (dx, dy) of this noise is long enough for a direction. Non-finite values count as
// directed, so the exact turn test refuses them as it always did.
bool step_has_direction(const PositionNoise& noise, double dx, double dy) {
  const double k2 = turn_noise_sigmas * turn_noise_sigmas;
  return !(dx * dx + dy * dy <= k2 * variance_across(noise, dx, dy));
}

using PrincipalVariances = ChainGrowth::PrincipalVariances;

PrincipalVariances principal_variances_at(double x, double y, const MeasurementNoise& noise) {
  PrincipalVariances v;
  converted_principal_variances(x, y, noise, v.low, v.high);
  return v;
}

// step_has_direction for the step from a at (ax, ay) to b at (bx, by), settled without either
// position's noise where their principal variances decide it: the variance across the step lies
// between the sums of both positions' smaller and larger ones. 1: directed, 0: not, -1: open
// (form the noises). The slack, far above the rounding of either form, leaves the exact test every
// case near the edge, so the answer is always the exact test's.
int direction_from_bounds(double ax,
                          double ay,
                          const PrincipalVariances& a,
                          double bx,
                          double by,
                          const PrincipalVariances& b,
                          const MeasurementNoise& noise) {
  const double slack = 1e-9 * (ax * ax + ay * ay + bx * bx + by * by + noise.range_variance);
  const double k2 = turn_noise_sigmas * turn_noise_sigmas;
  const double dx = bx - ax, dy = by - ay;
  const double d2 = dx * dx + dy * dy;
  if (d2 > k2 * (a.high + b.high + slack)) return 1;
  if (d2 <= k2 * (a.low + b.low - slack)) return 0;
  return -1;
}

// The radial-velocity sign test of pairing and extension: whether the radial velocities a of the
// chain's last plot and b of the new plot refuse the pair. A sign change (or zero) means the
// target would have crossed the tangent between two scans. Noise-aware, the test is made only
// where both radial velocities are unambiguous: the blind speeds va and vb at least twice the
// fastest target initiation starts, so that every radial velocity it can have folds onto itself
// (a folded value's sign says nothing about the target's); and a radial velocity within the noise
// of 0 may have either sign. A NaN is refused wherever the test is made.
struct SignTest {
  bool noise_aware = false;
  double fastest = 0;    // [m/s], init_speed_max
  double zero_band = 0;  // [m/s], sign_noise_sigmas radial-velocity sigmas

  bool refuses(double a, double b, double va, double vb) const {
    if (noise_aware) {
      if (!(va >= 2 * fastest && vb >= 2 * fastest)) return false;
      if (std::fabs(a) <= zero_band || std::fabs(b) <= zero_band) return false;
    }
    return !(a * b > 0);
  }
};

SignTest sign_test_of(const RadarPara& params, const InitiationSettings& settings) {
  SignTest t;
  t.noise_aware = settings.noise_aware;
  t.fastest = static_cast<double>(params.init_speed_max);
  t.zero_band = sign_noise_sigmas * std::sqrt(settings.measurement.noise.radial_velocity_variance);
  return t;
}

// A (chain, plot) pair that passed the gates; indices from 0.
struct PendingLink {
  int chain;
  int plot;
  double g;
};

// The chains a stage grows, made in an earlier run: seeds for pairing, chains of two or more
// records for extension.
// With the noise-aware tests, each tip also gets what they read of it.
QVector<ChainGrowth::Tip> growth_tips(const QVector<CandidateChain>& chains,
                                      bool seeds,
                                      const InitiationSettings& settings) {
  QVector<ChainGrowth::Tip> tips;
  tips.reserve(chains.size());
  const MeasurementNoise& noise = settings.measurement.noise;
  for (int c = 0; c < chains.size(); ++c) {
    const CandidateChain& chain = chains.at(c);
    const int n = chain.size();
    if (seeds ? n != 1 : n < 2) continue;
    const ChainRecord& L = chain.at(n - 1);
    if (L.age < 2) continue;
    const ChainRecord& K = seeds ? L : chain.at(n - 2);
    ChainGrowth::Tip tip{c,
                         &L,
                         L.state[CV_X],
                         L.state[CV_Y],
                         K.state[CV_X],
                         K.state[CV_Y],
                         L.range,
                         L.radial_velocity,
                         L.time_ms,
                         nullptr,
                         {},
                         false,
                         0.0,
                         {0.0, 0.0}};
    if (settings.noise_aware) {
      // A seed's noise widens its speed window. A chain's decides whether its last step has a
      // direction, and where it has, whether the step to a plot has one for the turn limit.
      if (seeds) {
        if (settings.noise_aware_window) tip.noise = position_noise(tip.x, tip.y, noise);
      } else {
        tip.principal = principal_variances_at(tip.x, tip.y, noise);
        const int settled =
            direction_from_bounds(tip.kx, tip.ky, principal_variances_at(tip.kx, tip.ky, noise),
                                  tip.x, tip.y, tip.principal, noise);
        if (settled < 0) {
          tip.noise = position_noise(tip.x, tip.y, noise);
          tip.last_step_directed =
              step_has_direction(step_noise(position_noise(tip.kx, tip.ky, noise), tip.noise),
                                 tip.x - tip.kx, tip.y - tip.ky);
        } else {
          tip.last_step_directed = settled == 1;
          if (tip.last_step_directed) tip.noise = position_noise(tip.x, tip.y, noise);
        }
      }
      tip.blind_speed = blind_speed(static_cast<double>(L.prt), static_cast<double>(L.freq_code));
    }
    tips.append(tip);
  }
  return tips;
}

// Whether the track direction turns by less than the limit at B, from A->B to B->P. The angle
// is acos(u.v / (|v| |u|)); a zero-length step, or a cosine ratio pushed beyond +-1 by rounding,
// gives NaN and fails. The limit's shortcut cosines decide the turns far from it without an acos
// (turn_limit_of); near the limit the exact angle decides.
bool turn_within_limit(
    double ax, double ay, double bx, double by, double px, double py, const TurnLimit& limit) {
  const double ux = bx - ax, uy = by - ay;  // u: last step of the chain
  const double vx = px - bx, vy = py - by;  // v: step to the plot
  const double dot = ux * vx + uy * vy;
  const double norm_v = std::sqrt(vx * vx + vy * vy);
  const double norm_u = std::sqrt(ux * ux + uy * uy);
  const double ratio = dot / (norm_v * norm_u);
  if (!(ratio <= 1.0)) return false;  // NaN, or beyond 1
  if (ratio < limit.surely_beyond) return false;
  if (ratio > limit.surely_within) return true;
  const double theta = std::acos(ratio) / pi * 180.0;
  return theta < limit.limit_deg;
}

double plot_blind_speed(const PlotRecord& plot) {
  return blind_speed(static_cast<double>(plot.prt), static_cast<double>(plot.freq_code));
}

}  // namespace

void ChainGrowth::noise_of_plots(const QVector<PlotRecord>& plots,
                                 const InitiationSettings& settings) {
  if (!settings.noise_aware) return;
  plot_noise_.resize(static_cast<std::size_t>(plots.size()));
  for (int p = 0; p < plots.size(); ++p) {
    double x, y;
    plot_position(plots.at(p), settings.measurement, x, y);
    plot_noise_[static_cast<std::size_t>(p)] = position_noise(x, y, settings.measurement.noise);
  }
}

void ChainGrowth::file(const QVector<PlotRecord>& plots,
                       const InitiationSettings& settings,
                       CandidateGathering form) {
  if (form == CandidateGathering::fast) pairs_.file(plots, settings.measurement);
}

template <typename Reach, typename Passes>
void ChainGrowth::grow(QVector<PlotRecord>& plots,
                       QVector<CandidateChain>& chains,
                       const QVector<Tip>& tips,
                       const InitiationSettings& settings,
                       bool fast,
                       std::size_t max_pairs,
                       Reach reach,
                       Passes passes) {
  if (tips.isEmpty() || plots.isEmpty()) return;
  const int chain_count = chains.size();

  // Phase 1: every plot against every tip, in that order. A chain's first passing plot
  // lengthens it in place of the source; every further one forks it, while the bound allows.
  QVector<PendingLink> pending;
  QVector<char> lengthened(chain_count, 0);
  ChainBound bound(settings.chain_bound, chain_count);
  PlotRecord* const plot_data = plots.data();  // detached once, before plots are marked
  const auto test = [&](int p, const Tip& tip, double px, double py, bool filed) {
    const bool fork = lengthened.at(tip.chain) != 0;
    if (fork && !bound.allows_another()) return;
    double g = 0;
    if (!passes(p, plot_data[p], tip, px, py, filed, g)) return;
    if (fork) bound.add();

    pending.append({tip.chain, p, g});
    lengthened[tip.chain] = 1;
    plot_data[p].used = 1;
  };
  if (fast && pairs_.gather(plots.size(), tips, settings.clock_period_ms, max_pairs, reach)) {
    pairs_.for_each_pair(plots.size(), [&](int p, int t) {
      double px, py;
      const bool filed = pairs_.position(p, px, py);
      test(p, tips.at(t), px, py, filed);
    });
  } else {
    for (int p = 0; p < plots.size(); ++p) {
      double px, py;
      plot_position(plot_data[p], settings.measurement, px, py);
      for (const Tip& tip : tips) test(p, tip, px, py, false);
    }
  }
  if (pending.isEmpty()) return;
  for (int c = 0; c < chain_count; ++c) {
    if (lengthened.at(c)) chains[c].last().status = status_lengthened;
  }

  // Phase 2: one new chain per passing pair, after all existing chains, so the chain indices
  // of the pending list stay valid.
  chains.reserve(chains.size() + pending.size());
  for (const PendingLink& link : pending) {
    const CandidateChain& source = chains.at(link.chain);
    CandidateChain chain =
        forked_chain(source, record_after(source.last(), plots.at(link.plot), link.g, settings));
    chains.append(std::move(chain));
  }

  // Phase 3: the sources have been replaced by their forks.
  remove_chains_if(
      chains, [](const CandidateChain& chain) { return chain.last().status == status_lengthened; });
}

void ChainGrowth::extend(QVector<PlotRecord>& plots,
                         QVector<CandidateChain>& chains,
                         const RadarPara& params,
                         const InitiationSettings& settings,
                         CandidateGathering form,
                         std::size_t max_pairs) {
  const bool doppler = settings.measurement.radial_velocity;
  const bool ground = settings.measurement.ground_range;
  const bool fast = form == CandidateGathering::fast;
  const MeasurementNoise& noise = settings.measurement.noise;
  const SignTest sign = sign_test_of(params, settings);

  QVector<Tip> tips = growth_tips(chains, false, settings);
  if (fast) {
    reaches_.resize(static_cast<std::size_t>(tips.size()));
    for (int t = 0; t < tips.size(); ++t) {
      Tip& tip = tips[t];
      ChainGateReach& reach = reaches_[static_cast<std::size_t>(t)];
      reach = chain_gate_reach(cv_state_map(tip.last->state),
                               cv_covariance_map(tip.last->covariance), noise, settings.gate_limit);
      tip.reach = &reach;
    }
  }
  // The cheap tests first; the gate statistic only for pairs that passed them.
  // What the noise-aware tests read of each plot, formed once a run rather than once a pair.
  if (settings.noise_aware) {
    noise_of_plots(plots, settings);
    plot_principal_.resize(static_cast<std::size_t>(plots.size()));
    plot_blind_speed_.resize(static_cast<std::size_t>(plots.size()));
    for (int p = 0; p < plots.size(); ++p) {
      double x, y;
      plot_position(plots.at(p), settings.measurement, x, y);
      plot_principal_[static_cast<std::size_t>(p)] = principal_variances_at(x, y, noise);
      plot_blind_speed_[static_cast<std::size_t>(p)] = plot_blind_speed(plots.at(p));
    }
  }
  const auto passes = [&](int p, const PlotRecord& plot, const Tip& tip, double px, double py,
                          bool filed, double& g) {
    if (std::fabs(plot.range - tip.range) < min_range_change) return false;
    // A radar without Doppler has no sign to compare.
    if (doppler &&
        sign.refuses(tip.radial_velocity, plot.radial_velocity, tip.blind_speed,
                     settings.noise_aware ? plot_blind_speed_[static_cast<std::size_t>(p)] : 0.0)) {
      return false;
    }
    // Noise-aware, a step shorter than its noise has no direction to turn from or to.
    const auto step_directed = [&] {
      const int settled = direction_from_bounds(
          tip.x, tip.y, tip.principal, px, py, plot_principal_[static_cast<std::size_t>(p)], noise);
      if (settled >= 0) return settled == 1;
      return step_has_direction(step_noise(tip.noise, plot_noise_[static_cast<std::size_t>(p)]),
                                px - tip.x, py - tip.y);
    };
    const bool turn_tested = !settings.noise_aware || (tip.last_step_directed && step_directed());
    if (turn_tested &&
        !turn_within_limit(tip.kx, tip.ky, tip.x, tip.y, px, py, settings.turn_limit)) {
      return false;
    }
    const double dt = elapsed_seconds(plot.time_ms, tip.time_ms, settings.clock_period_ms);
    const ChainRecord& L = *tip.last;
    // The covariance bound for this pair's own step and direction, far tighter than the reach.
    if (fast && filed && tip.reach->bounded() &&
        beyond_initiation_gate(px, py, cv_state_map(L.state), cv_covariance_map(L.covariance), dt,
                               noise, settings.gate_limit)) {
      return false;
    }
    const CvPrediction predicted =
        cv_predict(cv_state_map(L.state), cv_covariance_map(L.covariance), dt);
    const double prt = static_cast<double>(plot.prt);
    const double freq_code = static_cast<double>(plot.freq_code);
    g = doppler ? initiation_gate_statistic<3>(plot_measurement<3>(plot, ground), predicted, prt,
                                               freq_code, noise,
                                               radial_velocity_projection(plot, ground))
                : initiation_gate_statistic<2>(plot_measurement<2>(plot, ground), predicted, prt,
                                               freq_code, noise);
    // g * g <= limit * limit: 64 for the default 8.
    return g * g <= settings.gate_limit_squared;
  };
  grow(
      plots, chains, tips, settings, fast, max_pairs,
      [](const Tip& tip, double T) { return tip.reach->reach_m(T); }, passes);
}

void ChainGrowth::pair(QVector<PlotRecord>& plots,
                       QVector<CandidateChain>& chains,
                       const RadarPara& params,
                       const InitiationSettings& settings,
                       CandidateGathering form,
                       std::size_t max_pairs) {
  const bool doppler = settings.measurement.radial_velocity;
  const double vmax = static_cast<double>(params.init_speed_max);  // [m/s]
  const double vmin = static_cast<double>(params.init_speed_min);  // [m/s]
  const bool mode0 = params.work_mode == 0;
  const double near_range = mode0 ? near_range_mode0 : near_range_other;
  const SignTest sign = sign_test_of(params, settings);
  const MeasurementNoise& noise = settings.measurement.noise;

  // A seed S pairs with a plot whose distance from it matches a speed inside the window and
  // whose radial velocity has the same sign. Only the widened window reads the plots' noise.
  if (settings.noise_aware_window) noise_of_plots(plots, settings);
  const auto passes = [&](int p, const PlotRecord& plot, const Tip& S, double x, double y, bool,
                          double& g) {
    g = 0.0;
    if (doppler && sign.refuses(S.radial_velocity, plot.radial_velocity, S.blind_speed,
                                settings.noise_aware ? plot_blind_speed(plot) : 0.0)) {
      return false;
    }
    const double dx = x - S.x, dy = y - S.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double dt = elapsed_seconds(plot.time_ms, S.time_ms, settings.clock_period_ms);
    double low, high;  // [m]
    if (!(plot.range < near_range)) {
      low = vmin * dt;
      high = vmax * dt;
    } else if (mode0) {
      low = vmin * dt * 0.5;
      high = vmax * dt * 0.5;
    } else {
      low = vmin * dt * 0.5;
      high = (vmax * dt) / 3.0;
    }
    if (low <= d && d <= high) return true;
    if (!settings.noise_aware_window) return false;
    const double widening =
        window_noise_sigmas *
        std::sqrt(
            variance_along(step_noise(S.noise, plot_noise_[static_cast<std::size_t>(p)]), dx, dy));
    return low - widening <= d && d <= high + widening;
  };
  // Every window's upper end, vmax dt, vmax dt / 2 or vmax dt / 3, is at most |vmax| |dt|.
  const double speed = std::fabs(vmax);
  const auto reach = [speed](const Tip&, double T) {
    const double r = speed * T;
    return r * (1 + 1e-9) + 1;  // slack for the rounding of the window's own products
  };
  const bool fast = form == CandidateGathering::fast;
  const QVector<Tip> tips = growth_tips(chains, true, settings);
  if (!settings.noise_aware_window) {
    grow(plots, chains, tips, settings, fast, max_pairs, reach, passes);
    return;
  }
  // Widened, the window reaches k sigma further, sigma^2 <= tr R_S + tr R_P (the step's noise in
  // any direction is at most the sum of both positions' traces); tr R = c r^2 + sigma_r^2 at range
  // r, and a plot d from S lies at most r_S + d from the radar. With V = |vmax| T and
  // A = tr R_S + sigma_r^2, a passing plot beyond V has (d - V)^2 <= k^2 (A + c (r_S + d)^2): d
  // lies below the larger root of that quadratic, wherever k^2 c < 1 (an azimuth sigma below
  // 0.33 rad at k = 3).
  const double k2 = window_noise_sigmas * window_noise_sigmas;
  const double k2c = k2 * converted_trace_per_range_squared(noise);
  const auto widened_reach = [speed, k2, k2c, &noise](const Tip& S, double T) {
    constexpr double none = std::numeric_limits<double>::infinity();
    const double V = speed * T;
    const double A = S.noise.xx + S.noise.yy + noise.range_variance;
    const double r_S = std::sqrt(S.x * S.x + S.y * S.y);
    const double a = 1 - k2c;
    const double B = V + k2c * r_S;
    const double C = V * V - k2 * A - k2c * r_S * r_S;
    const double r = (B + std::sqrt(B * B - a * C)) / a;
    if (!(a > 0 && r < none)) return none;
    return r * (1 + 1e-9) + 1;  // slack for the rounding of the window's and the bound's arithmetic
  };
  grow(plots, chains, tips, settings, fast, max_pairs, widened_reach, passes);
}

}  // namespace velmora
