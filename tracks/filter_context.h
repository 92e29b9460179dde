// FilterContext: everything a cycle's filter steps read, gathered once per cycle.
//
// The search cycle and the beam dwell run the same steps on a track (tracks/track_maintenance.h,
// tracks/target_limits.h, tracks/pair_gate.h): they differ in the cycle kind (its noise schedule,
// the order of its angle conversions, its row) and in the settings of their stage. Each cycle
// forms one context from its settings and the host's parameters and hands it to every step, so
// that the group is not threaded through each call one argument at a time.
#ifndef VELMORA_TRACKS_FILTER_CONTEXT_H
#define VELMORA_TRACKS_FILTER_CONTEXT_H

#include <cstdint>

#include "estimation/imm.h"
#include "interface/velmora.h"
#include "processor/stage_settings.h"

namespace velmora {

// The cycle kind (CycleKind, estimation/imm.h) selects the noise schedule, and here the echo and
// the row: both cycles echo the same plot values but convert its angles to degrees in a
// different order (radians * 180 / pi in the search cycle, radians / pi * 180 in a beam dwell),
// which can differ in the last bit, so each keeps its own; their rows differ in height, elevation
// and beam_cycle_row.

// One cycle's filter. It refers to the cycle's settings and parameters, which outlive it.
struct FilterContext {
  CycleKind kind;
  const RadarPara& params;
  const MeasurementModel& measurement;
  const MotionModels& models;                 // the IMM's model set
  const model_transition_matrix& transition;  // the IMM's Markov matrix
  std::int64_t clock_period_ms;               // the host clock's period; 0: no wrap
  const TargetLimits& limits;
  double speed_bound;  // the fastest target's speed [m/s] (speed_bound_mps); infinity: none
};

// The search cycle's and the beam dwell's contexts.
FilterContext search_filter(const SearchSettings& settings, const RadarPara& params);
FilterContext beam_filter(const BeamSettings& settings, const RadarPara& params);

// Whether the cycle filters a plot dt [s] after the track's time: the search cycle only a plot
// newer than the estimate (an older one carries nothing the filter can use forwards in time),
// the beam dwell every plot it chose (its plots were taken just now for this track).
inline bool filters_plot(CycleKind kind, double dt) { return kind == CycleKind::beam || dt > 0; }

}  // namespace velmora

#endif  // VELMORA_TRACKS_FILTER_CONTEXT_H
