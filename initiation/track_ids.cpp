#include "initiation/track_ids.h"

#include <algorithm>

#include "interface/velmora.h"

namespace velmora {

namespace {

constexpr int max_track_id = VelmoraLimits::max_tracks;  // ids run from 1 to max_tracks

}  // namespace

std::int32_t next_track_id(std::int32_t& lastTrackId, const QVector<TrackRecord>& tracks) {
  if (tracks.isEmpty()) {
    lastTrackId = 1;
    return 1;
  }
  if (lastTrackId > max_track_id) return 0;

  bool taken[max_track_id + 1] = {};
  for (const TrackRecord& t : tracks) {
    if (t.track_id >= 1 && t.track_id <= max_track_id) taken[t.track_id] = true;
  }
  // Cyclic: first after the last id issued, then from the bottom, so a freed id rests a while
  // before a new track takes it. 500 itself is only reached by the first pass.
  std::int32_t id = 0;
  if (lastTrackId < max_track_id) {
    for (std::int32_t k = std::max(lastTrackId + 1, 1); k <= max_track_id && id == 0; ++k) {
      if (!taken[k]) id = k;
    }
  }
  for (std::int32_t k = 1; k < max_track_id && id == 0; ++k) {
    if (!taken[k]) id = k;
  }
  if (id != 0) lastTrackId = id;
  return id;
}

}  // namespace velmora
