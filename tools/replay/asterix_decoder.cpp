#include "replay/asterix_decoder.h"

#include <cmath>
#include <string>

namespace velmora_replay {
namespace {

constexpr double tod_lsb_s = 1.0 / 128.0;
constexpr double angle_lsb_deg = 360.0 / 65536.0;
constexpr double range_lsb_nm = 1.0 / 256.0;
constexpr double ground_speed_lsb_nm_per_s = 1.0 / 16384.0;
constexpr double flight_level_lsb = 0.25;
constexpr int max_fspec_octets = 4;  // neither category defines more than 28 items

// The bytes of one block left to read; every take is checked first.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  bool has(std::size_t n) const { return left() >= n; }
  // n bytes as a big-endian number; false (nothing read) past the end.
  bool take(std::size_t n, unsigned long long* v) {
    if (!has(n)) return false;
    unsigned long long x = 0;
    for (std::size_t i = 0; i < n; ++i) x = (x << 8) | p_[i];
    p_ += n;
    *v = x;
    return true;
  }
  bool skip(std::size_t n) {
    if (!has(n)) return false;
    p_ += n;
    return true;
  }
  // An extensible item: octets while bit 1 (FX) is set.
  bool take_extensible(unsigned* first) {
    unsigned long long o = 0;
    if (!take(1, &o)) return false;
    *first = static_cast<unsigned>(o);
    while (o & 1) {
      if (!take(1, &o)) return false;
    }
    return true;
  }
  // A repetitive item: a count, then count elements of `size` bytes.
  bool skip_repetitive(std::size_t size) {
    unsigned long long n = 0;
    return take(1, &n) && skip(static_cast<std::size_t>(n) * size);
  }
  // An explicit-length item (SP, RE): a length that counts itself.
  bool skip_explicit() {
    unsigned long long n = 0;
    return take(1, &n) && n >= 1 && skip(static_cast<std::size_t>(n - 1));
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

long long twos_complement(unsigned long long v, int bits) {
  const unsigned long long sign = 1ull << (bits - 1);
  v &= (sign << 1) - 1;
  return (v & sign) ? static_cast<long long>(v) - static_cast<long long>(sign << 1)
                    : static_cast<long long>(v);
}

// FSPEC: the field reference numbers present, as a bit mask (bit 0 is FRN 1).
bool read_fspec(Reader* in, unsigned long long* frns) {
  *frns = 0;
  for (int octet = 0;; ++octet) {
    unsigned long long o = 0;
    if (octet == max_fspec_octets || !in->take(1, &o)) return false;
    for (int bit = 0; bit < 7; ++bit) {
      if (o & (0x80u >> bit)) *frns |= 1ull << (octet * 7 + bit);
    }
    if (!(o & 1)) return true;
  }
}

// A compound item: a primary subfield (extensible) naming subfields of the sizes given, in
// order of its bits from the most significant; size 0 is a spare bit that must be clear.
// sizes_out (when given) receives where each present subfield starts, by index.
bool skip_compound(Reader* in, const int* sizes, int count, unsigned* primary) {
  unsigned long long o = 0;
  if (!in->take(1, &o)) return false;
  *primary = static_cast<unsigned>(o);
  // Further primary octets name no subfield this decoder knows: they must name none.
  unsigned long long more = o;
  while (more & 1) {
    if (!in->take(1, &more) || (more & 0xfe)) return false;
  }
  for (int k = 0; k < count && k < 7; ++k) {
    if (!(o & (0x80u >> k))) continue;
    if (sizes[k] == 0 || !in->skip(static_cast<std::size_t>(sizes[k]))) return false;
  }
  return true;
}

std::string callsign(unsigned long long bits) {
  std::string s;
  for (int i = 7; i >= 0; --i) {
    const unsigned c = (bits >> (6 * i)) & 0x3f;
    if (c >= 1 && c <= 26) {
      s.push_back(static_cast<char>('A' + c - 1));
    } else if (c >= 48 && c <= 57) {
      s.push_back(static_cast<char>('0' + c - 48));
    } else {
      s.push_back(' ');
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One CAT048 record; false where it cannot be read whole.
bool read_cat048(Reader* in, AsterixReport* r) {
  unsigned long long frns = 0;
  if (!read_fspec(in, &frns)) return false;
  unsigned long long v = 0;
  for (int frn = 1; frn <= 28; ++frn) {
    if (!(frns & (1ull << (frn - 1)))) continue;
    switch (frn) {
      case 1:  // I048/010 data source
        if (!in->take(2, &v)) return false;
        r->sac = static_cast<int>(v >> 8);
        r->sic = static_cast<int>(v & 0xff);
        break;
      case 2:  // I048/140 time of day
        if (!in->take(3, &v)) return false;
        r->tod_s = static_cast<double>(v) * tod_lsb_s;
        break;
      case 3: {  // I048/020 target report descriptor
        unsigned first = 0;
        if (!in->take_extensible(&first)) return false;
        r->report_type = static_cast<int>(first >> 5);
        r->detection = r->report_type >= 1 && r->report_type <= 7;
        break;
      }
      case 4:  // I048/040 measured position
        if (!in->take(4, &v)) return false;
        r->has_position = true;
        r->range_m = static_cast<double>(v >> 16) * range_lsb_nm * metres_per_nm;
        r->azimuth_deg = static_cast<double>(v & 0xffff) * angle_lsb_deg;
        break;
      case 5:  // I048/070 Mode 3/A: V, G, L, spare, 12-bit code
        if (!in->take(2, &v)) return false;
        if (!(v & 0xc000)) r->mode3a = static_cast<int>(v & 07777);
        break;
      case 6:  // I048/090 flight level: V, G, 14-bit two's complement in 1/4 FL
        if (!in->take(2, &v)) return false;
        if (!(v & 0xc000)) {
          r->has_flight_level = true;
          r->flight_level = static_cast<double>(twos_complement(v, 14)) * flight_level_lsb;
        }
        break;
      case 7: {  // I048/130 radar plot characteristics: seven subfields of one octet
        unsigned long long o = 0;
        if (!in->take(1, &o)) return false;
        unsigned long long more = o;
        while (more & 1) {
          if (!in->take(1, &more) || (more & 0xfe)) return false;
        }
        for (int k = 0; k < 7; ++k) {
          if (!(o & (0x80u >> k))) continue;
          if (!in->take(1, &v)) return false;
          if (k == 2) r->ssr_amplitude_dbm = static_cast<double>(twos_complement(v, 8));
          if (k == 4) r->psr_amplitude_dbm = static_cast<double>(twos_complement(v, 8));
        }
        break;
      }
      case 8:  // I048/220 aircraft address
        if (!in->take(3, &v)) return false;
        r->address = static_cast<int>(v);
        break;
      case 9:  // I048/240 aircraft identification, eight 6-bit characters
        if (!in->take(6, &v)) return false;
        r->callsign = callsign(v);
        break;
      case 10: {  // I048/250 Mode S MB data: registers of 56 bits and BDS 1, 2
        unsigned long long n = 0;
        if (!in->take(1, &n)) return false;
        for (unsigned long long k = 0; k < n; ++k) {
          unsigned long long mb = 0, bds = 0;
          if (!in->take(7, &mb) || !in->take(1, &bds)) return false;
          if (bds == 0x50 && !r->has_bds50) {
            r->has_bds50 =
                decode_bds50(mb, &r->bds50_speed_mps, &r->bds50_track_deg, &r->bds50_roll_deg);
          }
        }
        break;
      }
      case 11:  // I048/161 track number
        if (!in->take(2, &v)) return false;
        r->track_number = static_cast<int>(v & 0x0fff);
        break;
      case 13:  // I048/200 calculated track velocity, polar
        if (!in->take(4, &v)) return false;
        r->has_track_velocity = true;
        r->track_speed_mps =
            static_cast<double>(v >> 16) * ground_speed_lsb_nm_per_s * metres_per_nm;
        r->track_heading_deg = static_cast<double>(v & 0xffff) * angle_lsb_deg;
        break;
      case 14:    // I048/170 track status
      case 16: {  // I048/030 warning/error conditions
        unsigned first = 0;
        if (!in->take_extensible(&first)) return false;
        break;
      }
      case 20: {  // I048/120 radial Doppler speed: CAL (2 bytes), RDS (repetitive of 6)
        unsigned long long o = 0;
        if (!in->take(1, &o) || (o & 0x3f)) return false;
        if ((o & 0x80) && !in->skip(2)) return false;
        if ((o & 0x40) && !in->skip_repetitive(6)) return false;
        break;
      }
      case 27:  // SP
      case 28:  // RE
        if (!in->skip_explicit()) return false;
        break;
      default: {
        // Fixed items by FRN: 12 I048/042, 15 I048/210, 17 I048/080, 18 I048/100, 19 I048/110,
        // 21 I048/230, 22 I048/260, 23 I048/055, 24 I048/050, 25 I048/065, 26 I048/060.
        static const int fixed[29] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0,
                                      4, 0, 2, 4, 2, 0, 2, 7, 1, 2, 1, 2, 0, 0};
        if (fixed[frn] == 0 || !in->skip(static_cast<std::size_t>(fixed[frn]))) return false;
      }
    }
  }
  return true;
}

bool read_cat034(Reader* in, ServiceMessage* m) {
  unsigned long long frns = 0;
  if (!read_fspec(in, &frns)) return false;
  if (frns >> 14) return false;  // CAT034 defines 14 items
  unsigned long long v = 0;
  // I034/050 subfields: COM, two spares, PSR, SSR, MDS (two octets), a spare.
  static const int status_sizes[7] = {1, 0, 0, 1, 1, 2, 0};
  // I034/060: COM, two spares, PSR, SSR, MDS, a spare.
  static const int mode_sizes[7] = {1, 0, 0, 1, 1, 1, 0};
  for (int frn = 1; frn <= 14; ++frn) {
    if (!(frns & (1ull << (frn - 1)))) continue;
    unsigned primary = 0;
    switch (frn) {
      case 1:  // I034/010 data source
        if (!in->take(2, &v)) return false;
        m->sac = static_cast<int>(v >> 8);
        m->sic = static_cast<int>(v & 0xff);
        break;
      case 2:  // I034/000 message type
        if (!in->take(1, &v)) return false;
        m->type = static_cast<int>(v);
        break;
      case 3:  // I034/030 time of day
        if (!in->take(3, &v)) return false;
        m->tod_s = static_cast<double>(v) * tod_lsb_s;
        break;
      case 4:  // I034/020 sector number, 360/256 degrees
        if (!in->take(1, &v)) return false;
        m->sector_deg = static_cast<double>(v) * 360.0 / 256.0;
        break;
      case 5:   // I034/041 antenna rotation period
      case 12:  // I034/090 collimation error
        if (!in->skip(2)) return false;
        break;
      case 6:
        if (!skip_compound(in, status_sizes, 7, &primary)) return false;
        break;
      case 7:
        if (!skip_compound(in, mode_sizes, 7, &primary)) return false;
        break;
      case 8:  // I034/070 message counts
        if (!in->skip_repetitive(2)) return false;
        break;
      case 9:   // I034/100 generic polar window
      case 11:  // I034/120 3D position of the data source
        if (!in->skip(8)) return false;
        break;
      case 10:  // I034/110 data filter
        if (!in->skip(1)) return false;
        break;
      default:  // 13 RE, 14 SP
        if (!in->skip_explicit()) return false;
    }
  }
  return true;
}

}  // namespace

bool decode_bds50(unsigned long long mb, double* speed_mps, double* track_deg, double* roll_deg) {
  // Bit 1 is the first (most significant) of the 56.
  auto bits = [mb](int first, int count) {
    return static_cast<int>((mb >> (56 - (first + count - 1))) & ((1ull << count) - 1));
  };
  if (!bits(12, 1) || !bits(24, 1)) return false;
  int roll = bits(3, 9);  // 45/256 degree steps, sign in bit 2
  if (bits(2, 1)) roll -= 512;
  *roll_deg = bits(1, 1) ? roll * 45.0 / 256.0 : std::nan("");
  int track = bits(14, 10);
  if (bits(13, 1)) track -= 1024;
  double deg = track * 90.0 / 512.0;
  if (deg < 0) deg += 360.0;
  *track_deg = deg;
  *speed_mps = bits(25, 10) * 2.0 * mps_per_knot;  // 2 kt a step
  return true;
}

bool decode_datagram(const std::uint8_t* data, std::size_t size, DatagramContent* out) {
  bool whole = true;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t left = size - at;
    if (left < 3) {
      ++out->malformed;
      return false;
    }
    const unsigned cat = data[at];
    const std::size_t len = (static_cast<std::size_t>(data[at + 1]) << 8) | data[at + 2];
    if (len < 3 || len > left) {
      ++out->malformed;
      return false;
    }
    ++out->blocks;
    Reader block(data + at + 3, len - 3);
    at += len;
    if (cat != 48 && cat != 34) {
      ++out->other_category_blocks;
      continue;
    }
    while (block.left() > 0) {
      bool ok;
      if (cat == 48) {
        AsterixReport r;
        r.category = 48;
        r.block = out->blocks;
        ok = read_cat048(&block, &r);
        if (ok) out->reports.push_back(r);
      } else {
        ServiceMessage m;
        ok = read_cat034(&block, &m);
        if (ok) out->service.push_back(m);
      }
      if (!ok) {
        ++out->malformed;
        whole = false;
        break;
      }
    }
  }
  return whole;
}

}  // namespace velmora_replay
