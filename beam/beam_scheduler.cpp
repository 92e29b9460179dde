#include "beam/beam_scheduler.h"

namespace velmora {

void BeamScheduler::run(QVector<TrackRecord>& tracks, TrackingBeam* beam, TrackRows rows,
                        int* trackCount, RadarPara params) {
  (void)tracks, (void)rows, (void)trackCount, (void)params;
  beam->valid = 0;
}

}  // namespace velmora
