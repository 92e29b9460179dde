// A small ASTERIX encoder for the replay tests: CAT048 and CAT001 records, data blocks, raw
// recordings and pcap captures of UDP datagrams, and a few scans of straight-flying aircraft.
#ifndef VELMORA_TOOLS_REPLAY_TEST_RECORDING_H
#define VELMORA_TOOLS_REPLAY_TEST_RECORDING_H

#include <string>
#include <vector>

namespace velmora_replay_test {

// One CAT048 target report; negative or empty values leave their item out.
struct Cat048 {
  double tod_s = -1;
  int typ = 5;          // I048/020 TYP: 5 single Mode S roll-call
  double range_m = -1;  // I048/040, with the azimuth
  double azimuth_deg = 0;
  int mode3a = -1;      // I048/070
  bool has_fl = false;  // I048/090
  double fl = 0;
  int address = -1;        // I048/220
  std::string callsign;    // I048/240
  bool has_bds50 = false;  // I048/250 with one BDS 5,0 register
  double bds50_speed_mps = 0, bds50_track_deg = 0;
  double bds50_roll_deg = 1e9;  // beyond +-90: no valid roll angle
  int track_number = -1;        // I048/161
  bool has_velocity = false;    // I048/200
  double speed_mps = 0, heading_deg = 0;
};

std::string encode(const Cat048& r);

// A CAT001 plot record (I001/020 TYP 0, SSR) or track record (TYP 1).
std::string encode_cat001_plot(
    double tod_s, double range_m, double azimuth_deg, double fl, int mode3a);
std::string encode_cat001_track(double tod_s, double range_m, double azimuth_deg, int number);

// A CAT034 service message: I034/010, 000 (1 north marker, 2 sector crossing), 030 and, for a
// sector crossing, 020.
std::string encode_cat034(int type, double tod_s, double sector_deg);

// A data block: category, 16-bit length, records.
std::string block(int category, const std::vector<std::string>& records);

void write_file(const std::string& path, const std::string& bytes);
// Concatenated blocks.
void write_raw(const std::string& path, const std::vector<std::string>& blocks);
// One Ethernet/IPv4/UDP datagram per element, each carrying the given blocks.
void write_pcap(const std::string& path,
                const std::vector<std::vector<std::string>>& datagrams,
                int udp_port = 8600);
// The same as pcapng: a section header, one Ethernet interface, one enhanced packet each.
void write_pcapng(const std::string& path,
                  const std::vector<std::vector<std::string>>& datagrams,
                  int udp_port = 8600);

// Aircraft flying straight and level, seen by a radar at the origin whose antenna turns
// clockwise from north once per period; one CAT048 report per aircraft per turn at the time the
// beam crosses it, with BDS 5,0 and the radar's own track number.
struct Aircraft {
  int address;
  double north_m, east_m;  // position at the first turn's start
  double v_north, v_east;  // [m/s]
  double fl;
};
std::vector<Cat048> scans(const std::vector<Aircraft>& aircraft,
                          int turns,
                          double period_s,
                          double start_tod_s,
                          double radar_height_m);

}  // namespace velmora_replay_test

#endif  // VELMORA_TOOLS_REPLAY_TEST_RECORDING_H
