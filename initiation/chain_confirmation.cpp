#include "initiation/chain_confirmation.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "estimation/ekf.h"
#include "estimation/imm.h"
#include "estimation/initial_estimates.h"
#include "estimation/types.h"
#include "initiation/chain_fit.h"
#include "initiation/chain_records.h"
#include "initiation/track_ids.h"
#include "processor/conversions.h"
#include "processor/exclusion_zones.h"
#include "processor/host_clock.h"
#include "tracks/track_output.h"

namespace velmora {

namespace {

constexpr int max_tracks = VelmoraLimits::max_tracks;

// The same plot in both chains, judged on the first three records.
bool share_an_early_plot(const CandidateChain& a, const CandidateChain& b) {
  for (int k = 0; k < min_confirm_count; ++k) {
    if (a.at(k).time_ms == b.at(k).time_ms && a.at(k).range == b.at(k).range) return true;
  }
  return false;
}

// The three-point estimate from the last three positions of a chain of N records, the same in
// every model.
void three_point_start(const CandidateChain& C,
                       int N,
                       const InitiationSettings& settings,
                       TrackRecord& track) {
  const ChainRecord& R1 = C.at(N - 3);
  const ChainRecord& R2 = C.at(N - 2);
  const ChainRecord& Z = C.at(N - 1);
  double x1, y1, x2, y2, x3, y3;
  record_xy(R1, settings, x1, y1);
  record_xy(R2, settings, x2, y2);
  record_xy(Z, settings, x3, y3);
  const double T1 = elapsed_seconds(R2.time_ms, R1.time_ms, settings.clock_period_ms);
  const double T2 = elapsed_seconds(Z.time_ms, R2.time_ms, settings.clock_period_ms);
  state_vector X;
  state_covariance P;
  three_point_init(x1, y1, x2, y2, x3, y3, T1, T2, X, P, settings.measurement.noise);
  state_map(track.state) = X;
  covariance_map(track.covariance) = P;
  for (int m = 0; m < settings.models.count(); ++m) {
    state_map(track.model_state[m]) = X;
    covariance_map(track.model_covariance[m]) = P;
  }
}

// The whole-chain fit's position and velocity, with zero acceleration. Every model's covariance
// is the fit's, with the acceleration variance that model settles at (at the fit's speed, the
// search schedule: confirmation runs in the search cycle) and no correlation to the rest: the fit
// assumes a constant velocity and says nothing of acceleration, so each model starts from what
// it assumes of manoeuvres. The combined covariance is their equal mixture (all means are equal).
void fit_start(const ChainFit& fit,
               const RadarPara& params,
               const MotionModels& models,
               TrackRecord& track) {
  // The fit's x, vx, y, vy in the six-element order.
  const int full[chain_fit_parameters] = {X, VX, Y, VY};
  state_vector state = state_vector::Zero();
  state_covariance P = state_covariance::Zero();
  for (int i = 0; i < chain_fit_parameters; ++i) {
    state(full[i]) = fit.state(i);
    for (int j = 0; j < chain_fit_parameters; ++j) P(full[i], full[j]) = fit.covariance(i, j);
  }
  const double speed = std::sqrt(state(VX) * state(VX) + state(VY) * state(VY));
  double acceleration_variance[max_model_count];
  model_acceleration_variances(CycleKind::search, speed, params, models, acceleration_variance);
  double mean_variance = 0;
  const int n = models.count();
  for (int m = 0; m < n; ++m) {
    state_map(track.model_state[m]) = state;
    state_covariance Pm = P;
    Pm(AX, AX) = Pm(AY, AY) = acceleration_variance[m];
    covariance_map(track.model_covariance[m]) = Pm;
    mean_variance += acceleration_variance[m] / n;
  }
  P(AX, AX) = P(AY, AY) = mean_variance;
  state_map(track.state) = state;
  covariance_map(track.covariance) = P;
}

// The track a confirmed chain of N records becomes: its start (the three-point estimate, or the
// fit when given), equal model probabilities, the last plot's echo.
TrackRecord track_from_chain(const CandidateChain& C,
                             int N,
                             std::int32_t id,
                             const ChainFit* fit,
                             const RadarPara& params,
                             const InitiationSettings& settings) {
  const ChainRecord& Z = C.at(N - 1);
  TrackRecord track;
  if (fit != nullptr) {
    fit_start(*fit, params, settings.models, track);
  } else {
    three_point_start(C, N, settings, track);
  }
  track.track_id = id;
  track.amplitude = Z.amplitude;
  track.height = Z.height;
  track.time_ms = track.plot_time_ms = Z.time_ms;
  track.host = Z.host;
  track.updated = 1;
  for (int m = 0; m < settings.models.count(); ++m) {
    track.model_probability[m] = settings.models[m].initial_probability;
  }
  return track;
}

// Whether every model of a new track (count of the set) starts from a sound estimate.
bool start_sound(const TrackRecord& track, int count) {
  for (int m = 0; m < count; ++m) {
    if (!estimate_sound(state_map(track.model_state[m]),
                        covariance_map(track.model_covariance[m]))) {
      return false;
    }
  }
  return true;
}

// A chain taken for confirmation, with its whole-chain fit where the settings use one (the fit
// test, the fitted start): formed once, for both.
struct ConfirmedChain {
  CandidateChain chain;
  ChainFit fit;
};

using ConfirmedChains = std::vector<ConfirmedChain>;

bool uses_fit(const InitiationSettings& settings) {
  return settings.fit_probability > 0 || settings.whole_chain_start;
}

// Selection: takes the chains of exactly N records whose last plot lies outside every zone out of
// candidateChains into confirmed; the others keep their order. With the fit test, a chain that
// fails it is taken out too and dropped: no constant velocity explains its plots (clutter, or a
// plot of another echo), and growing it further could only make the fit worse. It is settled
// before the duplicates, so that it cannot take the place of a chain that shares its early plots
// and fits.
void select_confirmed(QVector<CandidateChain>& candidateChains,
                      int N,
                      const RadarPara& params,
                      const InitiationSettings& settings,
                      ConfirmedChains& confirmed) {
  const bool fit_test = settings.fit_probability > 0;
  int kept = 0;
  for (int c = 0; c < candidateChains.size(); ++c) {
    const CandidateChain& chain = candidateChains.at(c);
    const bool qualifies =
        chain.size() == N &&
        !inside_init_zone(chain.last().range, chain.last().azimuth / pi * 180.0, params);
    if (qualifies) {
      ConfirmedChain taken{chain, ChainFit{}};
      if (uses_fit(settings)) taken.fit = fit_chain(chain, settings);
      if (!fit_test || chain_fit_accepted(taken.fit, settings.fit_probability)) {
        confirmed.push_back(std::move(taken));
      }
    } else {
      if (kept != c) candidateChains[kept] = std::move(candidateChains[c]);
      ++kept;
    }
  }
  if (kept < candidateChains.size()) candidateChains.resize(kept);
}

// Duplicates: of two chains that share one of their first three plots, the one whose last plot
// fitted more tightly (smaller gate statistic) stays, on a tie the later one; the others are
// removed, the rest keeping their order. A chain just marked still takes part in the comparisons
// of the chains after it.
void settle_duplicates(ConfirmedChains& confirmed, int N) {
  const int M = static_cast<int>(confirmed.size());
  const auto marked = [&](int i) { return confirmed[i].chain.first().status == status_duplicate; };
  for (int i = 0; i + 1 < M; ++i) {
    if (marked(i)) continue;
    for (int j = i + 1; j < M; ++j) {
      if (marked(j)) continue;
      CandidateChain& a = confirmed[i].chain;
      CandidateChain& b = confirmed[j].chain;
      if (!share_an_early_plot(a, b)) continue;
      if (b.at(N - 1).gate_statistic > a.at(N - 1).gate_statistic) {
        b[0].status = status_duplicate;
      } else {
        a[0].status = status_duplicate;
      }
    }
  }
  confirmed.erase(std::remove_if(confirmed.begin(), confirmed.end(),
                                 [](const ConfirmedChain& c) {
                                   return c.chain.first().status == status_duplicate;
                                 }),
                  confirmed.end());
}

// Creation: a track and its row per confirmed chain, in order, while the track list has room and
// an id is free; a chain without either is lost, and so is one whose start is not a sound
// estimate (before it takes an id). Returns how many were lost for their start.
int create_tracks(QVector<TrackRecord>& tracks,
                  const ConfirmedChains& confirmed,
                  int N,
                  TrackRows rows,
                  int* trackCount,
                  const RadarPara& params,
                  const InitiationSettings& settings,
                  std::int32_t& lastTrackId) {
  int refused = 0;
  for (const ConfirmedChain& taken : confirmed) {
    if (tracks.size() >= max_tracks) continue;
    const CandidateChain& C = taken.chain;
    const ChainFit* fit = settings.whole_chain_start ? &taken.fit : nullptr;
    TrackRecord track = track_from_chain(C, N, 0, fit, params, settings);
    if (!start_sound(track, settings.models.count())) {
      ++refused;
      continue;
    }
    const std::int32_t id = next_track_id(lastTrackId, tracks);
    if (id <= 0) continue;
    track.track_id = id;
    tracks.append(track);

    ++*trackCount;
    Track* row = rows[*trackCount - 1];
    for (int m = 0; m < N; ++m) {
      const ChainRecord& R = C.at(m);
      if (fit != nullptr) {
        // The fit at the plot's time: its position moved back along its velocity.
        const double dt = elapsed_seconds(R.time_ms, C.at(N - 1).time_ms, settings.clock_period_ms);
        cv_state_vector at_plot = fit->state;
        at_plot(CV_X) += fit->state(CV_VX) * dt;
        at_plot(CV_Y) += fit->state(CV_VY) * dt;
        write_chain_element(row[m], R, at_plot, id, N);
      } else {
        write_chain_element(row[m], R, cv_state_map(R.state), id, N);
      }
    }
  }
  return refused;
}

}  // namespace

bool inside_init_zone(double range, double azimuth_deg, const RadarPara& params) {
  return inside_zone_table(range, azimuth_deg, params.init_zone_count, params.init_zone_range_max,
                           params.init_zone_range_min, params.init_zone_azimuth_max,
                           params.init_zone_azimuth_min);
}

int confirm_chains(QVector<TrackRecord>& tracks,
                   QVector<CandidateChain>& candidateChains,
                   TrackRows rows,
                   int* trackCount,
                   const RadarPara& params,
                   const InitiationSettings& settings,
                   std::int32_t& lastTrackId) {
  // The initial state needs three plots; a smaller count behaves as three. A count above a row's
  // capacity is never reached: such chains are pruned first (max_chain_length).
  const int N = std::max(params.confirm_plot_count, min_confirm_count);
  if (N > max_chain_length) return 0;
  ConfirmedChains confirmed;
  select_confirmed(candidateChains, N, params, settings, confirmed);
  if (confirmed.empty()) return 0;
  settle_duplicates(confirmed, N);
  return create_tracks(tracks, confirmed, N, rows, trackCount, params, settings, lastTrackId);
}

}  // namespace velmora
