// Chain confirmation: the chains that reached the confirmation length outside the exclusion
// zones become tracks, each with its row of one element per plot of the chain.
#ifndef VELMORA_INITIATION_CHAIN_CONFIRMATION_H
#define VELMORA_INITIATION_CHAIN_CONFIRMATION_H

#include <QVector>
#include <cstdint>

#include "initiation/candidate_chain.h"
#include "interface/velmora.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"
#include "processor/track_rows.h"

namespace velmora {

// True when (range [m], azimuth_deg) lies strictly inside one of the initiation exclusion zones.
bool inside_init_zone(double range, double azimuth_deg, const RadarPara& params);

// Takes the chains of max(confirm_plot_count, 3) records whose last plot lies outside every zone
// out of candidateChains, dropping those that fail the fit test when the settings ask for it;
// of two that share one of their first three plots keeps the one whose last plot fitted more
// tightly (the later on a tie); appends a track per survivor while the track list has room and
// an id is free (next_track_id from lastTrackId), started from the three-point estimate or the
// whole-chain fit as the settings say, and its row after the *trackCount rows already written.
// A chain whose start would not be a sound estimate (estimate_sound: a fit of plots whose range
// sigma is some 1e10 m loses every digit) starts no track and is dropped; returns how many.
int confirm_chains(QVector<TrackRecord>& tracks,
                   QVector<CandidateChain>& candidateChains,
                   TrackRows rows,
                   int* trackCount,
                   const RadarPara& params,
                   const InitiationSettings& settings,
                   std::int32_t& lastTrackId);

}  // namespace velmora

#endif  // VELMORA_INITIATION_CHAIN_CONFIRMATION_H
