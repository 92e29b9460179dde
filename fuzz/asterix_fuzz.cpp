// The live tracker's datagram decoder (tools/replay/asterix_decoder.h) on arbitrary bytes: it
// never reads outside the datagram (the sanitizers watch), and whatever it returns lies within
// what the items can encode.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "replay/asterix_decoder.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora_replay::DatagramContent out;
  const bool whole = velmora_replay::decode_datagram(data, size, &out);
  check(whole == (out.malformed == 0));
  // A block is at least its 3-byte header, a record at least its FSPEC octet.
  check(static_cast<std::size_t>(out.blocks) * 3 <= size);
  check(out.reports.size() + out.service.size() <= size);
  for (const velmora_replay::AsterixReport& r : out.reports) {
    check(r.tod_s == -1 || within(r.tod_s, 0, 131072.0));
    if (r.has_position) {
      check(within(r.range_m, 0, 256.0 * 1852.0) && within(r.azimuth_deg, 0, 360.0));
    }
    if (r.has_flight_level) check(within(r.flight_level, -2048.0, 2048.0));
    check(r.mode3a >= -1 && r.mode3a <= 07777);
    check(r.address >= -1 && r.address <= 0xffffff);
    check(r.callsign.size() <= 8);
    if (r.has_bds50) check(within(r.bds50_track_deg, 0, 360.0));
  }
  for (const velmora_replay::ServiceMessage& m : out.service) {
    check(m.type >= 0 && m.type <= 255);
    check(m.tod_s == -1 || within(m.tod_s, 0, 131072.0));
  }
  return 0;
}
