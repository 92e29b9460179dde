#include "processor/data_process.h"

namespace velmora {

Data_Process::Data_Process() = default;

int Data_Process::track_process(
    Track (*const rows)[10], int* trackCount, int* const deletedIds, int* deletedCount, int mode) {
  switch (mode) {
    case 2:
      // A merge writes no rows and leaves both counts alone, stale or not.
      plotMerger.run(rawSearchPlots, searchPlots, params, settings.merge);
      rawSearchPlots.clear();
      break;
    case 1:
      *trackCount = 0;
      *deletedCount = 0;
      // Rows are written before pruning: a track removed now still reports its last row.
      searchTracker.run(searchPlots, tracks, rows, trackCount, params, settings.search);
      searchPruner.run(tracks, deletedIds, deletedCount, settings.prune);
      trackInitiator.run(searchPlots, tracks, candidateChains, rows, trackCount, params,
                         settings.initiation);
      break;
    case 3:
      *trackCount = 0;
      *deletedCount = 0;
      beamPlotPreparer.run(rawBeamPlots, beamPlots, settings.merge);
      rawBeamPlots.clear();
      beamTracker.run(beamPlots, tracks, rows, trackCount, params, beam_track_id, settings.beam);
      beamPlots.clear();
      beamPruner.run(tracks, deletedIds, deletedCount, settings.prune);
      break;
    default:
      break;
  }
  return 1;
}

void Data_Process::Beam_Ctrl(TrackingBeam* beam, Track (*const rows)[10], int* trackCount) {
  beamScheduler.run(tracks, beam, rows, trackCount, params);
}

int Data_Process::track_delete(int count, int* const ids) {
  for (int i = 0; i < count; ++i) {
    for (TrackRecord& track : tracks) {
      if (track.track_id == ids[i]) track.delete_request = 1;
    }
  }
  return 0;
}

int Data_Process::tracking_start(int id) {
  for (TrackRecord& track : tracks) {
    if (track.track_id == id) track.beam_request = 1;
  }
  return 0;
}

int Data_Process::track_process_parameters_initial(RadarPara para) {
  params = para;
  return 0;
}

int Data_Process::track_process_parameters_modify(RadarPara para) {
  params = para;
  return 0;
}

}  // namespace velmora
