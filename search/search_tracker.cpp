#include "search/search_tracker.h"

namespace velmora {

int SearchTracker::run(QVector<PlotRecord>& searchPlots, QVector<TrackRecord>& tracks,
                       TrackRows trackArray, int* trackCount, RadarPara params) {
  (void)searchPlots, (void)tracks, (void)trackArray, (void)trackCount, (void)params;
  return 0;
}

}  // namespace velmora
