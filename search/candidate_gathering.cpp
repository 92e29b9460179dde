#include "search/candidate_gathering.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "estimation/gate_reach.h"
#include "processor/host_clock.h"
#include "search/search_gate.h"
#include "tracks/pair_gate.h"

namespace velmora {
namespace {

// One debug message per gated pair. The text holds no conversion, so it is passed as the format
// itself: a "%s" with the text as its argument costs some 60 ns more per message, several
// percent of a full-load cycle.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
void note_gated_pair() { qDebug(velmora_gate_message()); }
#pragma GCC diagnostic pop

// The search gate's own tests of one pair, for the gate sequence: the elevation and motion tests
// as the settings switch them, the model test, and, for the fast form without the motion test,
// the covariance bounds of the track's reach (reach non-null).
class SearchGateTests {
 public:
  SearchGateTests(const GateTrack& t,
                  const SearchSettings& settings,
                  const PlotGrid* grid,
                  const TrackGateReach* reach)
      : t_(t), settings_(settings), grid_(grid), reach_(reach) {}

  bool before_statistics(const PlotRecord& plot, int j, double dt) {
    if (!passes_elevation_and_motion(plot, dt)) return false;
    // The covariance bound again, for this pair's own step: far tighter than over the cycle, and
    // it holds where no bound over the cycle does (its plots straddle a wrap of the clock), so
    // that such a cycle still forms only the statistics that may pass.
    dt_ = dt;
    bounded_ = reach_ != nullptr && dt >= 0 && grid_->position(j, px_, py_);
    if (bounded_) {
      const double d = std::sqrt((px_ - t_.x) * (px_ - t_.x) + (py_ - t_.y) * (py_ - t_.y));
      if (d > reach_->reach_m(dt)) return false;
    }
    return true;
  }

  // Each model's own prediction and direction, tighter still, before the statistics.
  bool with_matrices(const ModelMatrices& m) const {
    return !(bounded_ && beyond_every_model(*reach_, px_, py_, t_.track, dt_, m));
  }

  bool model_test(const double g[max_model_count]) const {
    return velmora::model_test(t_.rho, g, settings_.models, settings_.gate_limit_squared);
  }

 private:
  bool passes_elevation_and_motion(const PlotRecord& plot, double dt) const {
    const TrackRecord& track = t_.track;
    if (settings_.elevation_limit_deg > 0) {
      // With ground ranges the track's elevation is taken where it will be at the plot's time:
      // near the radar a high aircraft's elevation changes by degrees within one scan.
      double track_rho = t_.rho;
      if (settings_.measurement.ground_range) {
        const double xp = t_.x + track.state[VX] * dt, yp = t_.y + track.state[VY] * dt;
        track_rho = std::sqrt(xp * xp + yp * yp);
      }
      if (!elevation_test(track.height, track_rho, plot.height, plot.range,
                          settings_.elevation_limit_deg)) {
        return false;
      }
    }
    if (settings_.motion_test) {
      const double d = horizontal_distance(t_.x, t_.y, measured_range(plot, settings_.measurement),
                                           plot.azimuth);
      if (!motion_test(t_.speed * dt, d)) return false;
    }
    return true;
  }

