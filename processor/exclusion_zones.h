// The exclusion-zone tables of RadarPara, read one way by track initiation and the beam
// scheduler.
#ifndef VELMORA_PROCESSOR_EXCLUSION_ZONES_H
#define VELMORA_PROCESSOR_EXCLUSION_ZONES_H

namespace velmora {

// Entries in each zone table of RadarPara; a larger count uses these.
constexpr int zone_table_size = 30;

// True when (range, azimuth_deg) lies strictly inside one of the first count zones of a table
// (min < value < max on both axes, so a position on an edge is outside and a NaN is never
// inside). A zone across azimuth 0 has to be given as two zones.
inline bool inside_zone_table(double range,
                              double azimuth_deg,
                              int count,
                              const float* range_max,
                              const float* range_min,
                              const float* azimuth_max,
                              const float* azimuth_min) {
  // The tables hold 30 zones; a larger count must not read the fields behind them.
  const int n = count < zone_table_size ? count : zone_table_size;
  for (int i = 0; i < n; ++i) {
    if (static_cast<double>(range_max[i]) > range && range > static_cast<double>(range_min[i]) &&
        static_cast<double>(azimuth_max[i]) > azimuth_deg &&
        azimuth_deg > static_cast<double>(azimuth_min[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_EXCLUSION_ZONES_H
