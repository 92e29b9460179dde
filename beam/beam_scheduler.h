// BeamScheduler: grants the tracking beam to a requested track, releases it, and points it.
#ifndef VELMORA_BEAM_BEAM_SCHEDULER_H
#define VELMORA_BEAM_BEAM_SCHEDULER_H

#include <QVector>
#include <cstdint>

#include "processor/track_record.h"
#include "processor/track_rows.h"

namespace velmora {

class BeamScheduler {
 public:
  void run(QVector<TrackRecord>& tracks, TrackingBeam* beam, TrackRows rows, int* trackCount,
           RadarPara params);

  std::int32_t beamTarget = 0;  // track_id holding the beam, 0 when none
  std::int32_t beamActive = 0;  // 1 while a track holds the beam
  std::int32_t beamCount = 0;   // tracks holding the beam (0 or 1)
};

}  // namespace velmora

#endif  // VELMORA_BEAM_BEAM_SCHEDULER_H
