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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const RadarPara first = read_params(in);
  const bool second_given = !in.empty();
  const RadarPara second = second_given ? read_params(in) : first;

  CheckedHost host;
  host.plausible = velmora_fuzz::plausible(first);
  host.initial(first);
  velmora_fuzz::Scene scene;
  scene.run(host, [&](int turn) {
    if (turn == velmora_fuzz::Scene::turns / 2 && second_given) {
      host.modify(second);
      host.plausible = host.plausible && velmora_fuzz::plausible(second);
    }
  });
  return 0;
}
