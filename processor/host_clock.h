// Time arithmetic on the host's millisecond clock, shared by every stage that forms a time step:
// track initiation, the search cycle and the tracking-beam dwell.
#ifndef VELMORA_PROCESSOR_HOST_CLOCK_H
#define VELMORA_PROCESSOR_HOST_CLOCK_H

#include <cstdint>

namespace velmora {

// (later - earlier) / 1000 [s]. The difference is formed in 64 bits: two arbitrary 32-bit
// millisecond stamps can be more than 2^31 apart, which would overflow a 32-bit subtraction.
inline double elapsed_seconds(std::int32_t later_ms, std::int32_t earlier_ms) {
  return static_cast<double>(static_cast<std::int64_t>(later_ms) - earlier_ms) / 1000.0;
}

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_HOST_CLOCK_H
