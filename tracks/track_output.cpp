/*
 * Flattens double-precision tracking results into the host's Track rows, passing the physical
 * quantities through to_single as the last step so that the arithmetic before it keeps full
 * precision. Three writers fill a row from different sources: a track's combined state, a chain
 * record with its own estimate, or a track that has been granted a beam. Angles are computed in
 * radians and converted to degrees on output, with headings and azimuths shifted out of the
 * negative half first. The writers assign fields in place and don't clear the row, so a field that
 * a writer skips keeps its earlier content.
 */
#include "tracks/track_output.h"

#include <cmath>

#include "estimation/types.h"
#include "processor/conversions.h"

namespace velmora {

double course_deg(double vx, double vy) {
  if (vx == 0) {
    if (vy > 0) return 90;
    if (vy < 0) return 270;
    return 0;
  }
  // atan covers only -90 to 90 degrees, so the signs of vx and vy must pick the quadrant: (-1, -1)
  // gives 45 and then 225, (1, -1) gives -45 and then 315.
  double a = std::atan(vy / vx);  // [rad]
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
  // Constant-velocity extrapolation: with a lead of 2 s, x = 1000 and vx = -50 give xL = 900,
  // while row.x still reports 1000.
  const double xL = x + lead * vx;
  const double yL = y + lead * vy;

  row.x = to_single(x);
  row.y = to_single(y);
  row.vx = to_single(vx);
  row.vy = to_single(vy);
  if (kind == CycleKind::search) {
    double azimuth = std::atan2(yL, xL);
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
    // Uses track.height without height_offset, unlike row.height above, so the two fields don't
    // share a reference level.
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
  // The floating divisor keeps the fraction: 1500 ms becomes 1.5 s.
  row.time_s = to_single(track.time_ms / 1000.0);
  write_host_fields(row, track.host);
}

void write_chain_element(Track& e,
                         const ChainRecord& R,
                         const cv_state_vector& state,
                         std::int32_t id,
                         int point_count) {
  const double vx = state(CV_VX), vy = state(CV_VY);
  const double azimuth_deg = R.azimuth / pi * 180.0;
  const double elevation_deg = std::asin(R.height / R.range) / pi * 180.0;
  // atan2 resolves the quadrant itself and returns 0 for zero velocity, so no case for rest is
  // needed here.
  double course = std::atan2(vy, vx);
  if (course < 0) course += two_pi;
  e.x = to_single(state(CV_X));
  e.vx = to_single(vx);
  e.y = to_single(state(CV_Y));
  e.vy = to_single(vy);
  e.height = to_single(R.height);
  e.range = to_single(R.range);
  e.azimuth = to_single(azimuth_deg);
  e.elevation = to_single(elevation_deg);
  e.speed = to_single(std::sqrt(vx * vx + vy * vy));
  e.course = to_single(course / pi * 180.0);
  e.amplitude = to_single(R.amplitude);
  e.track_id = id;
  e.point_count = point_count;
  e.updated = 1;
  e.beam_tracked = 0;
  e.beam_cycle_row = 0;
  // The element describes a single plot, so the measured fields repeat the range and angles
  // written above.
  e.meas_range = to_single(R.range);
  e.meas_azimuth_deg = to_single(azimuth_deg);
  e.meas_elevation_deg = to_single(elevation_deg);
  e.meas_radial_velocity = to_single(R.radial_velocity);
  e.time_s = to_single(R.time_ms / 1000.0);
  write_host_fields(e, R.host);
}

void track_position(const TrackRecord& track, double& range, double& azimuth_deg) {
  const double x = track.state[X], y = track.state[Y];
  range = std::sqrt(x * x + y * y);
  double azimuth = std::atan2(y, x);  // [rad]
  // atan2 returns -180 to 180 degrees; (0, -5) gives -90, which becomes 270.
  if (azimuth < 0) azimuth += two_pi;
  azimuth_deg = azimuth / pi * 180;
}

// Fills only part of the row: position, velocity components, course, time and the meas_ fields are
// left untouched.
void write_grant_row(Track& row, const TrackRecord& track, const RadarPara& params) {
  double range, azimuth_deg;
  track_position(track, range, azimuth_deg);
  const double vx = track.state[VX], vy = track.state[VY];
  row.point_count = 1;
  row.range = to_single(range);
  row.azimuth = to_single(azimuth_deg);
  row.elevation = to_single(std::asin(track.height / range) / pi * 180);
  row.height = to_single(static_cast<double>(params.height_offset) + track.height);
  row.speed = to_single(std::sqrt(vx * vx + vy * vy));
  row.track_id = track.track_id;
  row.beam_tracked = 1;
  row.amplitude = to_single(track.amplitude);
  row.updated = track.updated;
  // Of the host data only attribute1 is copied here; write_host_fields isn't called.
  row.attribute1 = to_single(track.host.attribute1);
  row.spare_flag = 0;
}

}  // namespace velmora
