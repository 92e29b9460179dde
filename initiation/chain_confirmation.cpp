#include "initiation/chain_confirmation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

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

namespace velmora {

namespace {

constexpr int max_tracks = VelmoraLimits::max_tracks;

// One element of a new track's row from chain record R and the estimate at its time, `state`
// (x, vx, y, vy).
void write_chain_element(Track& e,
                         const CandidateTrack& R,
                         const cv_state_vector& state,
                         std::int32_t id,
                         int point_count) {
  const double vx = state(CV_VX), vy = state(CV_VY);
  const double azimuth_deg = R.azimuth / pi * 180.0;
  const double elevation_deg = std::asin(R.height / R.range) / pi * 180.0;
  double course = std::atan2(vy, vx);
  if (course < 0) course += two_pi;
  e.x = to_single(state(CV_X));
  e.vx = to_single(vx);
  e.y = to_single(state(CV_Y));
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

// The three-point estimate from the last three positions of a chain of N records, the same in
// every model.
void three_point_start(const CandidateChain& C,
                       int N,
                       const InitiationSettings& settings,
                       TrackRecord& track) {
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
  model_acceleration_variances(ModelVariant::search, speed, params, models, acceleration_variance);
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
  const CandidateTrack& Z = C.at(N - 1);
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
  track.attribute1 = Z.attribute1;
  track.attribute2 = Z.attribute2;
  track.attribute3 = Z.attribute3;
  std::memcpy(track.passthrough, Z.passthrough, sizeof track.passthrough);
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

  // Phase 1: take the chains of exactly N records whose last plot lies outside every zone.
  // The others keep their order. With the fit test, a chain that fails it is taken out too and
  // dropped: no constant velocity explains its plots (clutter, or a plot of another echo), and
  // growing it further could only make the fit worse. It is settled before the duplicates, so
  // that it cannot take the place of a chain that shares its early plots and fits.
  const bool fit_test = settings.fit_probability > 0;
  QVector<CandidateChain> confirmed;
  int kept = 0;
  for (int c = 0; c < candidateChains.size(); ++c) {
    const CandidateChain& chain = candidateChains.at(c);
    const bool qualifies =
        chain.size() == N &&
        !inside_init_zone(chain.last().range, chain.last().azimuth / pi * 180.0, params);
    if (qualifies) {
      if (!fit_test || chain_fit_accepted(fit_chain(chain, settings), settings.fit_probability)) {
        confirmed.append(chain);
      }
    } else {
      if (kept != c) candidateChains[kept] = std::move(candidateChains[c]);
      ++kept;
    }
  }
  if (kept < candidateChains.size()) candidateChains.resize(kept);
  if (confirmed.isEmpty()) return 0;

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
  int refused = 0;
  for (const CandidateChain& C : confirmed) {
    if (tracks.size() >= max_tracks) continue;
    ChainFit fit;
    if (settings.whole_chain_start) fit = fit_chain(C, settings);
    TrackRecord track =
        track_from_chain(C, N, 0, settings.whole_chain_start ? &fit : nullptr, params, settings);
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
      const CandidateTrack& R = C.at(m);
      if (settings.whole_chain_start) {
        // The fit at the plot's time: its position moved back along its velocity.
        const double dt = elapsed_seconds(R.time_ms, C.at(N - 1).time_ms, settings.clock_period_ms);
        cv_state_vector at_plot = fit.state;
        at_plot(CV_X) += fit.state(CV_VX) * dt;
        at_plot(CV_Y) += fit.state(CV_VY) * dt;
        write_chain_element(row[m], R, at_plot, id, N);
      } else {
        write_chain_element(row[m], R, cv_state_map(R.state), id, N);
      }
    }
  }
  return refused;
}

}  // namespace velmora
