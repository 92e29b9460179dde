// SearchTracker: once per search cycle, IMM-updates or coasts every track and writes its row.
#ifndef VELMORA_SEARCH_SEARCH_TRACKER_H
#define VELMORA_SEARCH_SEARCH_TRACKER_H

#include <QVector>

#include "processor/plot_record.h"
#include "processor/track_record.h"
#include "processor/track_rows.h"

namespace velmora {

class SearchTracker {
 public:
  // Leaves in searchPlots only the plots that no track took. Returns 0.
  int run(QVector<PlotRecord>& searchPlots, QVector<TrackRecord>& tracks, TrackRows trackArray,
          int* trackCount, RadarPara params);
};

}  // namespace velmora

#endif  // VELMORA_SEARCH_SEARCH_TRACKER_H
