#include "processor/data_process.h"

#include <cstdint>
#include <limits>

#include "processor/profile.h"
#include "processor/report_intake.h"

namespace velmora {

Data_Process::Data_Process() = default;

void Data_Process::take_requested_profile() {
  profile = requested_profile();
  settings = stage_settings(profile);
}

int Data_Process::data_preprocess(DataRev* const reports) {
  const DataRev& header = reports[0];
  QVector<PlotRecord>* destination;
  int count = header.report_count;
  std::int64_t dropped = 0;  // reports of this batch that are not filed
  int mode;
  switch (header.report_type) {
    case 0: {
      destination = &rawSearchPlots;
      // The rest of a larger search batch is dropped.
      if (count > VelmoraLimits::max_search_reports) {
        dropped = std::int64_t{count} - VelmoraLimits::max_search_reports;
        count = VelmoraLimits::max_search_reports;
      }
      // What waits for the merge holds at most one turn's reports; the newest beyond are dropped.
      const int room = VelmoraLimits::max_waiting_reports - rawSearchPlots.size();
      if (count > room) {
        dropped += count - (room > 0 ? room : 0);
        count = room > 0 ? room : 0;
      }
      mode = search_mode(header.cycle_counter);
      break;
    }
    case 1: {
      destination = &rawBeamPlots;
      // A dwell is read up to as many reports as a search batch, and what waits for its dwell
      // cycle holds no more: the rest is dropped.
      if (count > VelmoraLimits::max_beam_reports) {
        dropped = std::int64_t{count} - VelmoraLimits::max_beam_reports;
        count = VelmoraLimits::max_beam_reports;
      }
      const int room = VelmoraLimits::max_beam_reports - rawBeamPlots.size();
      if (count > room) {
        dropped += count - (room > 0 ? room : 0);
        count = room > 0 ? room : 0;
      }
      mode = 3;
      break;
    }
    default:
      // Refused: nothing is filed; a profile set since the last batch still applies from here.
      take_requested_profile();
      return 0;
  }
  // One allocation for the whole batch instead of regrowth inside the per-report loop, made
  // before anything changes, so that its failure leaves the processor as it was. The sum is
  // formed without signed overflow whatever count the header claims.
  if (count > 0 && count <= std::numeric_limits<int>::max() - destination->size()) {
    destination->reserve(destination->size() + count);
  }
  // A profile set since the last batch applies from this one on.
  take_requested_profile();
  beam_track_id = header.beam_track_id;
  for (int i = 0; i < count; ++i) {
    if (elevation_unusable(reports[i])) {
      ++dropped;
      continue;
    }
    destination->append(plot_from_report(reports[i]));
  }
  droppedReports += dropped;
  return mode;
}

int Data_Process::track_process(
    Track (*const rows)[10], int* trackCount, int* const deletedIds, int* deletedCount, int mode) {
  switch (mode) {
    case 2:
      merge_batch();
      break;
    case 1:
      *trackCount = 0;
      *deletedCount = 0;
      search_cycle(rows, trackCount, deletedIds, deletedCount);
      break;
    case 3:
      *trackCount = 0;
      *deletedCount = 0;
      beam_cycle(rows, trackCount, deletedIds, deletedCount);
      break;
    default:
      break;
  }
  return 1;
}

// Each mode runs as a transaction: the containers it changes are kept (shared copies, which cost
// a copy only where the stages then write) and put back if an allocation fails on the way, so
// that the failure leaves the call with the processor as the call found it. The rows and counts
// the failed call wrote are not valid. Putting a container back allocates nothing, and the
// stages' working lists, which a failed run may leave filled, are emptied the same way.
void Data_Process::merge_batch() {
  // The merger only appends to searchPlots, so a failed merge is undone by cutting it back to
  // its length: a kept copy would make every batch copy the turn's plots so far.
  const QVector<PlotRecord> rawBefore = rawSearchPlots, heldBefore = plotMerger.held;
  const int searchBefore = searchPlots.size();
  int dropped = 0;
  try {
    plotMerger.run(rawSearchPlots, searchPlots, params, settings.merge);
    // The merged plots wait for their cycle; they too hold at most one turn's reports, and the
    // newest beyond are dropped (a host that never asks for a cycle would hold them all).
    dropped = searchPlots.size() - VelmoraLimits::max_waiting_reports;
    if (dropped > 0) searchPlots.resize(VelmoraLimits::max_waiting_reports);
  } catch (...) {
    rawSearchPlots = rawBefore;
    if (searchPlots.size() > searchBefore) searchPlots.resize(searchBefore);
    plotMerger.held = heldBefore;
    throw;
  }
  if (dropped > 0) droppedReports += dropped;
  // A merge writes no rows and leaves both counts alone, stale or not.
  rawSearchPlots = QVector<PlotRecord>();
}

void Data_Process::search_cycle(Track (*const rows)[10],
                                int* trackCount,
                                int* const deletedIds,
                                int* deletedCount) {
  const QVector<PlotRecord> plotsBefore = searchPlots;
  const QVector<TrackRecord> tracksBefore = tracks;
  const std::int32_t lastTrackIdBefore = trackInitiator.lastTrackId;
  try {
    // Rows are written before pruning: a track removed now still reports its last row. The
    // initiator keeps its own chains the same way.
    searchTracker.run(searchPlots, tracks, rows, trackCount, params, settings.search);
    searchPruner.run(tracks, deletedIds, deletedCount, settings.prune);
    trackInitiator.run(searchPlots, tracks, candidateChains, rows, trackCount, params,
                       settings.initiation);
  } catch (...) {
    searchPlots = plotsBefore;
    tracks = tracksBefore;
    trackInitiator.lastTrackId = lastTrackIdBefore;
    searchTracker.plots = QVector<PlotRecord>();
    throw;
  }
  refusals.add(searchTracker.refusals);
  refusals.refused_steps += trackInitiator.refused_starts;
}

void Data_Process::beam_cycle(Track (*const rows)[10],
                              int* trackCount,
                              int* const deletedIds,
                              int* deletedCount) {
  // A dwell changes only the served track before its pruning, so only that record is kept: a
  // copy of every track for every dwell would cost more than the dwell.
  const QVector<PlotRecord> rawBefore = rawBeamPlots;
  QVector<int> servedAt;
  QVector<TrackRecord> servedBefore;
  for (int i = 0; i < tracks.size(); ++i) {
    if (tracks.at(i).track_id != beam_track_id) continue;
    servedAt.append(i);
    servedBefore.append(tracks.at(i));
  }
  try {
    beamPlotPreparer.run(rawBeamPlots, beamPlots, settings.merge);
    beamTracker.run(beamPlots, tracks, rows, trackCount, params, beam_track_id, settings.beam);
  } catch (...) {
    rawBeamPlots = rawBefore;
    beamPlots = QVector<PlotRecord>();
    beamTracker.plots = QVector<PlotRecord>();
    for (int k = 0; k < servedAt.size(); ++k) tracks[servedAt.at(k)] = servedBefore.at(k);
    throw;
  }
  refusals.add(beamTracker.refusals);
  rawBeamPlots = QVector<PlotRecord>();
  beamPlots = QVector<PlotRecord>();
  // Pruning only removes records: nothing there allocates.
  beamPruner.run(tracks, deletedIds, deletedCount, settings.prune);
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
