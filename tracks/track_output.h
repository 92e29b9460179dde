// The output row of one track, as the search cycle and the beam dwell report it to the host.
#ifndef VELMORA_TRACKS_TRACK_OUTPUT_H
#define VELMORA_TRACKS_TRACK_OUTPUT_H

#include "interface/velmora.h"
#include "processor/track_record.h"
#include "tracks/track_maintenance.h"

namespace velmora {

// Direction of the horizontal velocity (vx, vy) in degrees [0, 360), measured like the azimuth
// from the x axis towards the y axis. A track at rest (vx = vy = 0) has no direction and reports
// 0 rather than the NaN that atan(0 / 0) would give.
double course_deg(double vx, double vy);

// Fills one output element from the track's combined state and last echo. Range and azimuth
// are those of the position extrapolated by output_lead_time; x, y, vx, vy are not.
//   search: height = meas_range * sin(meas_elevation), elevation = meas_elevation_deg,
//           beam_cycle_row = 0;
//   beam:   height = height_offset + smoothed height, elevation from the smoothed height and
//           the extrapolated range, beam_cycle_row = 1.
// point_count is 1. The reserved fields and spare_flag are left as they are.
void write_track_row(Track& row, const TrackRecord& track, const RadarPara& params, CycleKind kind);

}  // namespace velmora

#endif  // VELMORA_TRACKS_TRACK_OUTPUT_H
