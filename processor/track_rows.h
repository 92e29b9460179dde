// The host's output rows: an array of rows of ten Track records, written by index.
#ifndef VELMORA_PROCESSOR_TRACK_ROWS_H
#define VELMORA_PROCESSOR_TRACK_ROWS_H

#include "interface/velmora.h"

namespace velmora {

// The host's rows, VelmoraLimits::row_elements elements each.
using TrackRows = Track (*)[VelmoraLimits::row_elements];

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_TRACK_ROWS_H
