/*
 * Turns plain numbers into the octets of ASTERIX records and wraps them into recordings on disk.
 * Each record encoder collects its items in a map keyed by field reference number, and record()
 * puts the matching FSPEC in front of them. Records then go through block(), and the blocks are
 * written either as they are or inside UDP datagrams in a capture file. scans() stands at the
 * start of that path: it computes target reports from straight flight, ready for encode(). No
 * state is kept between calls, so equal input gives equal bytes.
 */
#include "replay/test_recording.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

namespace velmora_replay_test {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double metres_per_nm = 1852.0;
constexpr double mps_per_knot = 1852.0 / 3600.0;

// ASTERIX and network headers are big-endian, so the high octet goes first. Bits above the
// sixteenth are dropped silently; callers mask or scale beforehand.
void put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>((v >> 8) & 0xff));
  s.push_back(static_cast<char>(v & 0xff));
}
void put24(std::string& s, unsigned v) {
  s.push_back(static_cast<char>((v >> 16) & 0xff));
  put16(s, v & 0xffff);
}

// FSPEC for the items present, by field reference number (1-based), 7 to an octet.
std::string fspec(const std::map<int, std::string>& items) {
  // The map must hold at least one item, since rbegin() of an empty map is undefined. Its highest
  // key sets the length: key 7 gives (7 + 6) / 7 = 1 octet, key 8 gives 2.
  const int last = items.rbegin()->first;
  const int octets = (last + 6) / 7;
  std::string f(static_cast<std::size_t>(octets), '\0');
  for (const auto& kv : items) {
    const int i = kv.first - 1;
    // Seven items fill bits 0x80 down to 0x02, which leaves 0x01 free for the extension flag. Key
    // 8 becomes i = 7 and so sets 0x80 of the second octet.
    f[static_cast<std::size_t>(i / 7)] |= static_cast<char>(0x80 >> (i % 7));
  }
  for (int k = 0; k + 1 < octets; ++k) f[static_cast<std::size_t>(k)] |= 1;  // FX
  return f;
}

// The map iterates in ascending key order, which is the order a decoder reads the items in after
// the FSPEC. An unordered container would break this.
std::string record(const std::map<int, std::string>& items) {
  std::string r = fspec(items);
  for (const auto& kv : items) r += kv.second;
  return r;
}

unsigned angle16(double deg) {
  double d = std::fmod(deg, 360.0);
  if (d < 0) d += 360.0;
  // One unit is 360/65536 degree, so 90 degrees gives 16384. An angle just below 360, such as
  // 359.998, rounds up to 65536, and the mask brings it back to 0, which is north again.
  return static_cast<unsigned>(std::lround(d / 360.0 * 65536.0)) & 0xffff;
}

unsigned tod24(double tod) { return static_cast<unsigned>(std::lround(tod * 128.0)) & 0xffffff; }

// Every result is at most 57 and so fits the six bits encode() shifts by. Lower-case letters and
// other characters become a space.
char ia5(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 1);
  if (c >= '0' && c <= '9') return static_cast<char>(c - '0' + 48);
  return 32;
}

unsigned long long bds50(double speed_mps, double track_deg, double roll_deg) {
  unsigned long long mb = 0;
  auto set = [&mb](int first, int count, unsigned long long v) {
    // Bits are numbered from 1 at the most significant end of the 56-bit register, as in the Mode
    // S tables. Field 25 with 10 bits ends at bit 34 and is therefore shifted left by 22.
    mb |= (v & ((1ull << count) - 1)) << (56 - (first + count - 1));
  };
  double t = std::fmod(track_deg, 360.0);
  if (t < 0) t += 360.0;
  // Rounding near 360 degrees can reach 2048, which the remainder turns into 0. West is negative:
  // 270 degrees gives 1536, then -512, stored as sign bit 1 and -512 + 1024 = 512 in the ten bits
  // below.
  long track = std::lround(t * 512.0 / 90.0) % 2048;  // 11 bits with the sign
  if (track >= 1024) track -= 2048;
  // When the roll is out of range, bits 1 to 11 stay zero, and the zero status bit tells a decoder
  // that there is no roll angle. Track and speed are still set.
  if (std::fabs(roll_deg) <= 90) {
    long roll = std::lround(roll_deg * 256.0 / 45.0);
    set(1, 1, 1);
    set(2, 1, roll < 0 ? 1 : 0);
    set(3, 9, static_cast<unsigned long long>(roll < 0 ? roll + 512 : roll));
  }
  set(12, 1, 1);
  set(13, 1, track < 0 ? 1 : 0);
  set(14, 10, static_cast<unsigned long long>(track < 0 ? track + 1024 : track));
  set(24, 1, 1);
  set(25, 10, static_cast<unsigned long long>(std::lround(speed_mps / mps_per_knot / 2.0)));
  return mb;
}

}  // namespace

