// The replay's comparison of the library's tracks with the aircraft's own reports and with the
// radar's tracker: report.json and the printed table.
#ifndef VELMORA_TOOLS_REPLAY_COMPARISON_H
#define VELMORA_TOOLS_REPLAY_COMPARISON_H

#include <nlohmann/json.hpp>
#include <string>

#include "replay/session.h"

namespace velmora_replay {

// The comparison. For the library's tracks (a track id from creation to deletion) and for the
// radar's own (a track number, split where it is silent for over 20 s):
//   per aircraft identity: plots sent, how many tracks took them and the share the main one
//     and all of them took; the same over its airborne plots within the compare range;
//   aircraft airborne within range (airborne_min_plots such plots) and how many of them a
//     track took at least one airborne plot of; track ids per such aircraft (over those plots);
//   purity: of the plots with an identity in tracks, the share in a track whose main identity
//     is theirs, over all plots and over airborne plots within range; tracks with no identity
//     among their plots;
//   speed and course errors of the track's estimate after the plot against the aircraft's own
//     BDS 5,0 report in that same plot, over airborne plots within range, and over those of
//     them flown wings level (BDS 5,0 roll angle below 5 degrees).
// Counted once, then written as report.json and as the printed table.
// The session's radar track lives must be assigned (ReplaySession::assign_radar_lives).
nlohmann::ordered_json compare(const ReplaySession& session, std::string* table);

}  // namespace velmora_replay

#endif  // VELMORA_TOOLS_REPLAY_COMPARISON_H
