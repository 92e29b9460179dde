// Data_Process: the one implementation of Velmora. It owns every container and one object per
// processing stage, and each interface operation hands the right containers to the right stage.
//
// Search plots:  rawSearchPlots -(mode 2) PlotMerger-> searchPlots -(mode 1) SearchTracker,
//                then TrackInitiator, which empties searchPlots.
// Beam plots:    rawBeamPlots -(mode 3) BeamPlotPreparer-> beamPlots -> BeamTracker.
// Every stage gets params by value, so a parameter change never lands in the middle of a run, and
// its settings built from the profile snapshot of the batch's data_preprocess, so a profile change
// never does either. No stage reads the profile itself.
#ifndef VELMORA_PROCESSOR_DATA_PROCESS_H
#define VELMORA_PROCESSOR_DATA_PROCESS_H

#include <QVector>
#include <cstdint>

#include "beam/beam_scheduler.h"
#include "beam/beam_tracker.h"
#include "initiation/candidate_chain.h"
#include "initiation/track_initiator.h"
#include "interface/velmora.h"
#include "plots/beam_plot_preparer.h"
#include "plots/plot_merger.h"
#include "processor/plot_record.h"
#include "processor/profile.h"
#include "processor/stage_settings.h"
#include "processor/track_pruner.h"
#include "processor/track_record.h"
#include "search/search_tracker.h"

namespace velmora {

class Data_Process final : public Velmora {
 public:
  Data_Process();

  int data_preprocess(DataRev* const reports) override;
  int track_process(Track (*const rows)[10],
                    int* trackCount,
                    int* const deletedIds,
                    int* deletedCount,
                    int mode) override;
  void Beam_Ctrl(TrackingBeam* beam, Track (*const rows)[10], int* trackCount) override;
  int track_delete(int count, int* const ids) override;
  int tracking_start(int id) override;
  int track_process_parameters_initial(RadarPara para) override;
  int track_process_parameters_modify(RadarPara para) override;

  // What a host may rely on when memory runs out: a call that meets the allocation failure
  // leaves by std::bad_alloc with every list as the call found it (see track_process).

  QVector<PlotRecord> rawSearchPlots;
  QVector<PlotRecord> rawBeamPlots;
  QVector<PlotRecord> searchPlots;
  QVector<PlotRecord> beamPlots;
  QVector<TrackRecord> tracks;
  QVector<CandidateChain> candidateChains;
  std::int32_t beam_track_id = 0;
  // Search reports dropped since construction: beyond max_search_reports in a batch, or beyond
  // max_waiting_reports waiting for their merge or their cycle (velmora_dropped_reports).
  std::int64_t droppedReports = 0;
  // Plots and filter steps the tracking cycles refused since construction (velmora_stale_plots,
  // velmora_refused_steps); a call that fails by an allocation adds nothing.
  FilterRefusals refusals;
  // Until the host gives parameters the processor runs on an all-zero record.
  RadarPara params{};
  // The tracking profile in force, taken from the process-wide one at every data_preprocess, and
  // the stages' settings built from it there, once per batch.
  VelmoraProfile profile = default_profile();
  StageSettings settings = stage_settings(profile);

  PlotMerger plotMerger;
  BeamPlotPreparer beamPlotPreparer;
  SearchTracker searchTracker;
  BeamTracker beamTracker;
  TrackInitiator trackInitiator;
  TrackPruner searchPruner{TrackPruner::Cycle::search};
  TrackPruner beamPruner{TrackPruner::Cycle::beam};
  BeamScheduler beamScheduler;

 private:
  // The profile in force and the stages' settings made from it, taken at every batch.
  void take_requested_profile();
  void merge_batch();
  void search_cycle(Track (*const rows)[10],
                    int* trackCount,
                    int* const deletedIds,
                    int* deletedCount);
  void beam_cycle(Track (*const rows)[10],
                  int* trackCount,
                  int* const deletedIds,
                  int* deletedCount);
};

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_DATA_PROCESS_H
