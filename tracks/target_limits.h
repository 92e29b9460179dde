// The limits of what a target can do, applied alike by the search cycle and the beam dwell.
//
// A radar host knows the fastest target it must follow and how long a track may go without a
// plot. A plot whose update would leave a track faster than the fastest target, or that lies
// further from the track's time than the longest prediction, belongs to another target (or to a
// clock that jumped) and does not associate with the track: plot_fits_target_limits is the one
// test both cycles apply after their gate. A track whose estimate leaves the speed bound
// without such a plot (a coast that carries an acceleration forward, a model mix) is brought
// back onto it by hold_to_speed_bound.
#ifndef VELMORA_TRACKS_TARGET_LIMITS_H
#define VELMORA_TRACKS_TARGET_LIMITS_H

#include "estimation/imm.h"
#include "interface/velmora.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"
#include "tracks/track_maintenance.h"

namespace velmora {

// The fastest target's speed [m/s] under the host's parameters; infinity where there is none
// (neither limit set, or a multiple of an init_speed_max that is not positive and finite).
double speed_bound_mps(const TargetLimits& limits, const RadarPara& params);

// The horizontal speed [m/s] of the combined estimate apply_plot and imm_combine would give the
// mixed track with this plot, to the bit, from the gate's predictions of the pair and its
// statistics g: each model corrected and the probabilities revised, no covariance formed. The
// track itself is left as it is.
double speed_after_update(const TrackRecord& track,
                          const PlotPredictions& predictions,
                          const double g[max_model_count],
                          const model_transition_matrix& transition,
                          const MeasurementModel& measurement);

// Whether a plot dt [s] from the track's time (either way) is within the longest prediction.
bool step_within_limit(const TargetLimits& limits, double dt);

// Whether a gated plot may associate with the mixed track: its step within the longest prediction
// and, where update is true (the cycle will filter it), the updated speed within speed_bound
// (speed_bound_mps); a NaN speed fails. Without a speed bound no update is formed.
bool plot_fits_target_limits(const TrackRecord& track,
                             const PlotPredictions& predictions,
                             const double g[max_model_count],
                             double dt,
                             bool update,
                             double speed_bound,
                             const TargetLimits& limits,
                             const model_transition_matrix& transition,
                             const MeasurementModel& measurement);

// Every model's velocity, and the combined one, that is faster than speed_bound scaled down to
// it, the course kept: the estimate nearest to the one the filter gave that a target can have.
// Positions, accelerations, covariances and model probabilities are left as they are.
void hold_to_speed_bound(TrackRecord& track, double speed_bound, int count);

}  // namespace velmora

#endif  // VELMORA_TRACKS_TARGET_LIMITS_H
