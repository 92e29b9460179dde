#include "search/search_tracker.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "estimation/ekf.h"
#include "estimation/gate_reach.h"
#include "search/search_gate.h"
#include "tracks/target_limits.h"
#include "tracks/track_maintenance.h"
#include "tracks/track_output.h"

namespace velmora {
namespace {

// The coasting step [s]: the revisit period of the radar's work mode (modes other than 1 and 2
// share entry 0).
double revisit_period_s(const RadarPara& params) {
  const int entry = params.work_mode == 1 ? 1 : params.work_mode == 2 ? 2 : 0;
  return static_cast<double>(params.revisit_period[entry]);
}

// One debug message per gated pair. The text holds no conversion, so it is passed as the format
// itself: a "%s" with the text as its argument costs some 60 ns more per message, several
// percent of a full-load cycle.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
void note_gated_pair() { qDebug(velmora_gate_message()); }
#pragma GCC diagnostic pop

// The elevation and motion tests of one pair, the track at (x, y) with ground range rho and
// horizontal speed v, the plot dt [s] after the track's time; each as the settings switch it.
bool passes_elevation_and_motion(const TrackRecord& track,
                                 double x,
                                 double y,
                                 double rho,
                                 double v,
                                 const PlotRecord& plot,
                                 double dt,
                                 const SearchSettings& settings) {
  const bool ground = settings.measurement.ground_range;
  if (settings.elevation_limit_deg > 0) {
    // With ground ranges the track's elevation is taken where it will be at the plot's time:
    // near the radar a high aircraft's elevation changes by degrees within one scan.
    double track_rho = rho;
    if (ground) {
      const double xp = x + track.state[VX] * dt, yp = y + track.state[VY] * dt;
      track_rho = std::sqrt(xp * xp + yp * yp);
    }
    if (!elevation_test(track.height, track_rho, plot.height, plot.range,
                        settings.elevation_limit_deg)) {
      return false;
    }
  }
  if (settings.motion_test) {
    const double d =
        horizontal_distance(x, y, measured_range(plot, settings.measurement), plot.azimuth);
    if (!motion_test(v * dt, d)) return false;
  }
  return true;
}

}  // namespace

int SearchTracker::run(QVector<PlotRecord>& searchPlots,
                       QVector<TrackRecord>& tracks,
                       TrackRows trackArray,
                       int* trackCount,
                       RadarPara params,
                       const SearchSettings& settings) {
  // 1. Working list: the host's plots themselves, taken over without a copy (the working list is
  // empty between calls, so searchPlots is left empty until step 6).
  plots.swap(searchPlots);
  // The merger releases its plots with tag 1 already; a plot is written only where its tag
  // differs, so that a list the processor still shares (its copy against an allocation failure)
  // is not copied for nothing.
  for (int j = 0; j < plots.size(); ++j) {
    if (plots.at(j).source_tag != 1) plots[j].source_tag = 1;
  }
  // 2. Interaction, with the Markov matrix of the profile in force.
  refusals = FilterRefusals();
  modelTransition = settings.transition;
  for (TrackRecord& track : tracks) imm_mix(track, modelTransition);
  // 3. Association, update and coasting.
  associate_and_update(tracks, params, settings);
  // 4. Combination, also of tracks that were neither updated nor coasted; no estimate leaves the
  // fastest target's speed.
  const double speed_bound = speed_bound_mps(settings.limits, params);
  for (TrackRecord& track : tracks) {
    imm_combine(track, settings.models.count());
    hold_to_speed_bound(track, speed_bound, settings.models.count());
  }
  // 5., 6. Hand back the plots that no track took, in order.
  plots.erase(std::remove_if(plots.begin(), plots.end(),
                             [](const PlotRecord& plot) { return plot.used == 1; }),
              plots.end());
  // Handed back by a swap: a copy, and the copy Qt 5's clear() makes of a shared block, are
  // avoided.
  searchPlots.clear();
  searchPlots.swap(plots);
  // 7. Track output.
  for (const TrackRecord& track : tracks) {
    ++*trackCount;
    write_track_row(trackArray[*trackCount - 1][0], track, params, CycleKind::search);
  }
  return 0;
}

void SearchTracker::gather_candidates(const QVector<TrackRecord>& tracks,
                                      const RadarPara& params,
                                      QVector<AssociationPair>& candidates,
                                      const SearchSettings& settings) const {
  if (gathering == CandidateGathering::direct) {
    gather_candidates_direct(tracks, params, candidates, settings);
  } else {
    gather_candidates_fast(tracks, params, candidates, settings);
  }
}

void SearchTracker::gather_candidates_fast(const QVector<TrackRecord>& tracks,
                                           const RadarPara& params,
                                           QVector<AssociationPair>& candidates,
                                           const SearchSettings& settings) const {
  const bool motion_on = settings.motion_test;
  const std::int64_t period = settings.clock_period_ms;
  const double speed_bound = speed_bound_mps(settings.limits, params);
  grid_.build(plots, settings.measurement);
  // Without the motion test the reach comes from each track's covariance, valid for steps from 0
  // to the latest plot; the plots earlier than the track are found by time and tested as they are.
  std::int32_t t_first = 0, t_last = 0;
  if (!motion_on) {
    by_time_.resize(static_cast<std::size_t>(plots.size()));
    for (int j = 0; j < plots.size(); ++j) by_time_[static_cast<std::size_t>(j)] = j;
    std::sort(by_time_.begin(), by_time_.end(), [&](int a, int b) {
      return plots[a].time_ms < plots[b].time_ms || (plots[a].time_ms == plots[b].time_ms && a < b);
    });
    if (!plots.isEmpty()) {
      t_first = plots[by_time_.front()].time_ms;
      t_last = plots[by_time_.back()].time_ms;
    }
  }
  for (int i = 0; i < tracks.size(); ++i) {
    const TrackRecord& track = tracks[i];
    const double x = track.state[X], y = track.state[Y];
    const double v = horizontal_speed(track);
    const double rho = std::sqrt(x * x + y * y);  // ground range [m]
    near_.clear();
    bool every_plot = false;
    TrackGateReach model_reach;
    if (!motion_on) {
      model_reach = track_gate_reach(track, v, params, settings.measurement.noise,
                                     settings.gate_limit, settings.models);
    }
    if (motion_on) {
      every_plot = !grid_.near(x, y, motion_test_reach_m_at(rho), near_);
    } else if (!plots.isEmpty()) {
      // The step grows with the plot's time over the cycle's plots only where no wrap of the
      // clock falls between the first and the last of them.
      std::int64_t first, last;
      const bool monotone = window_steps_ms(t_first, t_last, track.time_ms, period, first, last);
      if (!monotone || last < 0) {
        every_plot = true;
      } else {
        const double dt_max = static_cast<double>(last) / 1000.0;
        every_plot = !grid_.near(x, y, model_reach.reach_m(dt_max), near_);
        if (!every_plot && first < 0) {
          const auto end = std::partition_point(by_time_.begin(), by_time_.end(), [&](int j) {
            return elapsed_ms(plots[j].time_ms, track.time_ms, period) < 0;
          });
          near_.insert(near_.end(), by_time_.begin(), end);
        }
      }
    }
    if (every_plot) {
      near_.resize(static_cast<std::size_t>(plots.size()));
      for (int j = 0; j < plots.size(); ++j) near_[static_cast<std::size_t>(j)] = j;
    } else {
      std::sort(near_.begin(), near_.end());
      near_.erase(std::unique(near_.begin(), near_.end()), near_.end());
    }
    // The exact tests, cheapest first; the model statistics only for a pair that passed the
    // others.
    for (const int j : near_) {
      const PlotRecord& plot = plots[j];
      // [s]
      const double dt = elapsed_seconds(plot.time_ms, track.time_ms, settings.clock_period_ms);
      if (!step_within_limit(settings.limits, dt)) continue;
      if (!passes_elevation_and_motion(track, x, y, rho, v, plot, dt, settings)) continue;
      // Without the motion test the covariance bound again, for this pair's own step: far
      // tighter than over the cycle, and it holds where no bound over the cycle does (its plots
      // straddle a wrap of the clock), so that such a cycle still forms only the statistics that
      // may pass.
      double px = 0, py = 0;
      const bool bounded = !motion_on && dt >= 0 && grid_.position(j, px, py);
      if (bounded) {
        const double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
        if (d > model_reach.reach_m(dt)) continue;
      }
      // The step's model matrices, built once for the tighter bound and the statistics.
      ModelMatrices m;
      build_model_matrices(ModelVariant::search, v, dt, params, m, settings.models, track.state[VX],
                           track.state[VY]);
      // Each model's own prediction and direction, tighter still, before the statistics.
      if (bounded && beyond_every_model(model_reach, px, py, track, dt, m)) continue;
      double g[max_model_count];
      PlotPredictions predictions;
      plot_gate_statistics(m, track, plot, g, settings.measurement, predictions);
      if (!model_test(rho, g, settings.models, settings.gate_limit_squared)) continue;
      if (!plot_fits_target_limits(track, predictions, g, dt, dt > 0, speed_bound, settings.limits,
                                   modelTransition, settings.measurement)) {
        continue;
      }
      note_gated_pair();
      candidates.append(make_association_pair(g, m.count, j + 1, i + 1));
    }
  }
}

// The all-pairs loop, every model statistic formed for every pair: the reference form.
void SearchTracker::gather_candidates_direct(const QVector<TrackRecord>& tracks,
                                             const RadarPara& params,
                                             QVector<AssociationPair>& candidates,
                                             const SearchSettings& settings) const {
  const double speed_bound = speed_bound_mps(settings.limits, params);
  for (int i = 0; i < tracks.size(); ++i) {
    const TrackRecord& track = tracks[i];
    const double x = track.state[X], y = track.state[Y];
    const double v = horizontal_speed(track);
    const double rho = std::sqrt(x * x + y * y);  // ground range [m]
    for (int j = 0; j < plots.size(); ++j) {
      const PlotRecord& plot = plots[j];
      // [s]
      const double dt = elapsed_seconds(plot.time_ms, track.time_ms, settings.clock_period_ms);
      ModelMatrices m;
      build_model_matrices(ModelVariant::search, v, dt, params, m, settings.models, track.state[VX],
                           track.state[VY]);
      double g[max_model_count];
      PlotPredictions predictions;
      plot_gate_statistics(m, track, plot, g, settings.measurement, predictions);
      if (!passes_elevation_and_motion(track, x, y, rho, v, plot, dt, settings)) continue;
      if (!model_test(rho, g, settings.models, settings.gate_limit_squared)) continue;
      if (!plot_fits_target_limits(track, predictions, g, dt, dt > 0, speed_bound, settings.limits,
                                   modelTransition, settings.measurement)) {
        continue;
      }
      note_gated_pair();
      candidates.append(make_association_pair(g, m.count, j + 1, i + 1));
    }
  }
}

void SearchTracker::associate_and_update(QVector<TrackRecord>& tracks,
                                         RadarPara params,
                                         const SearchSettings& settings) {
  // A. Candidate gating.
  for (TrackRecord& track : tracks) track.updated = 0;
  QVector<AssociationPair> candidates;
  gather_candidates(tracks, params, candidates, settings);

  // B. Assignment (search/assignment.h: greedy, or of least total cost with the gate limit as the
  // cost of a track or plot left alone), then the update of each assigned track.
  assignment_.solve(candidates, tracks.size(), plots.size(), settings.optimal_assignment,
                    settings.gate_limit, gathering, chosen_);
  for (const int k : chosen_) {
    const AssociationPair& pair = candidates[k];
    PlotRecord& plot = plots[pair.plot_number - 1];
    // A refused update leaves the plot to initiation and the track to coast.
    if (update_assigned(tracks[pair.track_number - 1], plot, pair.gate_statistic, params,
                        settings)) {
      plot.used = 1;
    } else {
      ++refusals.refused_steps;
    }
  }

  // C. Coasting. A track that asked for the tracking beam is left to the beam dwells.
  for (TrackRecord& track : tracks) {
    if (track.updated == 0 && track.beam_request == 0 &&
        !coast_track(track, ModelVariant::search, revisit_period_s(params), params,
                     settings.clock_period_ms, settings.models)) {
      ++refusals.refused_steps;
    }
  }
}

bool SearchTracker::update_assigned(TrackRecord& track,
                                    const PlotRecord& plot,
                                    const double g[max_model_count],
                                    const RadarPara& params,
                                    const SearchSettings& settings) const {
  // [s]
  const double dt = elapsed_seconds(plot.time_ms, track.time_ms, settings.clock_period_ms);
  // A plot that is not newer than the estimate carries no information the filter can use
  // forwards in time; it still counts as this cycle's plot (so that it starts no second track on
  // the target: a search scan's plot of a target is older than the dwell plots the track took
  // since). One older than the newest plot the track took is counted as such.
  if (plot_older_than_track(track, plot, settings.clock_period_ms)) {
    ++refusals.stale_plots;
  } else if (dt > 0 &&
             !apply_plot(track, plot, g, dt, ModelVariant::search, CycleKind::search, params,
                         modelTransition, settings.measurement, settings.models)) {
    return false;
  }
  mark_updated(track);
  return true;
}

}  // namespace velmora
