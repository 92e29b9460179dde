/*
 * Turns one track's double-precision state into the row's single-precision fields. The position is
 * first carried forward along the velocity, then the cycle kind selects how height, range, azimuth
 * and elevation are derived, and the remaining fields are filled the same way for both kinds.
 * Nothing is kept between calls, and the track is only read.
 */
#include "tracks/track_output.h"

#include <cmath>
#include <cstring>

#include "estimation/types.h"
#include "processor/conversions.h"

namespace velmora {

double course_deg(double vx, double vy) {
  // Handled apart because vy / vx below would divide by zero.
  if (vx == 0) {
    if (vy > 0) return 90;
    if (vy < 0) return 270;
    return 0;
  }
  double a = std::atan(vy / vx);  // [rad]
  // atan only covers -90 to 90 degrees, so the left half-plane is turned by half a circle: (-1,
  // -1) gives 45 + 180 = 225.
  if (vx < 0) a += pi;
  if (vx > 0 && vy < 0) a += two_pi;
  return a * 180 / pi;
}

void write_track_row(Track& row,
                     const TrackRecord& track,
                     const RadarPara& params,
                     CycleKind kind) {
  const double x = track.state[X], vx = track.state[VX];
  const double y = track.state[Y], vy = track.state[VY];
  const double lead = static_cast<double>(params.output_lead_time);  // L [s]
  // With a lead of 2 s, x = 3000 and vx = 40 give 3080.
  const double xL = x + lead * vx;
  const double yL = y + lead * vy;

  row.x = to_single(x);
  row.y = to_single(y);
  row.vx = to_single(vx);
  row.vy = to_single(vy);
  if (kind == CycleKind::search) {
    double azimuth = std::atan2(yL, xL);
    // atan2 returns negative angles below the x axis; a full turn brings them to 0..360 degrees.
    if (azimuth < 0) azimuth += two_pi;
    row.height = to_single(track.meas_range * std::sin(track.meas_elevation_deg * pi / 180));
    row.range = to_single(std::sqrt(xL * xL + yL * yL));
    row.azimuth = to_single(azimuth * 180 / pi);
    row.elevation = to_single(track.meas_elevation_deg);
    row.beam_cycle_row = 0;
  } else {
    double range, azimuth;
    polar_from_xy(xL, yL, range, azimuth);
    row.height = to_single(static_cast<double>(params.height_offset) + track.height);
    row.range = to_single(range);
    row.azimuth = to_single(azimuth * 180 / pi);
    // Uses the height without height_offset, unlike row.height: 800 over a range of 5000 gives
    // about 9.2 degrees.
    row.elevation = to_single(std::asin(track.height / range) * 180 / pi);
    row.beam_cycle_row = 1;
  }
  row.speed = to_single(std::sqrt(vy * vy + vx * vx));
  row.amplitude = to_single(track.amplitude);
  row.track_id = track.track_id;
  row.point_count = 1;
  row.updated = track.updated;
  row.beam_tracked = track.beam_tracked;
  row.course = to_single(course_deg(vx, vy));
  row.meas_range = to_single(track.meas_range);
  row.meas_azimuth_deg = to_single(track.meas_azimuth_deg);
  row.meas_elevation_deg = to_single(track.meas_elevation_deg);
  row.meas_radial_velocity = to_single(track.meas_radial_velocity);
  row.prt = to_single(track.prt);
  row.time_s = to_single(track.time_ms / 1000.0);
  row.attribute1 = to_single(track.attribute1);
  row.attribute2 = to_single(track.attribute2);
  row.attribute3 = track.attribute3;
  std::memcpy(row.passthrough, track.passthrough, passthrough_size);
}

}  // namespace velmora
