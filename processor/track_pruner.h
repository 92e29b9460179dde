// TrackPruner: removes lost tracks and tracks the host asked to delete, reporting their ids.
//
// Two instances run: after the search cycle (a search track is lost after search_miss_limit empty
// cycles, 4 by default) and after a beam dwell (a beam-served track is lost after beam_miss_limit
// empty dwells, 5 by default). Either removes a track
// that track_delete named. A track served by the beam is never dropped for search misses and
// a search track never for beam misses.
#ifndef VELMORA_PROCESSOR_TRACK_PRUNER_H
#define VELMORA_PROCESSOR_TRACK_PRUNER_H

#include <QVector>

#include "processor/stage_settings.h"
#include "processor/track_record.h"

namespace velmora {

// The miss limits the tracker was built around (the profile's defaults).
constexpr int default_search_miss_limit = 4;
constexpr int default_beam_miss_limit = 5;

class TrackPruner {
 public:
  enum class Cycle { search, beam };

  explicit TrackPruner(Cycle cycle) : cycle_(cycle) {}

  // The removal rule of this instance, after miss_limit misses in a row (the profile's
  // search_miss_limit or beam_miss_limit; defaults 4 and 5).
  bool should_remove(const TrackRecord& track, int miss_limit) const;

  // The miss limit of this instance's cycle.
  int miss_limit(const PruneSettings& settings) const;

  // Erases every track that meets the rule, keeping the order of the rest, and appends the ids
  // in list order at deletedIds[*deletedCount], incrementing *deletedCount. The count is not
  // reset here: track_process zeroes it at the start of the cycle.
  void run(QVector<TrackRecord>& tracks,
           int* const deletedIds,
           int* deletedCount,
           const PruneSettings& settings) const;

 private:
  Cycle cycle_;
};

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_TRACK_PRUNER_H
