// Track ids: 1 to VelmoraLimits::max_tracks, handed out cyclically.
#ifndef VELMORA_INITIATION_TRACK_IDS_H
#define VELMORA_INITIATION_TRACK_IDS_H

#include <QVector>
#include <cstdint>

#include "processor/track_record.h"

namespace velmora {

// A free track id in 1..500, searched cyclically after lastTrackId, which it then becomes;
// 0 when none is free. An empty track list restarts the ids at 1.
std::int32_t next_track_id(std::int32_t& lastTrackId, const QVector<TrackRecord>& tracks);

}  // namespace velmora

#endif  // VELMORA_INITIATION_TRACK_IDS_H