  const GateTrack& t_;
  const SearchSettings& settings_;
  const PlotGrid* grid_;
  const TrackGateReach* reach_;
  double dt_ = 0;
  bool bounded_ = false;
  double px_ = 0, py_ = 0;
};

}  // namespace

void CandidateGatherer::gather(const QVector<PlotRecord>& plots,
                               const QVector<TrackRecord>& tracks,
                               const FilterContext& filter,
                               const SearchSettings& settings,
                               CandidateGathering gathering,
                               QVector<AssociationPair>& candidates) {
  if (gathering == CandidateGathering::direct) {
    gather_direct(plots, tracks, filter, settings, candidates);
  } else {
    gather_fast(plots, tracks, filter, settings, candidates);
  }
}

void CandidateGatherer::gather_fast(const QVector<PlotRecord>& plots,
                                    const QVector<TrackRecord>& tracks,
                                    const FilterContext& filter,
                                    const SearchSettings& settings,
                                    QVector<AssociationPair>& candidates) {
  const bool motion_on = settings.motion_test;
  const std::int64_t period = filter.clock_period_ms;
  grid_.build(plots, settings.measurement);
  // Without the motion test the reach comes from each track's covariance, valid for steps from 0
  // to the latest plot; the plots earlier than the track are found by time and tested as they are.
  if (!motion_on) {
    by_time_.resize(static_cast<std::size_t>(plots.size()));
    for (int j = 0; j < plots.size(); ++j) by_time_[static_cast<std::size_t>(j)] = j;
    std::sort(by_time_.begin(), by_time_.end(), [&](int a, int b) {
      return plots[a].time_ms < plots[b].time_ms || (plots[a].time_ms == plots[b].time_ms && a < b);
    });
    if (!plots.isEmpty()) {
      t_first_ = plots[by_time_.front()].time_ms;
      t_last_ = plots[by_time_.back()].time_ms;
    }
  }
  for (int i = 0; i < tracks.size(); ++i) {
    const GateTrack t(tracks[i]);
    TrackGateReach model_reach;
    if (!motion_on) {
      model_reach = track_gate_reach(t.track, t.speed, filter.params, settings.measurement.noise,
                                     settings.gate_limit, filter.models);
    }
    select_near(plots, t, motion_on ? nullptr : &model_reach, period);
    SearchGateTests tests(t, settings, &grid_, motion_on ? nullptr : &model_reach);
    for (const int j : near_) {
      const PlotRecord& plot = plots[j];
      double g[max_model_count];
      if (!gate_pair(t, plot, j, gate_step_s(t.track, plot, filter), filter, tests, g)) continue;
      note_gated_pair();
      candidates.append(make_association_pair(g, filter.models.count(), j + 1, i + 1));
    }
  }
}

void CandidateGatherer::select_near(const QVector<PlotRecord>& plots,
                                    const GateTrack& t,
                                    const TrackGateReach* model_reach,
                                    std::int64_t period) {
  near_.clear();
  bool every_plot = false;
  if (model_reach == nullptr) {
    every_plot = !grid_.near(t.x, t.y, motion_test_reach_m_at(t.rho), near_);
  } else if (!plots.isEmpty()) {
    // The step grows with the plot's time over the cycle's plots only where no wrap of the
    // clock falls between the first and the last of them.
    std::int64_t first, last;
    const bool monotone = window_steps_ms(t_first_, t_last_, t.track.time_ms, period, first, last);
    if (!monotone || last < 0) {
      every_plot = true;
    } else {
      const double dt_max = static_cast<double>(last) / 1000.0;
      every_plot = !grid_.near(t.x, t.y, model_reach->reach_m(dt_max), near_);
      if (!every_plot && first < 0) {
        const auto end = std::partition_point(by_time_.begin(), by_time_.end(), [&](int j) {
          return elapsed_ms(plots[j].time_ms, t.track.time_ms, period) < 0;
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
}

// Every pair through the exact tests alone: the reference form.
void CandidateGatherer::gather_direct(const QVector<PlotRecord>& plots,
                                      const QVector<TrackRecord>& tracks,
                                      const FilterContext& filter,
                                      const SearchSettings& settings,
                                      QVector<AssociationPair>& candidates) {
  for (int i = 0; i < tracks.size(); ++i) {
    const GateTrack t(tracks[i]);
    SearchGateTests tests(t, settings, nullptr, nullptr);
    for (int j = 0; j < plots.size(); ++j) {
      const PlotRecord& plot = plots[j];
      double g[max_model_count];
      if (!gate_pair(t, plot, j, gate_step_s(t.track, plot, filter), filter, tests, g)) continue;
      note_gated_pair();
      candidates.append(make_association_pair(g, filter.models.count(), j + 1, i + 1));
    }
  }
}

}  // namespace velmora
