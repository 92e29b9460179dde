#include "initiation/track_initiator.h"

namespace velmora {

int TrackInitiator::run(QVector<PlotRecord>& searchPlots, QVector<TrackRecord>& tracks,
                        QVector<CandidateChain>& candidateChains, TrackRows rows,
                        int* trackCount, RadarPara params) {
  (void)tracks, (void)candidateChains, (void)rows, (void)trackCount, (void)params;
  searchPlots.clear();
  return 0;
}

}  // namespace velmora
