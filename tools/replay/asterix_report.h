// One ASTERIX target report in SI units, as every reader of this repository gives it (tshark's
// decoding of a recording, the in-process decoder of a live feed); and the Mode S register the
// comparison reads.
#ifndef VELMORA_TOOLS_REPLAY_ASTERIX_REPORT_H
#define VELMORA_TOOLS_REPLAY_ASTERIX_REPORT_H

#include <limits>
#include <string>

namespace velmora_replay {

constexpr double metres_per_nm = 1852.0;
constexpr double mps_per_knot = 1852.0 / 3600.0;

// One target report as the recording gives it, in SI units and the recording's own angles
// (clockwise from north). A field the record lacks keeps its "absent" value.
struct AsterixReport {
  long block = 0;    // 1-based data block (raw file) or packet (capture) number
  int category = 0;  // 48 or 1
  // Time of day [s]. CAT001 carries it modulo 512 s only: there it counts on continuously from
  // the first record's truncated value (steps taken modulo 512 s, the shortest way).
  double tod_s = -1;
  bool has_position = false;
  double range_m = 0;      // measured slant range
  double azimuth_deg = 0;  // measured azimuth, clockwise from north
  int report_type = -1;    // I048/020 TYP (0 no detection ... 7); CAT001: I001/020 TYP, 0 plot
  bool detection = false;  // a measured plot: CAT048 with TYP 1 to 7, a CAT001 plot record
  bool has_flight_level = false;  // present, validated and not garbled
  double flight_level = 0;        // [FL, 100 ft], sign-corrected
  int mode3a = -1;                // 12-bit Mode 3/A code, validated and not garbled
  int address = -1;               // 24-bit Mode S aircraft address
  std::string callsign;
  int track_number = -1;   // the radar's own track number (I048/161)
  int sac = -1, sic = -1;  // the radar (I048/010); the in-process decoder only
  // I048/130 amplitudes [dBm]; the in-process decoder only. NaN when absent.
  double ssr_amplitude_dbm = std::numeric_limits<double>::quiet_NaN(),
         psr_amplitude_dbm = std::numeric_limits<double>::quiet_NaN();
  bool has_track_velocity = false;
  double track_speed_mps = 0;    // the radar tracker's ground speed (I048/200)
  double track_heading_deg = 0;  // and its heading, clockwise from north
  bool has_bds50 = false;        // BDS 5,0 with valid track angle and ground speed
  double bds50_speed_mps = 0;
  double bds50_track_deg = 0;  // true track angle, clockwise from north
  double bds50_roll_deg = 0;   // roll angle, right wing down positive; NaN when not valid
};

// BDS 5,0 from the 56 bits of a Comm-B reply; false unless track angle and ground speed are both
// marked valid. The roll angle is NaN when it is not.
bool decode_bds50(unsigned long long mb, double* speed_mps, double* track_deg, double* roll_deg);

}  // namespace velmora_replay

#endif  // VELMORA_TOOLS_REPLAY_ASTERIX_REPORT_H
