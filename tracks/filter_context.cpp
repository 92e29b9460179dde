/*
 * Gathers one cycle's settings and the host's parameters into a filter context, with the speed
 * bound worked out once here.
 */
#include "tracks/filter_context.h"

#include "tracks/target_limits.h"

namespace velmora {

// The values are matched to FilterContext's members by position, so their order must follow the
// struct's.
FilterContext search_filter(const SearchSettings& settings, const RadarPara& params) {
  return {CycleKind::search,    params,
          settings.measurement, settings.models,
          settings.transition,  settings.clock_period_ms,
          settings.limits,      speed_bound_mps(settings.limits, params)};
}

FilterContext beam_filter(const BeamSettings& settings, const RadarPara& params) {
  return {CycleKind::beam,      params,
          settings.measurement, settings.models,
          settings.transition,  settings.clock_period_ms,
          settings.limits,      speed_bound_mps(settings.limits, params)};
}

}  // namespace velmora
