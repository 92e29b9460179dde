/*
 * Turns plots into chain records and builds the longer copy of a chain, estimating each added
 * record's motion from the last two positions alone.
 */
#include "initiation/chain_records.h"

#include "estimation/initial_estimates.h"
#include "processor/conversions.h"
#include "processor/host_clock.h"

namespace velmora {

// Leaves state, covariance and gate statistic unset; growth_tips reads even a seed's position from
// its state, so that must be filled before pairing.
ChainRecord record_from_plot(const PlotRecord& plot) {
  ChainRecord r;
  r.range = plot.range;
  r.azimuth = plot.azimuth;
  r.radial_velocity = plot.radial_velocity;
  r.height = plot.height;
  r.amplitude = plot.amplitude;
  r.time_ms = plot.time_ms;
  // growth_tips skips tips with an age below 2, so a chain ending here cannot grow again until its
  // age is raised.
  r.age = 1;
  r.status = status_normal;
  r.prt = plot.prt;
  r.freq_code = plot.freq_code;
  r.host = plot.host;
  return r;
}

void record_xy(const ChainRecord& r, const InitiationSettings& settings, double& x, double& y) {
  xy_from_polar(measured_range(r.range, r.height, settings.measurement.ground_range), r.azimuth, x,
                y);
}

ChainRecord record_after(const ChainRecord& previous,
                         const PlotRecord& plot,
                         double gate_statistic,
                         const InitiationSettings& settings) {
  ChainRecord r = record_from_plot(plot);
  double x1, y1, x2, y2;
  record_xy(previous, settings, x1, y1);
  plot_position(plot, settings.measurement, x2, y2);
  cv_state_vector state;
  cv_state_covariance covariance;
  // The previous record's state and covariance play no part, so the estimate restarts with every
  // added plot.
  two_point_init(x1, y1, x2, y2,
                 elapsed_seconds(plot.time_ms, previous.time_ms, settings.clock_period_ms), state,
                 covariance, settings.measurement.noise);
  cv_state_map(r.state) = state;
  cv_covariance_map(r.covariance) = covariance;
  r.gate_statistic = gate_statistic;
  return r;
}

CandidateChain forked_chain(const CandidateChain& source, const ChainRecord& next) {
  CandidateChain chain(source);
  chain.reserve(source.size() + 1);  // the one copy of the records, with room for the next
  ChainRecord* const records = chain.data();
  // grow has already marked the source's last record status_lengthened; the copy must not carry
  // that mark into its history.
  for (int k = 0; k < chain.size(); ++k) records[k].status = status_normal;
  chain.append(next);
  return chain;
}

}  // namespace velmora
