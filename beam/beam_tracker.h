// BeamTracker: updates or coasts the one track a tracking-beam dwell served, and reports it.
//
// A dwell is short and aimed at one track, so the search cycle's elevation and motion tests
// and its greedy assignment are not needed: the served track is mixed, every dwell plot is
// gated on the model statistics alone, the plot with the smallest statistic updates the
// track (a plot stamped before the estimate steps the filter back to it; one older than the
// newest plot the track took is refused and counted), and a dwell without such a plot coasts the
// track by one beam period (beam_period_s). The track is then combined and written as one row. No
// other track is touched, and no plot is marked as used.
#ifndef VELMORA_BEAM_BEAM_TRACKER_H
#define VELMORA_BEAM_BEAM_TRACKER_H

#include <QVector>
#include <cstdint>

#include "estimation/imm.h"
#include "estimation/types.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"
#include "processor/track_rows.h"
#include "tracks/filter_context.h"
#include "tracks/track_maintenance.h"

namespace velmora {

// The beam gate's limit the tracker was built around (the profile's default).
constexpr double default_beam_gate_limit = 3.0;

class BeamTracker {
 public:
  // Serves the tracks whose track_id is servedId (unique ids make that one track) from
  // beamPlots: mix, associate and update or coast, combine, then element 0 of one row per such
  // track, counting *trackCount up from the value it has (track_process sets it to 0). No track
  // with that id: nothing is changed or written. Returns 0.
  int run(const QVector<PlotRecord>& beamPlots,
          QVector<TrackRecord>& tracks,
          TrackRows rows,
          int* trackCount,
          RadarPara params,
          std::int32_t servedId,
          const BeamSettings& settings);

  // Gating of plots against each served track that imm_mix has already mixed, then the update
  // with the best gated plot or the coasting by one beam period. Sets the track's updated flag.
  void beam_associate_and_update(QVector<TrackRecord>& tracks,
                                 RadarPara params,
                                 std::int32_t servedId,
                                 const BeamSettings& settings);

  QVector<PlotRecord> plots;  // the dwell's working list; empty between calls
  FilterRefusals refusals;    // what the latest run refused, counted from 0

 private:
  void serve(TrackRecord& track, const FilterContext& filter, const BeamSettings& settings);
};

}  // namespace velmora

#endif  // VELMORA_BEAM_BEAM_TRACKER_H
