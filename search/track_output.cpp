/*
 * Fills one output row from one track. Position, velocity, speed and course show the present
 * estimate, while range and azimuth belong to the position moved ahead by the output lead time. A
 * search cycle takes height and elevation from the last echoed plot; the other kind takes them
 * from the track's smoothed height.
 */
#include "search/track_output.h"

#include <cmath>
#include <cstring>

#include "processor/conversions.h"

namespace velmora {

// Measured from the x axis towards y, between 0 and 360. atan alone covers only -90 to 90, so the
// signs pick the quadrant: (-1, -1) gives 45 + 180 = 225, and (1, -1) gives -45 + 360 = 315. A
// zero vx is handled first because it would be the divisor; a track at rest gets 0.
double course_deg(double vx, double vy) {
  if (vx == 0) {
    if (vy > 0) return 90;
    if (vy < 0) return 270;
    return 0;
  }
  double a = std::atan(vy / vx);  // [rad]
  if (vx < 0) a += pi;
  if (vx > 0 && vy < 0) a += two_pi;
  return a * 180 / pi;
}

void write_track_row(Track& row,
                     const TrackRecord& track,
                     const RadarPara& params,
                     CycleKind kind) {
  const double x = track.state[0], vx = track.state[1];
  const double y = track.state[3], vy = track.state[4];
  const double lead = static_cast<double>(params.output_lead_time);  // L [s]
  // With a lead of 2 s, x = 1000 and vx = 50 give xL = 1100, while row.x stays 1000.
  const double xL = x + lead * vx;
  const double yL = y + lead * vy;

  row.x = static_cast<float>(x);
  row.y = static_cast<float>(y);
  row.vx = static_cast<float>(vx);
  row.vy = static_cast<float>(vy);
  if (kind == CycleKind::search) {
    double azimuth = std::atan2(yL, xL);
    if (azimuth < 0) azimuth += two_pi;
    // Undoes the asin in echo_plot, so this is the last plot's own height; a coasted track repeats
    // it.
    row.height =
        static_cast<float>(track.meas_range * std::sin(track.meas_elevation_deg * pi / 180));
    row.range = static_cast<float>(std::sqrt(xL * xL + yL * yL));
    row.azimuth = static_cast<float>(azimuth * 180 / pi);
    row.elevation = static_cast<float>(track.meas_elevation_deg);
    row.beam_cycle_row = 0;
  } else {
    double range, azimuth;
    polar_from_xy(xL, yL, range, azimuth);
    row.height = static_cast<float>(static_cast<double>(params.height_offset) + track.height);
    row.range = static_cast<float>(range);
    row.azimuth = static_cast<float>(azimuth / pi * 180);
    // Uses the height without height_offset, over the range at the lead position.
    row.elevation = static_cast<float>(std::asin(track.height / range) / pi * 180);
    row.beam_cycle_row = 1;
  }
  row.speed = static_cast<float>(std::sqrt(vy * vy + vx * vx));
  row.amplitude = static_cast<float>(track.amplitude);
  row.track_id = track.track_id;
  row.point_count = 1;
  row.updated = track.updated;
  row.beam_tracked = track.beam_tracked;
  row.course = static_cast<float>(course_deg(vx, vy));
  row.meas_range = static_cast<float>(track.meas_range);
  row.meas_azimuth_deg = static_cast<float>(track.meas_azimuth_deg);
  row.meas_elevation_deg = static_cast<float>(track.meas_elevation_deg);
  row.meas_radial_velocity = static_cast<float>(track.meas_radial_velocity);
  row.prt = static_cast<float>(track.prt);
  row.time_s = static_cast<float>(track.time_ms / 1000.0);
  row.attribute1 = static_cast<float>(track.attribute1);
  row.attribute2 = static_cast<float>(track.attribute2);
  row.attribute3 = track.attribute3;
  std::memcpy(row.passthrough, track.passthrough, passthrough_size);
}

}  // namespace velmora
