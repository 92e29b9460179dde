// PlotRecord: one plot, a radar report after intake. Internal to the library.
#ifndef VELMORA_PROCESSOR_PLOT_RECORD_H
#define VELMORA_PROCESSOR_PLOT_RECORD_H

#include <cstdint>

#include "processor/host_fields.h"

namespace velmora {

struct PlotRecord {
  double range = 0;             // slant range [m]
  double azimuth = 0;           // [rad], [0, 2*pi)
  double radial_velocity = 0;   // [m/s], positive closing, ambiguous modulo the blind speed
  double amplitude = 0;         // echo amplitude
  double height = 0;            // range * sin(elevation) [m]
  std::int32_t time_ms = 0;     // detection time [ms]
  std::int32_t used = 0;        // 1 once a stage has spent the plot; such plots are removed
  std::int32_t prt = 0;         // pulse repetition period [us]
  std::int32_t freq_code = 0;   // carrier frequency code
  std::int32_t source_tag = 0;  // merging: 1 held over from the previous call, 2 new
  HostFields host;              // carried to the track it updates or starts
};

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_PLOT_RECORD_H
