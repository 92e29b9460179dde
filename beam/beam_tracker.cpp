#include "beam/beam_tracker.h"

namespace velmora {

int BeamTracker::run(const QVector<PlotRecord>& beamPlots, QVector<TrackRecord>& tracks,
                     TrackRows rows, int* trackCount, RadarPara params, std::int32_t servedId) {
  (void)beamPlots, (void)tracks, (void)rows, (void)trackCount, (void)params, (void)servedId;
  return 0;
}

}  // namespace velmora