std::string encode(const Cat048& r) {
  std::map<int, std::string> it;
  // The explicit length matters for literals like this one: where they contain a zero octet, as in
  // the frame headers below, the string would otherwise end there.
  it[1] = std::string("\x14\x81", 2);  // SAC 20, SIC 129
  if (r.tod_s >= 0) {
    std::string s;
    put24(s, tod24(r.tod_s));
    it[2] = s;
  }
  it[3] = std::string(1, static_cast<char>((r.typ & 7) << 5));
  if (r.range_m >= 0) {
    std::string s;
    // The unit is 1/256 nautical mile, so 1852 m gives 256. The CAT001 encoders use 1/128 instead.
    put16(s, static_cast<unsigned>(std::lround(r.range_m / metres_per_nm * 256.0)));
    put16(s, angle16(r.azimuth_deg));
    it[4] = s;
  }
  if (r.mode3a >= 0) {
    std::string s;
    put16(s, static_cast<unsigned>(r.mode3a) & 07777);
    it[5] = s;
  }
  // A flag decides here, not the sign, because a flight level may be negative: -1 becomes -4
  // quarter levels, or 0x3ffc in 14 bits. The two flag bits above stay zero.
  if (r.has_fl) {
    std::string s;
    put16(s, static_cast<unsigned>(std::lround(r.fl * 4.0)) & 0x3fff);  // two's complement
    it[6] = s;
  }
  if (r.address >= 0) {
    std::string s;
    put24(s, static_cast<unsigned>(r.address));
    it[8] = s;
  }
  if (!r.callsign.empty()) {
    std::string c = r.callsign;
    // Pads with spaces or cuts to eight characters, so that 8 times 6 bits always fill the item's
    // six octets.
    c.resize(8, ' ');
    unsigned long long bits = 0;
    for (char ch : c) bits = (bits << 6) | static_cast<unsigned>(ia5(ch));
    std::string s;
    for (int i = 5; i >= 0; --i) s.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
    it[9] = s;
  }
  if (r.has_bds50) {
    const unsigned long long mb = bds50(r.bds50_speed_mps, r.bds50_track_deg, r.bds50_roll_deg);
    // The repetition count comes first, then the seven register octets and the register's code,
    // nine octets in all.
    std::string s(1, '\x01');
    for (int i = 6; i >= 0; --i) s.push_back(static_cast<char>((mb >> (8 * i)) & 0xff));
    s.push_back(static_cast<char>(0x50));
    it[10] = s;
  }
  if (r.track_number >= 0) {
    std::string s;
    put16(s, static_cast<unsigned>(r.track_number) & 0x0fff);
    it[11] = s;
  }
  if (r.has_velocity) {
    std::string s;
    // Speed is in 2^-14 nautical miles per second: 150 m/s gives 1327.
    put16(s, static_cast<unsigned>(std::lround(r.speed_mps / metres_per_nm * 16384.0)));
    put16(s, angle16(r.heading_deg));
    it[13] = s;
  }
  return record(it);
}

std::string encode_cat001_plot(
    double tod_s, double range_m, double azimuth_deg, double fl, int mode3a) {
  std::map<int, std::string> it;
  it[1] = std::string("\x01\x02", 2);
  it[2] = std::string(1, '\x20');  // plot, SSR
  std::string pos;
  put16(pos, static_cast<unsigned>(std::lround(range_m / metres_per_nm * 128.0)));
  put16(pos, angle16(azimuth_deg));
  it[3] = pos;
  std::string a;
  put16(a, static_cast<unsigned>(mode3a) & 07777);
  it[4] = a;
  std::string h;
  put16(h, static_cast<unsigned>(std::lround(fl * 4.0)) & 0x3fff);
  it[5] = h;
  std::string t;
  // Only the low 16 bits of the time are sent, so it repeats every 512 s: 1000 s is sent as 62464,
  // which reads as 488 s. A reader needs the missing multiple of 512 s from elsewhere.
  put16(t, static_cast<unsigned>(std::lround(tod_s * 128.0)) & 0xffff);
  it[7] = t;
  return record(it);
}

