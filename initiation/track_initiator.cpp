#include "initiation/track_initiator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "estimation/ekf.h"
#include "estimation/gate.h"
#include "estimation/gate_reach.h"
#include "estimation/initial_estimates.h"
#include "plots/plot_grid.h"
#include "processor/conversions.h"
#include "processor/exclusion_zones.h"
#include "processor/host_clock.h"

namespace velmora {

namespace {

// Extension gates.
constexpr double min_range_change = 5.0;  // [m]: a plot that barely moved in range is the
                                          // same stationary echo again, not a target

// Seed pairing: near the radar the plausible speed window narrows, because a plot's position
// error there is a larger share of the distance it moved.
constexpr double near_range_mode0 = 1000.0;  // [m]
constexpr double near_range_other = 2000.0;  // [m]

// Chains this long are dropped after confirmation. A new track's row holds one element per plot
// of its chain, and a chain grows by at most one plot per run before this pruning, so no chain
// that reaches confirmation is longer than a row: the bound and the row are one number.
constexpr int max_chain_length = VelmoraLimits::row_elements;
constexpr int max_age = 2;  // a chain bridges at most one cycle without a plot
constexpr int max_tracks = VelmoraLimits::max_tracks;
constexpr int max_track_id = VelmoraLimits::max_tracks;  // ids run from 1 to max_tracks
constexpr int min_confirm_count = 3;  // three plots make the position, velocity and acceleration

constexpr std::int32_t status_normal = 0;
constexpr std::int32_t status_lengthened = 1;
constexpr std::int32_t status_duplicate = 2;

constexpr double initial_model_probability = 0.3333;

// A record made from a plot: the plot's fields, age 1, status 0, no estimate yet.
CandidateTrack record_from_plot(const PlotRecord& plot) {
  CandidateTrack r;
  r.range = plot.range;
  r.azimuth = plot.azimuth;
  r.radial_velocity = plot.radial_velocity;
  r.height = plot.height;
  r.attribute1 = plot.attribute1;
  r.attribute2 = plot.attribute2;
  r.amplitude = plot.amplitude;
  r.time_ms = plot.time_ms;
  r.age = 1;
  r.status = status_normal;
  r.attribute3 = plot.attribute3;
  std::memcpy(r.passthrough, plot.passthrough, sizeof r.passthrough);
  return r;
}

// A record's position, formed from its plot's fields as plot_position forms the plot's.
void record_xy(const CandidateTrack& r, const InitiationSettings& settings, double& x, double& y) {
  xy_from_polar(measured_range(r.range, r.height, settings.measurement.ground_range), r.azimuth, x,
                y);
}

void plot_xy(const PlotRecord& plot, const InitiationSettings& settings, double& x, double& y) {
  plot_position(plot, settings.measurement, x, y);
}

// A record that follows `previous`, with the two-point estimate from previous's plot to this one.
CandidateTrack record_after(const CandidateTrack& previous,
                            const PlotRecord& plot,
                            double gate_distance,
                            const InitiationSettings& settings) {
  CandidateTrack r = record_from_plot(plot);
  double x1, y1, x2, y2;
  record_xy(previous, settings, x1, y1);
  plot_xy(plot, settings, x2, y2);
  cv_state_vector state;
  cv_state_covariance covariance;
  two_point_init(x1, y1, x2, y2,
                 elapsed_seconds(plot.time_ms, previous.time_ms, settings.clock_period_ms), state,
                 covariance, settings.measurement.noise);
  cv_state_map(r.state) = state;
  cv_covariance_map(r.covariance) = covariance;
  r.gate_distance = gate_distance;
  return r;
}

// The source chain with every status cleared, one record longer.
CandidateChain forked_chain(const CandidateChain& source, const CandidateTrack& next) {
  CandidateChain chain(source);
  chain.reserve(source.size() + 1);  // the one copy of the records, with room for the next
  CandidateTrack* const records = chain.data();
  for (int k = 0; k < chain.size(); ++k) records[k].status = status_normal;
  chain.append(next);
  return chain;
}

// What extension reads of a chain's last two records.
struct ChainTip {
  int chain;  // index in candidateChains
  double range, radial_velocity;
  double kx, ky;  // position of the record before the last [m]
  double x, y;    // position of the last record [m]
  std::int32_t time_ms;
  const CandidateTrack* last;
  GateReach reach;  // of the last record's estimate (fast form only)
};

// What pairing reads of a seed.
struct SeedTip {
  int chain;    // index in candidateChains
  double x, y;  // [m]
  double radial_velocity;
  std::int32_t time_ms;
};

// A (chain, plot) pair that passed the gates; indices from 0.
struct PendingLink {
  int chain;
  int plot;
  double g;
};

// The candidate-chain bound of the settings (max_chains). Growing a chain by its first passing plot
// replaces it and leaves the count as it is; every further fork and every new seed adds one, and is
// made only while fewer than `bound` chains would exist. Without a bound (0) every fork and seed is
// made. With one, a dense patch of clutter can no longer multiply the chains from cycle to cycle,
// and the chains closest to confirmation (lengthened first) keep priority over new pairs and
// seeds.
class ChainBound {
 public:
  ChainBound(int bound, int chains) : bound_(bound), chains_(chains) {}
  bool allows_another() const { return bound_ <= 0 || chains_ < bound_; }
  void add() { ++chains_; }

