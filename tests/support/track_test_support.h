// Helpers for the tests of the per-track steps: a plot's gate statistics against a track formed
// in one call, as the gate forms them.
#ifndef VELMORA_TESTS_SUPPORT_TRACK_TEST_SUPPORT_H
#define VELMORA_TESTS_SUPPORT_TRACK_TEST_SUPPORT_H

#include <cstdint>

#include "estimation/imm.h"
#include "processor/host_clock.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"
#include "tracks/track_maintenance.h"

namespace velmora {
namespace testing_support {

// The three model statistics g of a plot against a track under the search cycle's noise,
// predicted from the track's time to the plot's on a clock of period clock_period_ms; speed is
// the track's horizontal speed before mixing.
inline void search_gate_statistics(double speed,
                                   const TrackRecord& track,
                                   const PlotRecord& plot,
                                   const RadarPara& params,
                                   double g[max_model_count],
                                   const MeasurementModel& measurement,
                                   std::int64_t clock_period_ms,
                                   const MotionModels& models) {
  const double dt = elapsed_seconds(plot.time_ms, track.time_ms, clock_period_ms);
  ModelMatrices m;
  build_model_matrices(CycleKind::search, speed, dt, params, m, models, track.state[VX],
                       track.state[VY]);
  PlotPredictions predictions;
  plot_gate_statistics(m, track, plot, g, measurement, predictions);
}

}  // namespace testing_support
}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_TRACK_TEST_SUPPORT_H
