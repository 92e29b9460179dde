#include "processor/track_pruner.h"

#include <algorithm>

namespace velmora {

int TrackPruner::miss_limit(const VelmoraProfile& profile) const {
  return cycle_ == Cycle::search ? profile.search_miss_limit : profile.beam_miss_limit;
}

bool TrackPruner::should_remove(const TrackRecord& track) const {
  return should_remove(track, miss_limit(default_profile()));
}

bool TrackPruner::should_remove(const TrackRecord& track, int limit) const {
  if (track.delete_request == 1) return true;
  if (cycle_ == Cycle::search) return track.beam_tracked == 0 && track.miss_count >= limit;
  return track.beam_tracked == 1 && track.miss_count >= limit;
}

void TrackPruner::run(QVector<TrackRecord>& tracks,
                      int* const deletedIds,
                      int* deletedCount,
                      const VelmoraProfile& profile) const {
  const int limit = miss_limit(profile);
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
