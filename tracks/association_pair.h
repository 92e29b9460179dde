// AssociationPair: one gated (track, plot) candidate of an association pass.
//
// The search cycle gathers one record per pair that passes its gate and then hands plots out
// greedily by the smallest statistic; a beam dwell keeps the same record for its plots (there
// track_number is left at 0 and never read).
#ifndef VELMORA_TRACKS_ASSOCIATION_PAIR_H
#define VELMORA_TRACKS_ASSOCIATION_PAIR_H

#include <cstdint>

#include "processor/track_record.h"

namespace velmora {

struct AssociationPair {
  double gate_statistic[model_count] = {};  // g1, g2, g3 under models 1, 2, 3
  double min_statistic = 0;                 // the smallest of them, ties to the lower model
  std::int32_t plot_number = 0;             // position in the plot list, counted from 1
  std::int32_t track_number = 0;            // position in the track list, counted from 1
};

// The smallest of g1, g2, g3; equal values go to the lower-numbered model. A NaN fails every
// comparison, so the tests fall through towards g3.
inline double smallest_statistic(double g1, double g2, double g3) {
  if (g1 <= g2 && g1 <= g3) return g1;
  if (g2 <= g1 && g2 <= g3) return g2;
  return g3;
}

// The beam dwell's smallest of g1, g2, g3: also ties to the lower-numbered model, but once g1 is
// out only g2 and g3 are compared, so with a NaN g1 the smaller of g2 and g3 wins (the search
// rule above then falls through to g3). For finite statistics the two rules agree.
inline double beam_smallest_statistic(double g1, double g2, double g3) {
  if (g1 <= g2 && g1 <= g3) return g1;
  if (g2 <= g3) return g2;
  return g3;
}

// A candidate record for the given statistics and 1-based positions.
inline AssociationPair make_association_pair(const double g[model_count],
                                             std::int32_t plot_number,
                                             std::int32_t track_number) {
  AssociationPair pair;
  for (int j = 0; j < model_count; ++j) pair.gate_statistic[j] = g[j];
  pair.min_statistic = smallest_statistic(g[0], g[1], g[2]);
  pair.plot_number = plot_number;
  pair.track_number = track_number;
  return pair;
}

}  // namespace velmora

#endif  // VELMORA_TRACKS_ASSOCIATION_PAIR_H
