// The tracking beam's period: the host dwells about this long after it is told where to look,
// and a dwell without a plot coasts its track by this step.
#ifndef VELMORA_BEAM_BEAM_PERIOD_H
#define VELMORA_BEAM_BEAM_PERIOD_H

namespace velmora {

constexpr double beam_period_s = 0.33;
// A coasted track's time moves by beam_period_s * 1000 ms: exactly 330.
static_assert(beam_period_s * 1000.0 == 330.0, "0.33 * 1000 rounds to exactly 330");

}  // namespace velmora

#endif  // VELMORA_BEAM_BEAM_PERIOD_H
