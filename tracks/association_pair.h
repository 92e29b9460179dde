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
  double gate_statistic[max_model_count] = {};  // g_j under the set's models, model_count of them
  std::int32_t model_count = 0;
  double min_statistic = 0;       // the smallest of them, ties to the lower model
  std::int32_t plot_number = 0;   // position in the plot list, counted from 1
  std::int32_t track_number = 0;  // position in the track list, counted from 1
};

// The smallest of the count statistics g; equal values go to the lower-numbered model. A NaN
// fails every comparison, so the tests fall through towards the last model.
inline double smallest_statistic(const double g[], int count) {
  for (int j = 0; j + 1 < count; ++j) {
    bool smallest = true;
    for (int k = 0; k < count && smallest; ++k) smallest = k == j || g[j] <= g[k];
    if (smallest) return g[j];
  }
  return g[count - 1];
}

// The beam dwell's smallest of the count statistics g: also ties to the lower-numbered model, but
// each model is compared only with the later ones, so with a NaN g1 the smallest of the rest wins
// (the search rule above then falls through to the last). For finite statistics the two rules
// agree.
inline double beam_smallest_statistic(const double g[], int count) {
  for (int j = 0; j + 1 < count; ++j) {
    bool smallest = true;
    for (int k = j + 1; k < count && smallest; ++k) smallest = g[j] <= g[k];
    if (smallest) return g[j];
  }
  return g[count - 1];
}

// A candidate record for the count statistics g and 1-based positions.
inline AssociationPair make_association_pair(const double g[max_model_count],
                                             int count,
                                             std::int32_t plot_number,
                                             std::int32_t track_number) {
  AssociationPair pair;
  for (int j = 0; j < count; ++j) pair.gate_statistic[j] = g[j];
  pair.model_count = count;
  pair.min_statistic = smallest_statistic(g, count);
  pair.plot_number = plot_number;
  pair.track_number = track_number;
  return pair;
}

}  // namespace velmora

#endif  // VELMORA_TRACKS_ASSOCIATION_PAIR_H
