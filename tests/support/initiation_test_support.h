// Helpers for the tests of initiation's stages on their own: one growth stage run as the
// initiator's run would run it, in the initiator's default gathering.
#ifndef VELMORA_TESTS_SUPPORT_INITIATION_TEST_SUPPORT_H
#define VELMORA_TESTS_SUPPORT_INITIATION_TEST_SUPPORT_H

#include <QVector>

#include "initiation/candidate_chain.h"
#include "initiation/chain_growth.h"
#include "initiation/track_initiator.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"

namespace velmora {
namespace testing_support {

// Lengthens chains of two or more plots; marks every plot that lengthened one as used.
inline void extend_chains(QVector<PlotRecord>& plots,
                          QVector<CandidateChain>& chains,
                          const RadarPara& params,
                          const InitiationSettings& settings) {
  const TrackInitiator initiator;
  ChainGrowth growth;
  growth.file(plots, settings, initiator.gathering);
  growth.extend(plots, chains, params, settings, initiator.gathering, initiator.max_gathered_pairs);
}

// Gives seeds made in an earlier run their second plot; marks the plots it used.
inline void pair_seeds(QVector<PlotRecord>& plots,
                       QVector<CandidateChain>& chains,
                       const RadarPara& params,
                       const InitiationSettings& settings) {
  const TrackInitiator initiator;
  ChainGrowth growth;
  growth.file(plots, settings, initiator.gathering);
  growth.pair(plots, chains, params, settings, initiator.gathering, initiator.max_gathered_pairs);
}

}  // namespace testing_support
}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_INITIATION_TEST_SUPPORT_H