std::string encode_cat001_track(double tod_s, double range_m, double azimuth_deg, int number) {
  // Track layout: 010, 020, 161, 040, 042, 200, 070, FX, 090, 141.
  std::map<int, std::string> it;
  it[1] = std::string("\x01\x02", 2);
  it[2] = std::string(1, '\xa0');  // track, SSR
  std::string n;
  put16(n, static_cast<unsigned>(number));
  it[3] = n;
  std::string pos;
  put16(pos, static_cast<unsigned>(std::lround(range_m / metres_per_nm * 128.0)));
  put16(pos, angle16(azimuth_deg));
  it[4] = pos;
  std::string t;
  put16(t, static_cast<unsigned>(std::lround(tod_s * 128.0)) & 0xffff);
  // The FX in the layout above takes no number of its own, so the time is item 9 and lands in the
  // second FSPEC octet.
  it[9] = t;
  return record(it);
}

std::string encode_cat034(int type, double tod_s, double sector_deg) {
  std::map<int, std::string> it;
  it[1] = std::string("\x14\x81", 2);  // SAC 20, SIC 129
  it[2] = std::string(1, static_cast<char>(type));
  std::string s;
  put24(s, tod24(tod_s));
  it[3] = s;
  if (type == 2) {
    // One unit is 1/256 of a turn, so 90 degrees gives 64; a value that rounds up to 256 wraps to
    // 0.
    it[4] = std::string(1, static_cast<char>(std::lround(sector_deg / 360.0 * 256.0) & 0xff));
  }
  return record(it);
}

std::string block(int category, const std::vector<std::string>& records) {
  std::string body;
  for (const std::string& r : records) body += r;
  std::string b(1, static_cast<char>(category));
  // The length counts the three header octets too. It has 16 bits, so the records together must
  // not exceed 65532 octets.
  put16(b, static_cast<unsigned>(body.size() + 3));
  return b + body;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here, because writing to a stream that did not open leaves it
  // failed.
  if (!f) throw std::runtime_error("cannot write " + path);
}

void write_raw(const std::string& path, const std::vector<std::string>& blocks) {
  std::string all;
  for (const std::string& b : blocks) all += b;
  write_file(path, all);
}

