// Time arithmetic on the host's millisecond clock, shared by every stage that forms a time step:
// track initiation, the search cycle and the tracking-beam dwell.
//
// A host clock may wrap: the time of day wraps at midnight, a free-running 32-bit millisecond
// counter after 2^32 ms. With the clock's period P (the profile's clock_period_ms) every time step
// is the shortest signed difference modulo P, so an estimate stamped just before the wrap and a
// plot stamped just after it are a short step apart. P = 0 is a clock that never wraps: the plain
// difference.
#ifndef VELMORA_PROCESSOR_HOST_CLOCK_H
#define VELMORA_PROCESSOR_HOST_CLOCK_H

#include <cstdint>

namespace velmora {

// later - earlier [ms], formed in 64 bits (two arbitrary 32-bit stamps can be more than 2^31
// apart); with a period P > 0, brought into [-P/2, P/2) by whole periods.
inline std::int64_t elapsed_ms(std::int32_t later_ms,
                               std::int32_t earlier_ms,
                               std::int64_t period_ms) {
  std::int64_t d = static_cast<std::int64_t>(later_ms) - earlier_ms;
  if (period_ms > 0) {
    d %= period_ms;  // (-P, P)
    const std::int64_t half = period_ms / 2;
    if (d >= period_ms - half) {
      d -= period_ms;
    } else if (d < -half) {
      d += period_ms;
    }
  }
  return d;
}

// The time step from earlier_ms to later_ms [s].
inline double elapsed_seconds(std::int32_t later_ms,
                              std::int32_t earlier_ms,
                              std::int64_t period_ms = 0) {
  return static_cast<double>(elapsed_ms(later_ms, earlier_ms, period_ms)) / 1000.0;
}

// The steps from earlier_ms to every stamp of a window [first_ms, last_ms] (first_ms <= last_ms),
// as far as they can be bounded without forming each: where no wrap of the clock falls inside the
// window, the step grows with the stamp, so every step lies between the window's first and last
// step, which are returned with true. A window that spans half a period or more, or one that a
// wrap falls inside, gives false.
inline bool window_steps_ms(std::int32_t first_ms,
                            std::int32_t last_ms,
                            std::int32_t earlier_ms,
                            std::int64_t period_ms,
                            std::int64_t& first_step_ms,
                            std::int64_t& last_step_ms) {
  const std::int64_t span = static_cast<std::int64_t>(last_ms) - first_ms;
  first_step_ms = elapsed_ms(first_ms, earlier_ms, period_ms);
  last_step_ms = elapsed_ms(last_ms, earlier_ms, period_ms);
  return period_ms <= 0 || (span < period_ms / 2 && last_step_ms - first_step_ms == span);
}

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_HOST_CLOCK_H
