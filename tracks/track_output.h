// Every row the library writes to the host: a track's, as the search cycle and the beam dwell
// report it; the elements of a new track's row, one per plot of its chain; the row of a beam grant.
#ifndef VELMORA_TRACKS_TRACK_OUTPUT_H
#define VELMORA_TRACKS_TRACK_OUTPUT_H

#include <cstdint>

#include "estimation/types.h"
#include "initiation/candidate_chain.h"
#include "interface/velmora.h"
#include "processor/track_record.h"
#include "tracks/filter_context.h"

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

// One element of a new track's row from chain record R and the estimate at its time, state (x,
// vx, y, vy): where the plot was and how the chain saw it moving.
void write_chain_element(
    Track& e, const ChainRecord& R, const cv_state_vector& state, std::int32_t id, int point_count);

// Horizontal range [m] and azimuth [deg, 0 to below 360] of a track's combined position.
void track_position(const TrackRecord& track, double& range, double& azimuth_deg);

// Element 0 of the row that announces a beam grant to the host: where the track is now (not
// extrapolated) and that the beam serves it.
void write_grant_row(Track& row, const TrackRecord& track, const RadarPara& params);

}  // namespace velmora

#endif  // VELMORA_TRACKS_TRACK_OUTPUT_H
