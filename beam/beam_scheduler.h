// BeamScheduler: grants the tracking beam to a requested track, releases it when that track is
// gone, and tells the host where to point it.
//
// One track at a time holds the beam. Every Beam_Ctrl call runs three steps in this order:
//   1. grant: the first track in list order that asked for the beam (tracking_start), is not yet
//      served and lies outside every beam exclusion zone gets the beam while none holds it; the
//      grant appends one row for it;
//   2. release: the beam falls idle when no beam-served track carries the held id any more
//      (the track was pruned);
//   3. point: while a track holds the beam, aim it where that track will be one beam period
//   (beam_period_s) from
//      now.
// Because the grant runs before the release, a freed beam is granted again one call later.
#ifndef VELMORA_BEAM_BEAM_SCHEDULER_H
#define VELMORA_BEAM_BEAM_SCHEDULER_H

#include <QVector>
#include <cstdint>

#include "processor/track_record.h"
#include "processor/track_rows.h"

namespace velmora {

// 1 when (horizontal range [m], azimuth [deg]) lies strictly inside one of the first
// beam_zone_count zones, else 0. The bounds are open, so a position on a zone edge is outside;
// a zone across azimuth 0 has to be given as two zones.
int beam_zone_test(double range, double azimuth_deg, const RadarPara& params);

class BeamScheduler {
 public:
  // Grant, release, point (see above). *trackCount is the number of rows already in rows; a
  // grant writes element 0 of the next row and counts it. beam->valid is 0 while no track holds
  // the beam, and then no other field of *beam is written.
  void run(QVector<TrackRecord>& tracks,
           TrackingBeam* beam,
           TrackRows rows,
           int* trackCount,
           RadarPara params);

  std::int32_t beamTarget = 0;  // track_id holding the beam, 0 when none
  std::int32_t beamActive = 0;  // 1 while a track holds the beam
  std::int32_t beamCount = 0;   // tracks holding the beam (0 or 1)

 private:
  void grant(QVector<TrackRecord>& tracks,
             TrackRows rows,
             int* trackCount,
             const RadarPara& params);
  void release(const QVector<TrackRecord>& tracks);
  void point(const QVector<TrackRecord>& tracks, TrackingBeam* beam) const;
};

}  // namespace velmora

#endif  // VELMORA_BEAM_BEAM_SCHEDULER_H