 private:
  int bound_;
  int chains_;
};

// Removes, in order, the chains the predicate selects.
template <typename Predicate>
void remove_chains_if(QVector<CandidateChain>& chains, Predicate selected) {
  chains.erase(std::remove_if(chains.begin(), chains.end(), selected), chains.end());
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

// One element of a new track's row from chain record R.
void write_chain_element(Track& e, const CandidateTrack& R, std::int32_t id, int point_count) {
  const double vx = R.state[CV_VX], vy = R.state[CV_VY];
  const double azimuth_deg = R.azimuth / pi * 180.0;
  const double elevation_deg = std::asin(R.height / R.range) / pi * 180.0;
  double course = std::atan2(vy, vx);
  if (course < 0) course += two_pi;
  e.x = to_single(R.state[CV_X]);
  e.vx = to_single(vx);
  e.y = to_single(R.state[CV_Y]);
  e.vy = to_single(vy);
  e.height = to_single(R.height);
  e.range = to_single(R.range);
  e.azimuth = to_single(azimuth_deg);
  e.elevation = to_single(elevation_deg);
  e.speed = to_single(std::sqrt(vx * vx + vy * vy));
  e.course = to_single(course / pi * 180.0);
  e.amplitude = to_single(R.amplitude);
  e.track_id = id;
  e.point_count = point_count;
  e.updated = 1;
  e.beam_tracked = 0;
  e.beam_cycle_row = 0;
  e.meas_range = to_single(R.range);
  e.meas_azimuth_deg = to_single(azimuth_deg);
  e.meas_elevation_deg = to_single(elevation_deg);
  e.meas_radial_velocity = to_single(R.radial_velocity);
  e.time_s = to_single(R.time_ms / 1000.0);
  e.attribute1 = to_single(R.attribute1);
  e.attribute2 = to_single(R.attribute2);
  e.attribute3 = R.attribute3;
  std::memcpy(e.passthrough, R.passthrough, sizeof e.passthrough);
}

// The same plot in both chains, judged on the first three records.
bool share_an_early_plot(const CandidateChain& a, const CandidateChain& b) {
  for (int k = 0; k < min_confirm_count; ++k) {
    if (a.at(k).time_ms == b.at(k).time_ms && a.at(k).range == b.at(k).range) return true;
  }
  return false;
}

}  // namespace

int TrackInitiator::run(QVector<PlotRecord>& searchPlots,
                        QVector<TrackRecord>& tracks,
                        QVector<CandidateChain>& candidateChains,
                        TrackRows rows,
                        int* trackCount,
                        RadarPara params,
                        const InitiationSettings& settings) {
  // 1.-2. Work on the plots, taken over from searchPlots without a copy (the work list is empty
  // between calls); every chain is one cycle older.
  if (workPlots.isEmpty()) {
    workPlots.swap(searchPlots);
  } else {
    workPlots += searchPlots;
  }
  for (CandidateChain& chain : candidateChains) {
    for (CandidateTrack& r : chain) ++r.age;
  }

  if (!workPlots.isEmpty()) {
    // 3.-5. Grow the chains; a plot may serve an extension and a pairing alike. Both look the
    // plots up in one filing.
    file_plots(workPlots, settings);
    extend_filed_chains(workPlots, candidateChains, params, settings);
    pair_filed_seeds(workPlots, candidateChains, params, settings);

    // 6.-7. Every plot that lengthened nothing starts a seed, while the bound leaves room.
    ChainBound bound(settings.max_chains, candidateChains.size());
    for (const PlotRecord& plot : workPlots) {
      if (plot.used == 1) continue;
      if (!bound.allows_another()) break;
      bound.add();
      CandidateTrack seed = record_from_plot(plot);
      double x, y;
      plot_xy(plot, settings, x, y);
      seed.state[CV_X] = x;
      seed.state[CV_Y] = y;
      candidateChains.append(CandidateChain{seed});
    }

    // 8.
    workPlots.clear();
    searchPlots.clear();
    confirm_chains(tracks, candidateChains, rows, trackCount, params, settings);
  }

  // 9.
  prune_chains(candidateChains);
  return 0;
}

void TrackInitiator::extend_chains(QVector<PlotRecord>& plots,
                                   QVector<CandidateChain>& candidateChains,
                                   RadarPara params,
                                   const InitiationSettings& settings) {
  file_plots(plots, settings);
  extend_filed_chains(plots, candidateChains, params, settings);
}

void TrackInitiator::pair_seeds(QVector<PlotRecord>& plots,
                                QVector<CandidateChain>& candidateChains,
                                RadarPara params,
                                const InitiationSettings& settings) {
  file_plots(plots, settings);
  pair_filed_seeds(plots, candidateChains, params, settings);
}

void TrackInitiator::file_plots(const QVector<PlotRecord>& plots,
                                const InitiationSettings& settings) {
  if (gathering != CandidateGathering::fast || plots.isEmpty()) return;
  grid_.build(plots, settings.measurement);
  first_plot_ms_ = last_plot_ms_ = plots.at(0).time_ms;
  for (const PlotRecord& plot : plots) {
    first_plot_ms_ = std::min(first_plot_ms_, plot.time_ms);
    last_plot_ms_ = std::max(last_plot_ms_, plot.time_ms);
  }
}

void TrackInitiator::extend_filed_chains(QVector<PlotRecord>& plots,
                                         QVector<CandidateChain>& candidateChains,
                                         RadarPara params,
                                         const InitiationSettings& settings) {
  (void)params;
  const int chain_count = candidateChains.size();
  const bool doppler = settings.measurement.radial_velocity;
  const bool ground = settings.measurement.ground_range;
  const bool fast = gathering == CandidateGathering::fast;
  const MeasurementNoise& noise = settings.measurement.noise;
  // g * g <= limit * limit: 64 for the default 8.
  const double gate_limit_squared = settings.gate_limit_squared;

  // What the gating reads of each chain of two or more records made in an earlier run: its
  // last record L and the position of the record K before it, gathered side by side so the
  // plot loop stays in cache. candidateChains is not written before phase 2, so the record
  // pointers hold.
  QVector<ChainTip> tips;
  tips.reserve(chain_count);
  for (int c = 0; c < chain_count; ++c) {
    const CandidateChain& chain = candidateChains.at(c);
    const int n = chain.size();
    if (n < 2) continue;
    const CandidateTrack& L = chain.at(n - 1);
    if (L.age < 2) continue;
    const CandidateTrack& K = chain.at(n - 2);
    ChainTip tip{c,
                 L.range,
                 L.radial_velocity,
                 K.state[CV_X],
                 K.state[CV_Y],
                 L.state[CV_X],
                 L.state[CV_Y],
                 L.time_ms,
                 &L,
                 GateReach()};
    if (fast) {
      tip.reach = GateReach::of_chain(cv_state_map(L.state), cv_covariance_map(L.covariance), noise,
                                      settings.gate_limit);
    }
    tips.append(tip);
  }
  if (tips.isEmpty() || plots.isEmpty()) return;

  // Phase 1: gate every plot against every such chain, in that order. The cheap tests come
  // first; the gate statistic is computed only for pairs that passed them.
  QVector<PendingLink> pending;
  QVector<char> lengthened(chain_count, 0);
  ChainBound bound(settings.max_chains, chain_count);
  PlotRecord* const plot_data = plots.data();  // detached once, before plots are marked
  // One pair, plot p at (px, py); filed: a plot the grid holds by its position, for which the
  // fast form may use the covariance bound before the statistic.
  const auto test = [&](int p, const ChainTip& tip, double px, double py, bool filed) {
    const PlotRecord& plot = plot_data[p];
    const bool fork = lengthened.at(tip.chain) != 0;
    if (fork && !bound.allows_another()) return;
    if (std::fabs(plot.range - tip.range) < min_range_change) return;
    // A sign change (or zero) of the radial velocity means the target would have crossed
    // the tangent between two scans. A radar without Doppler has no sign to compare.
    if (doppler && !(tip.radial_velocity * plot.radial_velocity > 0)) return;
    if (!turn_within_limit(tip.kx, tip.ky, tip.x, tip.y, px, py, settings.turn_limit)) {
      return;
    }
    const double dt = elapsed_seconds(plot.time_ms, tip.time_ms, settings.clock_period_ms);
    const CandidateTrack& L = *tip.last;
    const cv_state_vector x = cv_state_map(L.state);
    const cv_state_covariance P = cv_covariance_map(L.covariance);
    // The covariance bound for this pair's own step and direction, far tighter than the reach.
    if (fast && filed && tip.reach.bounded() &&
        beyond_initiation_gate(px, py, x, P, dt, noise, settings.gate_limit)) {
      return;
    }
    const double prt = static_cast<double>(plot.prt);
    const double freq_code = static_cast<double>(plot.freq_code);
    const double g = doppler ? initiation_gate_statistic<3>(
                                   plot_measurement<3>(plot, ground), x, P, dt, prt, freq_code,
                                   noise, radial_velocity_projection(plot, ground))
                             : initiation_gate_statistic<2>(plot_measurement<2>(plot, ground), x, P,
                                                            dt, prt, freq_code, noise);
    if (!(g * g <= gate_limit_squared)) return;
    if (fork) bound.add();

    pending.append({tip.chain, p, g});
    lengthened[tip.chain] = 1;
    plot_data[p].used = 1;
  };
  if (fast && gather_pairs(plots, tips, settings,
                           [](const ChainTip& tip, double T) { return tip.reach.reach_m(T); })) {
    for_each_pair(plots.size(), [&](int p, int t) {
      double px, py;
      const bool filed = grid_.position(p, px, py);
      test(p, tips.at(t), px, py, filed);
    });
  } else {
    for (int p = 0; p < plots.size(); ++p) {
      double px, py;
      plot_xy(plot_data[p], settings, px, py);
      for (const ChainTip& tip : tips) test(p, tip, px, py, false);
    }
  }
  if (pending.isEmpty()) return;
  for (int c = 0; c < chain_count; ++c) {
    if (lengthened.at(c)) candidateChains[c].last().status = status_lengthened;
  }

  // Phase 2: one new chain per passing pair, after all existing chains, so the chain indices
  // of the pending list stay valid.
  candidateChains.reserve(candidateChains.size() + pending.size());
  for (const PendingLink& link : pending) {
    const CandidateChain& source = candidateChains.at(link.chain);
    CandidateChain chain =
        forked_chain(source, record_after(source.last(), plots.at(link.plot), link.g, settings));
    candidateChains.append(std::move(chain));
  }

  // Phase 3: the sources have been replaced by their forks.
  remove_chains_if(candidateChains, [](const CandidateChain& chain) {
    return chain.size() >= 2 && chain.last().status == status_lengthened;
  });
}

void TrackInitiator::pair_filed_seeds(QVector<PlotRecord>& plots,
                                      QVector<CandidateChain>& candidateChains,
                                      RadarPara params,
                                      const InitiationSettings& settings) {
  const int chain_count = candidateChains.size();
  const bool doppler = settings.measurement.radial_velocity;
  const double vmax = static_cast<double>(params.init_speed_max);  // [m/s]
  const double vmin = static_cast<double>(params.init_speed_min);  // [m/s]
  const bool mode0 = params.work_mode == 0;
  const double near_range = mode0 ? near_range_mode0 : near_range_other;

  // The seeds made in an earlier run, side by side.
  QVector<SeedTip> seeds;
  seeds.reserve(chain_count);
  for (int c = 0; c < chain_count; ++c) {
    const CandidateChain& chain = candidateChains.at(c);
    if (chain.size() != 1) continue;
    const CandidateTrack& S = chain.at(0);
    if (S.age < 2) continue;
    seeds.append({c, S.state[CV_X], S.state[CV_Y], S.radial_velocity, S.time_ms});
  }
  if (seeds.isEmpty() || plots.isEmpty()) return;

  // Phase 1: a seed S pairs with a plot whose distance from it matches a speed inside the
  // window and whose radial velocity has the same sign; plot by plot, seed by seed.
  QVector<PendingLink> pending;
  QVector<char> paired(chain_count, 0);
  ChainBound bound(settings.max_chains, chain_count);
  PlotRecord* const plot_data = plots.data();  // detached once, before plots are marked
  const auto test = [&](int p, const SeedTip& S, double x, double y) {
    const PlotRecord& plot = plot_data[p];
    const bool fork = paired.at(S.chain) != 0;
    if (fork && !bound.allows_another()) return;
    if (doppler && !(S.radial_velocity * plot.radial_velocity > 0)) return;
    const double dx = x - S.x, dy = y - S.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double dt = elapsed_seconds(plot.time_ms, S.time_ms, settings.clock_period_ms);
    bool inside;
    if (!(plot.range < near_range)) {
      inside = vmin * dt <= d && d <= vmax * dt;
    } else if (mode0) {
      inside = vmin * dt * 0.5 <= d && d <= vmax * dt * 0.5;
    } else {
      inside = vmin * dt * 0.5 <= d && d <= (vmax * dt) / 3.0;
    }
    if (!inside) return;
    if (fork) bound.add();

    pending.append({S.chain, p, 0.0});
    paired[S.chain] = 1;
    plot_data[p].used = 1;
  };
  // Every window's upper end, vmax dt, vmax dt / 2 or vmax dt / 3, is at most |vmax| |dt|.
  const double speed = std::fabs(vmax);
  const auto reach = [speed](const SeedTip&, double T) {
    const double r = speed * T;
    return r * (1 + 1e-9) + 1;  // slack for the rounding of the window's own products
  };
  if (gathering == CandidateGathering::fast && gather_pairs(plots, seeds, settings, reach)) {
    for_each_pair(plots.size(), [&](int p, int t) {
      double x, y;
      grid_.position(p, x, y);
      test(p, seeds.at(t), x, y);
    });
  } else {
    for (int p = 0; p < plots.size(); ++p) {
      double x, y;
      plot_xy(plot_data[p], settings, x, y);
      for (const SeedTip& S : seeds) test(p, S, x, y);
    }
  }
  if (pending.isEmpty()) return;
  for (int c = 0; c < chain_count; ++c) {
    if (paired.at(c)) candidateChains[c][0].status = status_lengthened;
  }

  // Phase 2: a two-record chain per pair, after all existing chains.
  candidateChains.reserve(candidateChains.size() + pending.size());
  for (const PendingLink& link : pending) {
    const CandidateChain& source = candidateChains.at(link.chain);
    CandidateChain chain =
        forked_chain(source, record_after(source.at(0), plots.at(link.plot), 0.0, settings));
    candidateChains.append(std::move(chain));
  }

  // Phase 3: the paired seeds have been replaced.
  remove_chains_if(candidateChains, [](const CandidateChain& chain) {
    return chain.first().status == status_lengthened;
  });
}

template <typename Tip, typename Reach>
bool TrackInitiator::gather_pairs(const QVector<PlotRecord>& plots,
                                  const QVector<Tip>& tips,
                                  const InitiationSettings& settings,
                                  Reach reach) {
  const int n = plots.size();
  by_tip_.clear();
  every_tips_.clear();
  for (int t = 0; t < tips.size(); ++t) {
    const Tip& tip = tips.at(t);
    near_.clear();
    bool every_plot = true;
    std::int64_t first, last;  // [ms]
    if (window_steps_ms(first_plot_ms_, last_plot_ms_, tip.time_ms, settings.clock_period_ms, first,
                        last)) {
      // Every plot's step lies between first and last, so its size is at most the larger end's.
      const std::int64_t longest = std::max(first < 0 ? -first : first, last < 0 ? -last : last);
      every_plot =
          !grid_.near(tip.x, tip.y, reach(tip, static_cast<double>(longest) / 1000.0), near_);
    }
    if (!every_plot && by_tip_.size() + near_.size() > max_gathered_pairs) {
      by_tip_.clear();
      return false;
    }
    if (every_plot) {
      every_tips_.push_back(t);  // met by every plot without a list
    } else {
      for (const int j : near_) by_tip_.push_back({j, t});
    }
  }
  // A stable counting sort by plot: within a plot the chains stay in order.
  plot_starts_.assign(static_cast<std::size_t>(n) + 1, 0);
  for (const Pair& pair : by_tip_) ++plot_starts_[static_cast<std::size_t>(pair.plot) + 1];
  for (int j = 0; j < n; ++j) {
    plot_starts_[static_cast<std::size_t>(j) + 1] += plot_starts_[static_cast<std::size_t>(j)];
  }
  pairs_.resize(by_tip_.size());
  for (const Pair& pair : by_tip_) {
    pairs_[static_cast<std::size_t>(plot_starts_[static_cast<std::size_t>(pair.plot)]++)] = pair;
  }
  return true;  // plot_starts_[j] now ends plot j's pairs
}

template <typename Visit>
void TrackInitiator::for_each_pair(int plot_count, Visit visit) const {
  std::size_t k = 0;
  for (int p = 0; p < plot_count; ++p) {
    // The plot's listed chains and those met by every plot, merged in chain order (the two sets
    // are disjoint).
    const std::size_t end = static_cast<std::size_t>(plot_starts_[static_cast<std::size_t>(p)]);
    auto every = every_tips_.begin();
    while (k < end || every != every_tips_.end()) {
      if (every == every_tips_.end() || (k < end && pairs_[k].tip < *every)) {
        visit(p, pairs_[k++].tip);
      } else {
        visit(p, *every++);
      }
    }
  }
}

void TrackInitiator::confirm_chains(QVector<TrackRecord>& tracks,
                                    QVector<CandidateChain>& candidateChains,
                                    TrackRows rows,
                                    int* trackCount,
                                    RadarPara params,
                                    const InitiationSettings& settings) {
  // The initial state needs three plots; a smaller count behaves as three. A count above a row's
  // capacity is never reached: such chains are pruned first (max_chain_length).
  const int N = std::max(params.confirm_plot_count, min_confirm_count);
  if (N > max_chain_length) return;

  // Phase 1: take the chains of exactly N records whose last plot lies outside every zone.
  // The others keep their order.
  QVector<CandidateChain> confirmed;
  int kept = 0;
  for (int c = 0; c < candidateChains.size(); ++c) {
    const CandidateChain& chain = candidateChains.at(c);
    const bool qualifies =
        chain.size() == N &&
        !init_zone_test(chain.last().range, chain.last().azimuth / pi * 180.0, params);
    if (qualifies) {
      confirmed.append(chain);
    } else {
      if (kept != c) candidateChains[kept] = std::move(candidateChains[c]);
      ++kept;
    }
  }
  if (confirmed.isEmpty()) return;
  candidateChains.resize(kept);

  // Phase 2: of two chains that share one of their first three plots, keep the one whose last
  // plot fitted more tightly (smaller gate statistic); on a tie the later one.
  const int M = confirmed.size();
  for (int i = 0; i + 1 < M; ++i) {
    if (confirmed.at(i).first().status == status_duplicate) continue;
    for (int j = i + 1; j < M; ++j) {
      if (confirmed.at(j).first().status == status_duplicate) continue;
      if (!share_an_early_plot(confirmed.at(i), confirmed.at(j))) continue;
      if (confirmed.at(j).at(N - 1).gate_distance > confirmed.at(i).at(N - 1).gate_distance) {
        confirmed[j][0].status = status_duplicate;
      } else {
        confirmed[i][0].status = status_duplicate;
      }
    }
  }

  // Phase 3.
  remove_chains_if(confirmed, [](const CandidateChain& chain) {
    return chain.first().status == status_duplicate;
  });

  // Phase 4: a track and its row per surviving chain.
  for (const CandidateChain& C : confirmed) {
    if (tracks.size() >= max_tracks) continue;
    const std::int32_t id = next_track_id(lastTrackId, tracks);
    if (id <= 0) continue;

    const CandidateTrack& R1 = C.at(N - 3);
    const CandidateTrack& R2 = C.at(N - 2);
    const CandidateTrack& Z = C.at(N - 1);
    double x1, y1, x2, y2, x3, y3;
    record_xy(R1, settings, x1, y1);
    record_xy(R2, settings, x2, y2);
    record_xy(Z, settings, x3, y3);
    const double T1 = elapsed_seconds(R2.time_ms, R1.time_ms, settings.clock_period_ms);
    const double T2 = elapsed_seconds(Z.time_ms, R2.time_ms, settings.clock_period_ms);
    state_vector X;
    state_covariance P;
    three_point_init(x1, y1, x2, y2, x3, y3, T1, T2, X, P, settings.measurement.noise);

    TrackRecord track;
    track.track_id = id;
    track.amplitude = Z.amplitude;
    track.height = Z.height;
    track.time_ms = Z.time_ms;
    track.attribute1 = Z.attribute1;
    track.attribute2 = Z.attribute2;
    track.attribute3 = Z.attribute3;
    std::memcpy(track.passthrough, Z.passthrough, sizeof track.passthrough);
    track.updated = 1;
    state_map(track.state) = X;
    covariance_map(track.covariance) = P;
    for (int m = 0; m < model_count; ++m) {
      state_map(track.model_state[m]) = X;
      covariance_map(track.model_covariance[m]) = P;
      track.model_probability[m] = initial_model_probability;
    }
    tracks.append(track);

    ++*trackCount;
    Track* row = rows[*trackCount - 1];
    for (int m = 0; m < N; ++m) write_chain_element(row[m], C.at(m), id, N);
  }
}

void TrackInitiator::prune_chains(QVector<CandidateChain>& candidateChains) {
  remove_chains_if(candidateChains, [](const CandidateChain& chain) {
    return chain.last().age > max_age || chain.size() >= max_chain_length;
  });
}

bool TrackInitiator::init_zone_test(double range, double azimuth_deg, const RadarPara& params) {
  return inside_zone_table(range, azimuth_deg, params.init_zone_count, params.init_zone_range_max,
                           params.init_zone_range_min, params.init_zone_azimuth_max,
                           params.init_zone_azimuth_min);
}

std::int32_t TrackInitiator::next_track_id(std::int32_t& lastTrackId,
                                           const QVector<TrackRecord>& tracks) {
  if (tracks.isEmpty()) {
    lastTrackId = 1;
    return 1;
  }
  if (lastTrackId > max_track_id) return 0;

  bool taken[max_track_id + 1] = {};
  for (const TrackRecord& t : tracks) {
    if (t.track_id >= 1 && t.track_id <= max_track_id) taken[t.track_id] = true;
  }
  // Cyclic: first after the last id issued, then from the bottom, so a freed id rests a while
  // before a new track takes it. 500 itself is only reached by the first pass.
  std::int32_t id = 0;
  if (lastTrackId < max_track_id) {
    for (std::int32_t k = std::max(lastTrackId + 1, 1); k <= max_track_id && id == 0; ++k) {
      if (!taken[k]) id = k;
    }
  }
  for (std::int32_t k = 1; k < max_track_id && id == 0; ++k) {
    if (!taken[k]) id = k;
  }
  if (id != 0) lastTrackId = id;
  return id;
}

}  // namespace velmora
