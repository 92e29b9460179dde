#include "beam/beam_scheduler.h"

#include <cmath>

#include "beam/beam_period.h"
#include "estimation/types.h"
#include "processor/conversions.h"
#include "processor/exclusion_zones.h"
#include "tracks/track_output.h"

namespace velmora {
namespace {

// The host dwells about one beam period after it is told where to look, so the beam is aimed
// at the position the track will have by then. Acceleration is ignored over so short a step.
constexpr double beam_lead_time = beam_period_s;  // [s]

// The beam cannot be raised above 40 degrees nor pointed below the horizon.
constexpr double beam_elevation_max = 40;  // [deg]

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
