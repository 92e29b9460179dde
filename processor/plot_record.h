// PlotRecord: one plot, a radar report after intake. Internal to the library.
#ifndef VELMORA_PROCESSOR_PLOT_RECORD_H
#define VELMORA_PROCESSOR_PLOT_RECORD_H

#include <cstdint>

namespace velmora {

// Size of the opaque host block that travels from a report to the track it updates or starts.
constexpr int passthrough_size = 548;

struct PlotRecord {
  double range = 0;             // slant range [m]
  double azimuth = 0;           // [rad], [0, 2*pi)
  double radial_velocity = 0;   // [m/s], positive closing, ambiguous modulo the blind speed
  double amplitude = 0;         // echo amplitude
  double height = 0;            // range * sin(elevation) [m]
  double attribute1 = 0;        // host value
  double attribute2 = 0;        // host value
  std::int32_t time_ms = 0;     // detection time [ms]
  std::int32_t used = 0;        // 1 once a stage has spent the plot; such plots are removed
  std::int32_t prt = 0;         // pulse repetition period [us]
  std::int32_t freq_code = 0;   // carrier frequency code
  std::int32_t source_tag = 0;  // merging: 1 held over from the previous call, 2 new
  std::int32_t attribute3 = 0;  // host value
  unsigned char passthrough[passthrough_size] = {};
};

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_PLOT_RECORD_H
