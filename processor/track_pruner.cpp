#include "processor/track_pruner.h"

#include <algorithm>

namespace velmora {

bool TrackPruner::should_remove(const TrackRecord& track) const {
  if (track.delete_request == 1) return true;
  if (cycle_ == Cycle::search) return track.beam_tracked == 0 && track.miss_count >= 4;
  return track.beam_tracked == 1 && track.miss_count >= 5;
}

void TrackPruner::run(QVector<TrackRecord>& tracks, int* const deletedIds,
                      int* deletedCount) const {
  // One stable pass: the same ids in the same order as restarting the scan after each removal.
  auto kept = std::stable_partition(tracks.begin(), tracks.end(), [&](const TrackRecord& t) {
    return !should_remove(t);
  });
  for (auto it = kept; it != tracks.end(); ++it) {
    ++*deletedCount;
    deletedIds[*deletedCount - 1] = it->track_id;
  }
  tracks.erase(kept, tracks.end());
}

}  // namespace velmora
