// The fixed realistic scene under arbitrary RadarPara records: the first record is given with
// track_process_parameters_initial, a second one (when the bytes hold one) replaces it with
// track_process_parameters_modify halfway through. A record is either the raw bytes or the
// plausible record with a few byte ranges overwritten, so that both wholly hostile records and
// single bad fields in an otherwise sound one are reached. CheckedHost checks every answer;
// positions must stay finite while every record is plausible (finite fields, process noise and
// speeds that are not negative, revisit periods and lead times a radar could have).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/checked_host.h"
#include "fuzz/fuzz_input.h"
#include "velmora.h"

namespace {

using velmora_fuzz::Bytes;
using velmora_fuzz::CheckedHost;

RadarPara read_params(Bytes& in) {
  RadarPara p = velmora_fuzz::plausible_params();
  if (in.byte() % 2 == 0) {
    in.fill(&p, sizeof p);
    return p;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(&p);
  for (int n = 1 + in.byte() % 4; n > 0; --n) {
    std::size_t offset = (std::size_t{in.byte()} << 8 | in.byte()) % sizeof p;
    const std::size_t length = 1 + in.byte() % 8;
    for (std::size_t k = 0; k < length && offset < sizeof p; ++k) bytes[offset++] = in.byte();
  }
  return p;
}

bool plausible(const RadarPara& p) {
  auto finite_in = [](float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
  };
  // Every float of the record is finite (the reserved bytes are never read).
  const float* zones[] = {p.init_zone_range_max,   p.init_zone_range_min,  p.init_zone_azimuth_max,
                          p.init_zone_azimuth_min, p.beam_zone_range_max,  p.beam_zone_range_min,
                          p.beam_zone_azimuth_max, p.beam_zone_azimuth_min};
  for (const float* table : zones) {
    for (int i = 0; i < 30; ++i) {
      if (!std::isfinite(table[i])) return false;
    }
  }
  bool ok = finite_in(p.height_offset, -1e5f, 1e5f) && finite_in(p.output_lead_time, -100, 100) &&
            finite_in(p.init_speed_max, 0, 1e4f) && finite_in(p.init_speed_min, 0, 1e4f);
  for (float T : p.revisit_period) ok = ok && finite_in(T, 0, 100);
  for (float q : {p.q_model1, p.q_model2_fast, p.q_model2_slow, p.q_model3_fast, p.q_model3_slow}) {
    ok = ok && finite_in(q, 0, 1e4f);
  }
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const RadarPara first = read_params(in);
  const bool second_given = !in.empty();
  const RadarPara second = second_given ? read_params(in) : first;

  CheckedHost host;
  host.plausible = plausible(first);
  host.initial(first);
  velmora_fuzz::Scene scene;
  scene.run(host, [&](int turn) {
    if (turn == velmora_fuzz::Scene::turns / 2 && second_given) {
      host.modify(second);
      host.plausible = host.plausible && plausible(second);
    }
  });
  return 0;
}
