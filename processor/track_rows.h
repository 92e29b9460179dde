// The host's output rows: an array of rows of ten Track records, written by index.
#ifndef VELMORA_PROCESSOR_TRACK_ROWS_H
#define VELMORA_PROCESSOR_TRACK_ROWS_H

#include "interface/velmora.h"

namespace velmora {

// Elements in one row: the most a new track's row can hold. The host's rows are Track (*)[10].
constexpr int row_capacity = 10;

using TrackRows = Track (*)[row_capacity];

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_TRACK_ROWS_H
