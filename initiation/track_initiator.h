// TrackInitiator: candidate chains kept across search cycles, confirmed into new tracks.
//
// Every search cycle the plots that no track took are offered to the candidate chains. A chain of
// two or more plots grows by a plot that passes a statistical gate on its constant-velocity
// estimate and a turn limit (ChainGrowth::extend); a single-plot chain (a seed) takes a second plot
// whose distance matches a plausible speed (ChainGrowth::pair); every other plot starts a seed of
// its own. The stages never choose between alternatives: a chain that several plots pass forks, and
// a plot that passes several chains lengthens all of them. Chains that reach the confirmation
// length outside the exclusion zones become tracks after duplicates (chains sharing an early plot)
// are settled by their last gate statistic (confirm_chains). Chains are values: forking copies the
// whole chain.
//
// The settings give the measurement (with or without radial velocity; with radial velocity off the
// sign tests are skipped), its noise, the gate and turn limits, whether positions use the ground
// range from the plot's height, the host clock's period and the bound on the chains.
//
// run ages, grows, seeds, confirms and prunes, in that order; the stages may be called on their
// own, but expect the ages that run gives (1 for a record made in the current run). The jobs live
// apart: chain growth (initiation/chain_growth.h, with the pair gathering of
// plots/pair_gathering.h), the chain records' rules (initiation/chain_records.h), confirmation
// with track creation and rows (initiation/chain_confirmation.h) and the track ids
// (initiation/track_ids.h).
#ifndef VELMORA_INITIATION_TRACK_INITIATOR_H
#define VELMORA_INITIATION_TRACK_INITIATOR_H

#include <QVector>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "initiation/candidate_chain.h"
#include "initiation/chain_growth.h"
#include "plots/plot_grid.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"
#include "processor/track_rows.h"

namespace velmora {

// Initiation's limits the tracker was built around (the profile's defaults): the extension gate
// on the chain statistic, and the turn limit, as turns sharper than this between scans are not
// one target.
constexpr double default_initiation_gate_limit = 8.0;
constexpr double default_turn_limit_deg = 60.0;

class TrackInitiator {
 public:
  // Starts new tracks from the plots no track took and empties searchPlots. New tracks are
  // appended to tracks, their rows after the *trackCount rows already written. Returns 0.
  // settings.chain_bound bounds the candidate chains (ChainBound, initiation/chain_records.h).
  int run(QVector<PlotRecord>& searchPlots,
          QVector<TrackRecord>& tracks,
          QVector<CandidateChain>& candidateChains,
          TrackRows rows,
          int* trackCount,
          RadarPara params,
          const InitiationSettings& settings);

  // Drops chains whose last plot is more than two cycles old and chains of ten or more plots.
  static void prune_chains(QVector<CandidateChain>& candidateChains);

  QVector<PlotRecord> workPlots;
  std::int32_t lastTrackId = 0;
  // Confirmed chains the latest run started no track from, their start not a sound estimate.
  std::int64_t refused_starts = 0;
  // How extend_chains and pair_seeds find their (plot, chain) pairs; both forms make the same
  // chains in the same order. fast tests a chain only against the plots near enough to pass:
  // within the distance its speed window or its gate's covariance allows (GateReach).
  CandidateGathering gathering = CandidateGathering::fast;
  // Where chains and plots lie so close together that more pairs than this are in reach (a dense
  // patch of clutter where every plot is near every chain), the fast form tests every pair as the
  // direct form does. It bounds the fast form's working memory at 8 bytes a listed pair (16 MiB).
  // A cold start at full load lists up to some 1.6 million pairs out of the 2 * 10^7 that every
  // pair would be (10,000 young chains among 2,000 plots in a 4 s turn), so the bound lies above
  // that: testing every pair there took a second a cycle. A chain that every plot meets (the clock
  // wraps within the cycle's plots, or it has no usable reach) is met without a list.
  std::size_t max_gathered_pairs = std::size_t{1} << 21;

 private:
  ChainGrowth growth_;  // the fast form's filing and pair lists, kept between cycles
};

}  // namespace velmora

#endif  // VELMORA_INITIATION_TRACK_INITIATOR_H
