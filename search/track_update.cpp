/*
 * Moves a track's clock and copies an assigned plot into the track. For one plot, echo_plot has to
 * run before smooth_height, because the averaging window depends on the measured range that
 * echo_plot stores.
 */
#include "search/track_update.h"

#include <cmath>
#include <cstring>

#include "processor/conversions.h"

namespace velmora {

std::int32_t advance_time_ms(std::int32_t time_ms, double step_ms) {
  const double t = static_cast<double>(time_ms) + step_ms;
  // Has to precede the range tests: both are negated, so a NaN would pass the first one and return
  // INT32_MAX.
  if (std::isnan(t)) return time_ms;
  // Truncation toward zero keeps every value in (-2^31 - 1, 2^31) inside the 32-bit range.
  if (!(t < 2147483648.0)) return INT32_MAX;
  if (!(t > -2147483649.0)) return INT32_MIN;
  return static_cast<std::int32_t>(t);
}

void echo_plot(TrackRecord& track, const PlotRecord& plot, CycleKind kind) {
  const double elevation = std::asin(plot.height / plot.range);  // [rad]
  track.time_ms = plot.time_ms;
  track.meas_range = plot.range;
  // The two kinds multiply and divide in a different order, which can change the last bit of the
  // result.
  if (kind == CycleKind::search) {
    track.meas_azimuth_deg = plot.azimuth * 180 / pi;
    track.meas_elevation_deg = elevation * 180 / pi;
  } else {
    track.meas_azimuth_deg = plot.azimuth / pi * 180;
    track.meas_elevation_deg = elevation / pi * 180;
  }
  track.meas_radial_velocity = plot.radial_velocity;
  track.prt = static_cast<double>(plot.prt);
  track.amplitude = plot.amplitude;
  track.attribute1 = plot.attribute1;
  track.attribute2 = plot.attribute2;
  track.attribute3 = plot.attribute3;
  std::memcpy(track.passthrough, plot.passthrough, passthrough_size);
}

// Upper bounds are inclusive: 1000 gives 5, 1000.5 gives 6.
int height_window(double meas_range) {
  if (meas_range <= 1000) return 5;
  if (meas_range <= 2000) return 6;
  if (meas_range <= 4000) return 7;
  return 9;
}

// Averages the newest heights, or all of them while fewer than the window are held: at range 1500
// the window is 6, so a third plot yields the mean of three.
void smooth_height(TrackRecord& track, const PlotRecord& plot) {
  QVector<double>& history = track.height_history;
  history.append(plot.height);
  if (history.size() > height_history_size) history.removeFirst();

  const int held = history.size();
  const int n = height_window(track.meas_range);
  const int count = held < n ? held : n;
  double sum = 0;
  for (int k = held - count; k < held; ++k) sum += history[k];
  track.height = sum / count;
}

}  // namespace velmora
