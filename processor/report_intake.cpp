/*
 * Turns a radar report into a plot record, with azimuth in radians and a height derived from
 * elevation and range, and supplies the elevation check and the search mode.
 */
#include "processor/report_intake.h"

#include <cmath>

#include "processor/conversions.h"

namespace velmora {

PlotRecord plot_from_report(const DataRev& report) {
  PlotRecord plot;
  plot.range = report.range;
  // Both steps in single precision: (deg / 180) * 3.1415925f.
  const float azimuth = report.azimuth / 180.0f * pi_single;
  plot.azimuth = azimuth;
  plot.radial_velocity = report.radial_velocity;
  plot.amplitude = report.amplitude;
  const float elevation = report.elevation / 180.0f * pi_single;
  // The sine is computed in double but rounded to single before scaling the range, so height
  // carries that rounding.
  const float sin_elevation = to_single(std::sin(static_cast<double>(elevation)));
  plot.height = static_cast<double>(sin_elevation * report.range);
  plot.time_ms = report.time_ms;
  plot.used = 0;
  plot.prt = report.prt;
  plot.freq_code = report.freq_code;
  plot.host = host_fields_of(report);
  return plot;
}

bool elevation_unusable(const DataRev& report) { return !std::isfinite(report.elevation); }

// Counter 0 and each multiple of search_cycle_batches give mode 1.
int search_mode(int cycle_counter) {
  return cycle_counter % VelmoraLimits::search_cycle_batches == 0 ? 1 : 2;
}

}  // namespace velmora
