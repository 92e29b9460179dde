// ASTERIX CAT062 (system track data) for the library's tracks: one record per track and turn
// with the items a display needs, and the last record of a track that has ended.
//
// Items, in the category's order: I062/010 (the tracker's SAC/SIC), 015 (service), 070 (time of
// track information), 105 (WGS-84 position), 100 (Cartesian position), 185 (Cartesian velocity),
// 060 (Mode 3/A), 245 (target identification), 380 (aircraft address, subfield ADR), 040 (track
// number), 080 (track status), 136 (measured flight level). 060, 245, 380 and 136 only where the
// track's last plot carried them.
//
// Frame: the Cartesian items are east (X) and north (Y) of the radar's site, the system's
// reference point; the library's frame has x north and y east, so X is the library's y. The
// WGS-84 position puts the track's east, north and height on the plane tangent to the ellipsoid
// at the site.
#ifndef VELMORA_TOOLS_LIVE_CAT062_H
#define VELMORA_TOOLS_LIVE_CAT062_H

#include <string>
#include <vector>

namespace velmora_live {

// Least significant bits of the items written.
constexpr double cat062_time_lsb_s = 1.0 / 128.0;
constexpr double cat062_wgs84_lsb_deg = 180.0 / 33554432.0;  // 180 / 2^25
constexpr double cat062_position_lsb_m = 0.5;
constexpr double cat062_velocity_lsb_mps = 0.25;
constexpr double cat062_flight_level_lsb = 0.25;

struct Site {
  double lat_deg = 0, lon_deg = 0;
  double height_m = 0;  // above the WGS-84 ellipsoid
};

// A point east, north and up of the site on its tangent plane, in WGS-84 latitude, longitude
// [deg] and height above the ellipsoid [m].
void tangent_to_wgs84(const Site& site,
                      double east_m,
                      double north_m,
                      double up_m,
                      double* lat_deg,
                      double* lon_deg,
                      double* height_m);

// One system track at one turn.
struct SystemTrack {
  int track_number = 0;                          // I062/040
  double tod_s = 0;                              // time of the estimate, time of day [s]
  double north_m = 0, east_m = 0, height_m = 0;  // the library's x, y, height
  double v_north = 0, v_east = 0;                // vx, vy [m/s]
  bool tentative = false;                        // CNF: not yet confirmed
  bool first = false;                            // TSB: the track's first record
  bool coasting = false;                         // CST: no plot this turn
  bool ended = false;                            // TSE: the track's last record
  int mode3a = -1;                               // 12-bit code, -1 none
  int address = -1;                              // 24-bit Mode S address, -1 none
  std::string callsign;                          // up to 8 characters, empty none
  bool has_flight_level = false;
  double flight_level = 0;  // [FL]
};

struct Cat062Source {
  int sac = 0, sic = 1;  // the tracker's own identity
  int service = 1;       // I062/015
  Site site;
};

// One record (FSPEC and items).
std::string encode_cat062(const SystemTrack& track, const Cat062Source& source);

// Records packed into data blocks and datagrams of at most max_bytes each (one block per
// datagram); a record is never split.
std::vector<std::string> cat062_datagrams(const std::vector<std::string>& records,
                                          std::size_t max_bytes = 1400);

}  // namespace velmora_live

#endif  // VELMORA_TOOLS_LIVE_CAT062_H
