/*
 * Encodes system tracks as ASTERIX CAT062 records and packs the records into datagrams. The
 * encoder builds each item's octets under its FRN in an ordered map, converting the track's local
 * east, north, up position to WGS 84 on the way. The map then yields both the FSPEC, which says
 * what items are present, and the items in the order the FSPEC announces them. Packing is a
 * separate step that puts whole records behind a block header.
 */
#include "live/cat062.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace velmora_live {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double wgs84_a = 6378137.0;
constexpr double wgs84_f = 1.0 / 298.257223563;
// First eccentricity squared, from the flattening: e2 = f (2 - f).
constexpr double wgs84_e2 = wgs84_f * (2.0 - wgs84_f);

// FRNs of the CAT062 user application profile.
enum Frn {
  frn_010 = 1,
  frn_015 = 3,
  frn_070 = 4,
  frn_105 = 5,
  frn_100 = 6,
  frn_185 = 7,
  frn_060 = 9,
  frn_245 = 10,
  frn_380 = 11,
  frn_040 = 12,
  frn_080 = 13,
  frn_136 = 17,
};

// Appends the low `bytes` octets of v, most significant first: 0x1234 in 2 bytes gives 0x12, 0x34.
void put(std::string& s, unsigned long long v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A signed quantity in units of lsb, two's complement in `bytes`, held at the ends of its range.
void put_signed(std::string& s, double value, double lsb, int bytes) {
  // For 2 bytes top is 32767, so the count is held to -32768 .. 32767: an excessive value
  // saturates instead of wrapping to the opposite sign. The mask below then keeps the two's
  // complement bits, -1 becoming 0xffff.
  const long long top = (1ll << (8 * bytes - 1)) - 1;
  const long long n = std::clamp<long long>(std::llround(value / lsb), -top - 1, top);
  put(s, static_cast<unsigned long long>(n) & ((1ull << (8 * bytes)) - 1), bytes);
}

// The six-bit code of a character: A to Z give 1 to 26, digits keep their ASCII codes 48 to 57.
// Lower-case letters fall through to space.
unsigned ia5(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 1);
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 48);
  return 32;  // space, and any character the alphabet lacks
}

// Seven presence bits an octet, from the top, with the lowest bit saying that another octet
// follows. FRN 17 as the highest needs (17 + 6) / 7 = 3 octets and sets bit 0x20 of the third. The
// map must not be empty, since its last key is read.
std::string fspec(const std::map<int, std::string>& items) {
  const int last = items.rbegin()->first;
  const int octets = (last + 6) / 7;
  std::string f(static_cast<std::size_t>(octets), '\0');
  for (const auto& kv : items) {
    const int i = kv.first - 1;
    f[static_cast<std::size_t>(i / 7)] |= static_cast<char>(0x80 >> (i % 7));
  }
  for (int k = 0; k + 1 < octets; ++k) f[static_cast<std::size_t>(k)] |= 1;
  return f;
}

}  // namespace

void tangent_to_wgs84(const Site& site,
                      double east_m,
                      double north_m,
                      double up_m,
                      double* lat_deg,
                      double* lon_deg,
                      double* height_m) {
  const double lat0 = site.lat_deg * pi / 180.0, lon0 = site.lon_deg * pi / 180.0;
  const double sl = std::sin(lat0), cl = std::cos(lat0), so = std::sin(lon0), co = std::cos(lon0);
  // The ellipsoid's radius of curvature in the prime vertical at the site.
  const double n0 = wgs84_a / std::sqrt(1.0 - wgs84_e2 * sl * sl);
  // The site in earth-centred coordinates, then the point along the site's east, north, up.
  const double x =
      (n0 + site.height_m) * cl * co - so * east_m - sl * co * north_m + cl * co * up_m;
  const double y =
      (n0 + site.height_m) * cl * so + co * east_m - sl * so * north_m + cl * so * up_m;
  const double z = (n0 * (1.0 - wgs84_e2) + site.height_m) * sl + cl * north_m + sl * up_m;
  // Back to latitude by fixed-point iteration (converges to well below a millimetre in five
  // steps for any height an aircraft flies at).
  const double p = std::hypot(x, y);
  // This first guess is exact for a point on the ellipsoid; the loop corrects it for height, each
  // pass taking the height from the current latitude and then the latitude from that height.
  double lat = std::atan2(z, p * (1.0 - wgs84_e2));
  double h = 0;
  for (int i = 0; i < 6; ++i) {
    const double s = std::sin(lat);
    const double n = wgs84_a / std::sqrt(1.0 - wgs84_e2 * s * s);
    h = p / std::cos(lat) - n;
    lat = std::atan2(z, p * (1.0 - wgs84_e2 * n / (n + h)));
  }
  *lat_deg = lat * 180.0 / pi;
  *lon_deg = std::atan2(y, x) * 180.0 / pi;
  *height_m = h;
}

