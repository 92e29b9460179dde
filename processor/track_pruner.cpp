#include "processor/track_pruner.h"

#include <algorithm>

namespace velmora {

int TrackPruner::miss_limit(const PruneSettings& settings) const {
  return cycle_ == Cycle::search ? settings.search_miss_limit : settings.beam_miss_limit;
}

bool TrackPruner::should_remove(const TrackRecord& track, int limit) const {
  if (track.delete_request == 1) return true;
  if (cycle_ == Cycle::search) return track.beam_tracked == 0 && track.miss_count >= limit;
  return track.beam_tracked == 1 && track.miss_count >= limit;
}

void TrackPruner::run(QVector<TrackRecord>& tracks,
                      int* const deletedIds,
                      int* deletedCount,
                      const PruneSettings& settings) const {
  const int limit = miss_limit(settings);
  // The same ids in the same order as restarting the scan after each removal: the removed ones
  // in list order, then the kept ones closed up in place (no buffer of whole track records).
  for (const TrackRecord& t : tracks) {
    if (!should_remove(t, limit)) continue;
    ++*deletedCount;
    deletedIds[*deletedCount - 1] = t.track_id;
  }
  tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                              [&](const TrackRecord& t) { return should_remove(t, limit); }),
               tracks.end());
}

}  // namespace velmora
