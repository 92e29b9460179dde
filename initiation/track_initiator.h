// TrackInitiator: candidate chains kept across search cycles, confirmed into new tracks.
#ifndef VELMORA_INITIATION_TRACK_INITIATOR_H
#define VELMORA_INITIATION_TRACK_INITIATOR_H

#include <QVector>
#include <cstdint>

#include "initiation/candidate_track.h"
#include "processor/plot_record.h"
#include "processor/track_record.h"
#include "processor/track_rows.h"

namespace velmora {

class TrackInitiator {
 public:
  // Starts new tracks from the plots no track took and empties searchPlots. Returns 0.
  int run(QVector<PlotRecord>& searchPlots, QVector<TrackRecord>& tracks,
          QVector<CandidateChain>& candidateChains, TrackRows rows, int* trackCount,
          RadarPara params);

  QVector<PlotRecord> workPlots;
  std::int32_t lastTrackId = 0;
};

}  // namespace velmora

#endif  // VELMORA_INITIATION_TRACK_INITIATOR_H
