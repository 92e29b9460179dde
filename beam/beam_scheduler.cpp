#include "beam/beam_scheduler.h"

#include <cmath>

#include "beam/beam_period.h"
#include "estimation/types.h"
#include "processor/conversions.h"
#include "processor/exclusion_zones.h"

namespace velmora {
namespace {

// The host dwells about one beam period after it is told where to look, so the beam is aimed
// at the position the track will have by then. Acceleration is ignored over so short a step.
constexpr double beam_lead_time = beam_period_s;  // [s]

// The beam cannot be raised above 40 degrees nor pointed below the horizon.
constexpr double beam_elevation_max = 40;  // [deg]

// Horizontal range [m] and azimuth [deg, 0 to below 360] of a track's combined position.
void track_position(const TrackRecord& track, double& range, double& azimuth_deg) {
  const double x = track.state[X], y = track.state[Y];
  range = std::sqrt(x * x + y * y);
  double azimuth = std::atan2(y, x);  // [rad]
  if (azimuth < 0) azimuth += two_pi;
  azimuth_deg = azimuth / pi * 180;
}

// Elevation [deg] of the beam for a target at height h above a point at horizontal range r,
// limited to 0..40. A height beyond the range (a target steeper than asin can express, or one
// straight overhead at r = 0) is treated as the limit it exceeds instead of the NaN that asin
// would give, and a track whose height is unknown (NaN, from a report without a finite
// elevation) is looked for at the horizon, so the host is never asked to point at a NaN
// elevation.
double beam_elevation_deg(double h, double r) {
  const double ratio = h / r;
  if (ratio >= 1) return beam_elevation_max;
  if (ratio <= -1) return 0;
  double e = std::asin(ratio) / pi * 180;
  if (!(e > 0)) {
    e = 0;
  } else if (e >= beam_elevation_max) {
    e = beam_elevation_max;
  }
  return e;
}

// Element 0 of the row that announces a grant to the host: where the track is now (not
// extrapolated) and that the beam serves it.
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
  row.attribute1 = to_single(track.attribute1);
  row.spare_flag = 0;
}

}  // namespace

int beam_zone_test(double range, double azimuth_deg, const RadarPara& params) {
  return inside_zone_table(range, azimuth_deg, params.beam_zone_count, params.beam_zone_range_max,
                           params.beam_zone_range_min, params.beam_zone_azimuth_max,
                           params.beam_zone_azimuth_min)
             ? 1
             : 0;
}

void BeamScheduler::run(QVector<TrackRecord>& tracks,
                        TrackingBeam* beam,
                        TrackRows rows,
                        int* trackCount,
                        RadarPara params) {
  grant(tracks, rows, trackCount, params);
  release(tracks);
  point(tracks, beam);
}

void BeamScheduler::grant(QVector<TrackRecord>& tracks,
                          TrackRows rows,
                          int* trackCount,
                          const RadarPara& params) {
  for (TrackRecord& track : tracks) {
    if (track.beam_request != 1 || beamCount >= 1 || track.beam_tracked != 0) continue;
    double range, azimuth_deg;
    track_position(track, range, azimuth_deg);
    // Inside an exclusion zone the request waits; it is tried again on the next call.
    if (beam_zone_test(range, azimuth_deg, params) == 1) continue;
    if (beamActive != 0) continue;
    beamTarget = track.track_id;
    beamActive = 1;
    ++beamCount;
    track.beam_tracked = 1;
    ++*trackCount;
    write_grant_row(rows[*trackCount - 1][0], track, params);
  }
}

void BeamScheduler::release(const QVector<TrackRecord>& tracks) {
  if (beamActive != 1) return;
  for (const TrackRecord& track : tracks) {
    if (track.track_id == beamTarget && track.beam_tracked == 1) return;
  }
  beamTarget = 0;
  beamActive = 0;
  --beamCount;
}

void BeamScheduler::point(const QVector<TrackRecord>& tracks, TrackingBeam* beam) const {
  const TrackRecord* target = nullptr;
  if (beamActive == 1) {
    for (const TrackRecord& track : tracks) {
      if (track.track_id == beamTarget) target = &track;  // the last one if several match
    }
  }
  // After the release step a held beam always has its track; the null test only keeps this
  // function safe on its own.
  if (target == nullptr) {
    beam->valid = 0;
    return;
  }
  const double x = target->state[X] + beam_lead_time * target->state[VX];
  const double y = target->state[Y] + beam_lead_time * target->state[VY];
  double range, azimuth;
  polar_from_xy(x, y, range, azimuth);
  beam->range = to_single(range);
  beam->azimuth = to_single(azimuth / pi * 180);
  // The track's own height: the beam is pointed from the antenna, without the host's offset.
  beam->elevation = to_single(beam_elevation_deg(target->height, range));
  beam->beam_mode = 1;
  beam->track_id = beamTarget;
  beam->valid = 1;
}

}  // namespace velmora