namespace {

// Capture file headers are written little-endian, unlike the big-endian packet contents built with
// put16().
void le32(std::string& out, unsigned v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// An Ethernet frame of one IPv4/UDP datagram carrying the blocks.
std::string udp_frame(const std::vector<std::string>& blocks, int udp_port) {
  std::string payload;
  for (const std::string& b : blocks) payload += b;
  std::string udp;
  put16(udp, 40000);
  put16(udp, static_cast<unsigned>(udp_port));
  put16(udp, static_cast<unsigned>(8 + payload.size()));
  // A zero UDP checksum means "not computed", which IPv4 permits.
  put16(udp, 0);
  udp += payload;
  std::string ip = std::string("\x45\x00", 2);
  put16(ip, static_cast<unsigned>(20 + udp.size()));
  ip += std::string("\x00\x00\x40\x00\x40\x11\x00\x00", 8);
  ip += std::string("\x0a\x00\x00\x01\xef\x00\x00\x01", 8);
  std::string frame(12, '\0');
  frame += std::string("\x08\x00", 2);
  return frame + ip + udp;
}

}  // namespace

void write_pcapng(const std::string& path,
                  const std::vector<std::vector<std::string>>& datagrams,
                  int udp_port) {
  std::string out;
  // Section header block: byte-order magic, version 1.0, section length unknown.
  le32(out, 0x0a0d0d0au);
  // Each pcapng block gives its full length both before and after its body, so the two values must
  // be changed together. Here it is seven 32-bit words.
  le32(out, 28);
  le32(out, 0x1a2b3c4du);
  le32(out, 1);  // major 1, minor 0
  le32(out, 0xffffffffu);
  le32(out, 0xffffffffu);
  le32(out, 28);
  // Interface description block: Ethernet, snap length 65535.
  le32(out, 1);
  le32(out, 20);
  le32(out, 1);
  le32(out, 65535);
  le32(out, 20);
  unsigned second = 0;
  for (const auto& blocks : datagrams) {
    std::string frame = udp_frame(blocks, udp_port);
    const unsigned len = static_cast<unsigned>(frame.size());
    // Packet data must end on a 32-bit boundary, while len keeps the true size: a 61-octet frame
    // is padded to 64, and the total becomes 32 + 64 = 96.
    frame.resize((frame.size() + 3) / 4 * 4, '\0');
    const unsigned total = 32 + static_cast<unsigned>(frame.size());
    // Without a resolution option, pcapng timestamps count microseconds. Datagrams are one second
    // apart from zero, regardless of the times in their reports.
    const unsigned long long us = 1000000ull * second++;
    le32(out, 6);
    le32(out, total);
    le32(out, 0);
    le32(out, static_cast<unsigned>(us >> 32));
    le32(out, static_cast<unsigned>(us & 0xffffffffu));
    le32(out, len);
    le32(out, len);
    out += frame;
    le32(out, total);
  }
  write_file(path, out);
}

void write_pcap(const std::string& path,
                const std::vector<std::vector<std::string>>& datagrams,
                int udp_port) {
  std::string out;
  auto w32 = [&out](unsigned v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto w16 = [&out](unsigned v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
  };
  // The byte order of this magic number tells a reader that the fields are little-endian and that
  // timestamps are in seconds and microseconds. Frames follow unpadded here.
  w32(0xa1b2c3d4u);
  w16(2);
  w16(4);
  w32(0);
  w32(0);
  w32(65535);
  w32(1);  // Ethernet
  unsigned second = 0;
  for (const auto& blocks : datagrams) {
    const std::string frame = udp_frame(blocks, udp_port);
    w32(second++);
    w32(0);
    w32(static_cast<unsigned>(frame.size()));
    w32(static_cast<unsigned>(frame.size()));
    out += frame;
  }
  write_file(path, out);
}

std::vector<Cat048> scans(const std::vector<Aircraft>& aircraft,
                          int turns,
                          double period_s,
                          double start_tod_s,
                          double radar_height_m) {
  std::vector<std::pair<double, Cat048>> out;
  for (int k = 0; k < turns; ++k) {
    for (std::size_t i = 0; i < aircraft.size(); ++i) {
      const Aircraft& a = aircraft[i];
      // The beam crosses the aircraft where its azimuth equals the antenna's: two fixed-point
      // steps from the turn's start are plenty at these speeds.
      double t = k * period_s;
      for (int it = 0; it < 3; ++it) {
        const double n = a.north_m + a.v_north * t, e = a.east_m + a.v_east * t;
        double az = std::atan2(e, n) * 180.0 / pi;
        if (az < 0) az += 360.0;
        // Always counted from the turn's start, so each pass replaces the estimate instead of
        // adding to it. With a 4 s period, an aircraft due east is met 1 s into the turn.
        t = k * period_s + az / 360.0 * period_s;
      }
      const double n = a.north_m + a.v_north * t, e = a.east_m + a.v_east * t;
      // A flight level is 100 ft, or 30.48 m. The height above the radar enters the range below,
      // making it a slant range.
      const double h = a.fl * 30.48 - radar_height_m;
      Cat048 r;
      // Wraps at midnight, whereas t runs on: a start at 86390 s with t = 12 gives 2 s.
      r.tod_s = std::fmod(start_tod_s + t, 86400.0);
      r.range_m = std::sqrt(n * n + e * e + h * h);
      r.azimuth_deg = std::atan2(e, n) * 180.0 / pi;
      if (r.azimuth_deg < 0) r.azimuth_deg += 360.0;
      r.has_fl = true;
      r.fl = a.fl;
      r.address = a.address;
      // The base is octal, so the codes count on in octal digits: index 8 gets 01010.
      r.mode3a = 01000 + static_cast<int>(i);
      r.callsign = "TST" + std::to_string(i);
      r.has_bds50 = true;
      r.bds50_speed_mps = std::hypot(a.v_north, a.v_east);
      r.bds50_track_deg = std::atan2(a.v_east, a.v_north) * 180.0 / pi;
      r.bds50_roll_deg = 0;  // wings level
      r.track_number = 100 + static_cast<int>(i);
      r.has_velocity = true;
      r.speed_mps = r.bds50_speed_mps;
      r.heading_deg = r.bds50_track_deg < 0 ? r.bds50_track_deg + 360.0 : r.bds50_track_deg;
      out.push_back({t, r});
    }
  }
  // Aircraft are visited in list order, not in beam order, so the reports need sorting. The key is
  // the unwrapped t, since tod_s would move reports after midnight to the front. Equal times keep
  // their list order.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<Cat048> reports;
  for (auto& p : out) reports.push_back(p.second);
  return reports;
}

}  // namespace velmora_replay_test