std::string encode_cat062(const SystemTrack& t, const Cat062Source& source) {
  std::map<int, std::string> it;
  std::string s;
  put(s,
      (static_cast<unsigned>(source.sac) & 0xff) << 8 | (static_cast<unsigned>(source.sic) & 0xff),
      2);
  it[frn_010] = s;
  it[frn_015] = std::string(1, static_cast<char>(source.service & 0xff));
  s.clear();
  double tod = std::fmod(t.tod_s, 86400.0);
  // fmod keeps the sign of its argument, so a time of -1 s becomes 86399 s, the day before.
  if (tod < 0) tod += 86400.0;
  put(s, static_cast<unsigned long long>(std::llround(tod / cat062_time_lsb_s)) & 0xffffff, 3);
  it[frn_070] = s;
  double lat = 0, lon = 0, h = 0;
  tangent_to_wgs84(source.site, t.east_m, t.north_m, t.height_m, &lat, &lon, &h);
  s.clear();
  put_signed(s, lat, cat062_wgs84_lsb_deg, 4);
  put_signed(s, lon, cat062_wgs84_lsb_deg, 4);
  it[frn_105] = s;
  s.clear();
  put_signed(s, t.east_m, cat062_position_lsb_m, 3);
  put_signed(s, t.north_m, cat062_position_lsb_m, 3);
  it[frn_100] = s;
  s.clear();
  put_signed(s, t.v_east, cat062_velocity_lsb_mps, 2);
  put_signed(s, t.v_north, cat062_velocity_lsb_mps, 2);
  it[frn_185] = s;
  // A negative code means none: the item stays out of the map and so out of the FSPEC. The address
  // below follows the same rule. The mask keeps twelve bits, four octal digits.
  if (t.mode3a >= 0) {
    s.clear();
    put(s, static_cast<unsigned>(t.mode3a) & 07777, 2);
    it[frn_060] = s;
  }
  if (!t.callsign.empty()) {
    // STI 0: the callsign the aircraft downlinked; eight 6-bit characters, space-filled.
    std::string c = t.callsign.substr(0, 8);
    c.resize(8, ' ');
    unsigned long long bits = 0;
    // Eight characters of 6 bits make 48 bits, exactly the 6 octets written after the STI octet,
    // first character in the top bits.
    for (char ch : c) bits = (bits << 6) | ia5(ch);
    s.assign(1, '\0');
    put(s, bits, 6);
    it[frn_245] = s;
  }
  if (t.address >= 0) {
    s.assign(1, static_cast<char>(0x80));  // the ADR subfield alone
    put(s, static_cast<unsigned>(t.address) & 0xffffff, 3);
    it[frn_380] = s;
  }
  s.clear();
  put(s, static_cast<unsigned>(t.track_number) & 0xffff, 2);
  it[frn_040] = s;
  // Track status in four octets: MON (one radar), CNF; TSE, TSB; nothing of the third; CST.
  s.clear();
  // The 0x01 in the first three octets is the extension bit announcing another octet; the third is
  // sent only to reach the fourth, which leaves it clear.
  s.push_back(static_cast<char>(0x80 | (t.tentative ? 0x02 : 0) | 0x01));
  s.push_back(static_cast<char>((t.ended ? 0x40 : 0) | (t.first ? 0x20 : 0) | 0x01));
  s.push_back(static_cast<char>(0x01));
  s.push_back(static_cast<char>(t.coasting ? 0x80 : 0));
  it[frn_080] = s;
  if (t.has_flight_level) {
    s.clear();
    put_signed(s, t.flight_level, cat062_flight_level_lsb, 2);
    it[frn_136] = s;
  }
  std::string r = fspec(it);
  for (const auto& kv : it) r += kv.second;
  return r;
}

std::vector<std::string> cat062_datagrams(const std::vector<std::string>& records,
                                          std::size_t max_bytes) {
  std::vector<std::string> out;
  std::string body;
  auto flush = [&]() {
    if (body.empty()) return;
    std::string b(1, static_cast<char>(62));
    // The block length counts its own header: one category octet and two length octets.
    put(b, body.size() + 3, 2);
    out.push_back(b + body);
    body.clear();
  };
  for (const std::string& r : records) {
    // The 3 is that header. With max_bytes 100, records of 48 and 49 octets share a datagram. A
    // record too long by itself is not split but goes out in a block of its own.
    if (!body.empty() && body.size() + r.size() + 3 > max_bytes) flush();
    body += r;
  }
  flush();
  return out;
}

}  // namespace velmora_live
