#include "initiation/track_initiator.h"

#include <utility>

#include "initiation/chain_confirmation.h"
#include "initiation/chain_records.h"
#include "processor/stage_settings.h"

namespace velmora {

int TrackInitiator::run(QVector<PlotRecord>& searchPlots,
                        QVector<TrackRecord>& tracks,
                        QVector<CandidateChain>& candidateChains,
                        TrackRows rows,
                        int* trackCount,
                        RadarPara params,
                        const InitiationSettings& settings) {
  // Work on the plots, taken over from searchPlots without a copy (the work list is empty
  // between calls); every chain is one cycle older.
  if (workPlots.isEmpty()) {
    workPlots.swap(searchPlots);
  } else {
    workPlots += searchPlots;
  }
  for (CandidateChain& chain : candidateChains) {
    for (ChainRecord& r : chain) ++r.age;
  }
  refused_starts = 0;
  // Growth, confirmation and pruning may meet an allocation failure. The chains as they stand
  // now are kept (a shared copy: a chain is copied only where growth writes it), so that such a
  // failure leaves them as the run found them, aging undone, and the run can be made again.
  QVector<CandidateChain> before = candidateChains;
  try {
    if (!workPlots.isEmpty()) {
      // Grow the chains; a plot may serve an extension and a pairing alike. Both look the
      // plots up in one filing.
      growth_.file(workPlots, settings, gathering);
      growth_.extend(workPlots, candidateChains, params, settings, gathering, max_gathered_pairs);
      growth_.pair(workPlots, candidateChains, params, settings, gathering, max_gathered_pairs);

      // Every plot that lengthened nothing starts a seed, while the bound leaves room.
      ChainBound bound(settings.chain_bound, candidateChains.size());
      for (const PlotRecord& plot : workPlots) {
        if (plot.used == 1) continue;
        if (!bound.allows_another()) break;
        bound.add();
        ChainRecord seed = record_from_plot(plot);
        double x, y;
        plot_position(plot, settings.measurement, x, y);
        seed.state[CV_X] = x;
        seed.state[CV_Y] = y;
        candidateChains.append(CandidateChain{seed});
      }

      // Emptied by assignment: clear() would first copy a list the processor still shares.
      workPlots = QVector<PlotRecord>();
      searchPlots = QVector<PlotRecord>();
      refused_starts =
          confirm_chains(tracks, candidateChains, rows, trackCount, params, settings, lastTrackId);
    }

    // Old and overlong chains go, in either case.
    prune_chains(candidateChains);
  } catch (...) {
    candidateChains = std::move(before);
    // The kept chains are this run's only holders again, so undoing the aging copies nothing.
    for (CandidateChain& chain : candidateChains) {
      for (ChainRecord& r : chain) --r.age;
    }
    workPlots = QVector<PlotRecord>();
    throw;
  }
  return 0;
}

void TrackInitiator::prune_chains(QVector<CandidateChain>& candidateChains) {
  remove_chains_if(candidateChains, [](const CandidateChain& chain) {
    return chain.last().age > max_chain_age || chain.size() >= max_chain_length;
  });
}

}  // namespace velmora
