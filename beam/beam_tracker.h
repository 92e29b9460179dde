// BeamTracker: updates or coasts the one track a tracking-beam dwell served.
#ifndef VELMORA_BEAM_BEAM_TRACKER_H
#define VELMORA_BEAM_BEAM_TRACKER_H

#include <QVector>
#include <cstdint>

#include "processor/plot_record.h"
#include "processor/track_record.h"
#include "processor/track_rows.h"

namespace velmora {

class BeamTracker {
 public:
  // Returns 0.
  int run(const QVector<PlotRecord>& beamPlots, QVector<TrackRecord>& tracks, TrackRows rows,
          int* trackCount, RadarPara params, std::int32_t servedId);
};

}  // namespace velmora

#endif  // VELMORA_BEAM_BEAM_TRACKER_H
