// The limits of what a target can do, applied alike by the search cycle and the beam dwell.
//
// A radar host knows the fastest target it must follow and how long a track may go without a
// plot. A plot whose update would leave a track faster than the fastest target, or that lies
// further from the track's time than the longest prediction, belongs to another target (or to a
// clock that jumped) and does not associate with the track: both cycles' gate applies the two
// tests in its one sequence (tracks/pair_gate.h). A track whose estimate leaves the speed bound
// without such a plot (a coast that carries an acceleration forward, a model mix) is brought
// back onto it by hold_to_speed_bound.
#ifndef VELMORA_TRACKS_TARGET_LIMITS_H
#define VELMORA_TRACKS_TARGET_LIMITS_H

#include "estimation/imm.h"
#include "interface/velmora.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"
#include "tracks/filter_context.h"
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
                          const FilterContext& filter);

// Whether a plot dt [s] from the track's time (either way) is within the longest prediction.
bool step_within_limit(const TargetLimits& limits, double dt);

// Whether the update of the mixed track with a gated plot leaves its speed within the filter's
// speed bound; a NaN speed fails. Without a speed bound no update is formed.
bool update_within_speed_bound(const TrackRecord& track,
                               const PlotPredictions& predictions,
                               const double g[max_model_count],
                               const FilterContext& filter);

// Every model's velocity, and the combined one, that is faster than speed_bound scaled down to
// it, the course kept: the estimate nearest to the one the filter gave that a target can have.
// Positions, accelerations, covariances and model probabilities are left as they are.
void hold_to_speed_bound(TrackRecord& track, double speed_bound, int count);

}  // namespace velmora

#endif  // VELMORA_TRACKS_TARGET_LIMITS_H
