// The tracking profile's C functions under arbitrary records, then radar sessions under every
// profile they accept. The bytes are read as a sequence of records, each one of:
//   - raw bytes (its size field usually made right, so that validation reaches the fields);
//   - the defaults with a few fields replaced by hostile or plausible values of their type;
//   - velmora_profile_for_radar with arbitrary accuracies;
//   - a record shorter than this version's, at the very end of its allocation.
// After every call: velmora_set_profile answers 0 or a field number; a refused record changes
// nothing; an accepted one reads back byte for byte; the field it names is truly the first bad
// one (the same record with that field at its default is accepted, or refused at a later field);
// the radar profile of valid accuracies is accepted. Every accepted profile then runs the fixed
// scene (velmora_set_profile between two turns, a Destroy and GetB in the middle, after which the
// profile must still be in force), with positions required finite when the profile is plausible.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include "fuzz/checked_host.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/behaviour_switches.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace {

using velmora_fuzz::Bytes;
using velmora_fuzz::CheckedHost;
using velmora_fuzz::require;

// Every field of the record, in order: its offset and its size.
struct Field {
  std::size_t offset;
  std::size_t size;
  bool floating;
};

template <typename T>
constexpr bool is_floating() {
  return std::numeric_limits<T>::is_iec559;
}

#define VELMORA_FUZZ_FIELD(type, name) \
  {offsetof(VelmoraProfile, name), sizeof(type), is_floating<type>()},
const Field fields[] = {VELMORA_PROFILE_FIELDS(VELMORA_FUZZ_FIELD)};
#undef VELMORA_FUZZ_FIELD
constexpr int field_count = sizeof fields / sizeof fields[0];

double pick_double(Bytes& in, double typical) {
  switch (in.byte() % 12) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      return std::numeric_limits<double>::max();
    case 4:
      return std::numeric_limits<double>::denorm_min();
    case 5:
      return -typical;
    case 6:
      return 0.0;
    case 7:
      return -0.0;
    case 8: {
      double raw;
      const std::uint64_t bits = in.u64();
      std::memcpy(&raw, &bits, sizeof raw);
      return raw;
    }
    default:
      return typical * (static_cast<double>(in.byte()) / 64.0);
  }
}

std::int64_t pick_integer(Bytes& in, std::int64_t typical) {
  switch (in.byte() % 8) {
    case 0:
      return std::numeric_limits<std::int32_t>::min();
    case 1:
      return std::numeric_limits<std::int32_t>::max();
    case 2:
      return static_cast<std::int64_t>(in.u64());
    case 3:
      return 0;
    case 4:
      return -1;
    case 5:
      return std::int64_t{1} << 40;
    default:
      return typical + static_cast<std::int64_t>(in.byte()) - 8;
  }
}

// Writes v into field k of p in the field's own type.
void set_field(VelmoraProfile& p, int k, double d, std::int64_t i) {
  unsigned char* at = reinterpret_cast<unsigned char*>(&p) + fields[k].offset;
  if (fields[k].floating) {
    std::memcpy(at, &d, sizeof d);
  } else if (fields[k].size == 4) {
    const std::int32_t v = static_cast<std::int32_t>(i);
    std::memcpy(at, &v, sizeof v);
  } else {
    std::memcpy(at, &i, sizeof i);
  }
}

void copy_field(VelmoraProfile& to, const VelmoraProfile& from, int k) {
  std::memcpy(reinterpret_cast<unsigned char*>(&to) + fields[k].offset,
              reinterpret_cast<const unsigned char*>(&from) + fields[k].offset, fields[k].size);
}

bool same(const VelmoraProfile& a, const VelmoraProfile& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

VelmoraProfile current() {
  // Exactly the record's size, so that a write past it is caught.
  std::unique_ptr<VelmoraProfile> p(new VelmoraProfile);
  velmora_get_profile(p.get());
  return *p;
}

// A profile under which finite radar input must give finite tracks: accuracies and gates a real
// radar could have, and a clock period, if any, longer than the scene.
const std::vector<std::vector<int>>& pairwise_rows() {
  static const std::vector<std::vector<int>> rows = velmora::testing_support::pairwise_rows();
  return rows;
}

bool plausible(const VelmoraProfile& p) {
  auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  return within(p.range_sigma_m, 0.1, 1e4) && within(p.azimuth_sigma_rad, 1e-5, 0.5) &&
         within(p.radial_velocity_sigma_mps, 0.01, 100) &&
         within(p.radial_velocity_inflation, 0, 100) && within(p.search_gate_limit, 0.1, 1e4) &&
         within(p.beam_gate_limit, 0.1, 1e4) && within(p.elevation_limit_deg, 0, 90) &&
         within(p.initiation_gate_limit, 0.1, 1e4) && within(p.merge_range_gate_m, 0, 1e5) &&
         within(p.merge_azimuth_gate_deg, 0, 360) &&
         within(p.merge_radial_velocity_gate_mps, 0, 1e4) &&
         (p.clock_period_ms == 0 || p.clock_period_ms >= 3600000);
}

// Offers one record made from the bytes; returns whether it was accepted.
bool offer(Bytes& in) {
  const VelmoraProfile before = current();
  VelmoraProfile p{};
  velmora_profile_defaults(&p);
  require(p.size == sizeof(VelmoraProfile), "defaults size", p.size);
  bool radar_valid = false, radar_made = false;
  switch (in.byte() % 4) {
    case 0:
      in.fill(&p, sizeof p);
      if (in.byte() % 4 != 0) p.size = sizeof(VelmoraProfile);
      break;
    case 1:
      for (int n = 1 + in.byte() % 4; n > 0; --n) {
        const int k = in.byte() % field_count;
        VelmoraProfile defaults{};
        velmora_profile_defaults(&defaults);
        double typical = 0;
        std::memcpy(&typical, reinterpret_cast<const unsigned char*>(&defaults) + fields[k].offset,
                    fields[k].floating ? sizeof typical : 0);
        set_field(p, k, pick_double(in, typical), pick_integer(in, 1));
      }
      break;
    case 2: {
      const double r = pick_double(in, 10), a = pick_double(in, 0.02), v = pick_double(in, 2);
      velmora_profile_for_radar(&p, r, a, v);
      require(p.size == sizeof(VelmoraProfile), "radar profile size", p.size);
      // Half the radar profiles take a row of the pairwise set of behaviour switches, so that
      // the sessions meet every two switches a host may combine.
      const int pick = in.byte();
      if (pick % 2 == 1) {
        const auto& rows = pairwise_rows();
        velmora::testing_support::apply_switches(p, rows[(pick / 2) % rows.size()]);
      }
      radar_made = true;
      auto within = [](double x, double bound) { return std::isfinite(x) && x > 0 && x <= bound; };
      // The range sigma's bound holds after the ground-range share (2 km x the azimuth sigma) is
      // added; a hair below it, so rounding at the bound decides nothing.
      radar_valid =
          within(r, VELMORA_MAX_RANGE_SIGMA_M) && within(a, VELMORA_MAX_AZIMUTH_SIGMA_RAD) &&
          r * r + 4e6 * a * a <= 0.999 * VELMORA_MAX_RANGE_SIGMA_M * VELMORA_MAX_RANGE_SIGMA_M &&
          (v < 0 || within(v, VELMORA_MAX_RADIAL_VELOCITY_SIGMA_MPS));
      break;
    }
    default: {
      // A shorter record, at the very end of its allocation: an earlier version's size
      // (VELMORA_PROFILE_EARLIER_SIZES) holds the defaults' first fields and is accepted, any
      // other is refused as field 1; neither is read past its size.
      const std::uint32_t size = 4 + in.byte() % (sizeof(VelmoraProfile) - 4);
      const std::uint32_t earlier_sizes[] = {
#define VELMORA_EARLIER_SIZE(known) known,
          VELMORA_PROFILE_EARLIER_SIZES(VELMORA_EARLIER_SIZE)
#undef VELMORA_EARLIER_SIZE
      };
      const bool earlier = std::find(std::begin(earlier_sizes), std::end(earlier_sizes), size) !=
                           std::end(earlier_sizes);
      std::unique_ptr<unsigned char[]> shorter(new unsigned char[size]);
      std::memset(shorter.get(), 0, size);
      if (earlier) std::memcpy(shorter.get(), &p, size);
      std::memcpy(shorter.get(), &size, sizeof size);
      const int r = velmora_set_profile(reinterpret_cast<const VelmoraProfile*>(shorter.get()));
      if (earlier) {
        require(r == 0, "an earlier record of the defaults refused", r, size);
        require(velmora_set_profile(&before) == 0, "the previous profile is refused");
        return false;
      }
      require(r == 1, "shorter record not refused as field 1", r, size);
      require(same(current(), before), "a refused record changed the profile");
      return false;
    }
  }

  const int r = velmora_set_profile(&p);
  require(r >= 0 && r <= field_count, "set_profile result outside the field numbers", r);
  if (radar_made && radar_valid) require(r == 0, "radar profile of valid accuracies refused", r);
  if (r != 0) {
    require(same(current(), before), "a refused record changed the profile", r);
    // Field r is the first bad one: with it at its default the record passes or fails later.
    VelmoraProfile repaired = p, defaults;
    velmora_profile_defaults(&defaults);
    copy_field(repaired, defaults, r - 1);
    const int again = velmora_set_profile(&repaired);
    require(again == 0 || again > r, "set_profile did not name the first bad field", r, again);
    if (again == 0) {
      require(velmora_set_profile(&before) == 0, "the previous profile is refused");
    } else {
      require(same(current(), before), "a refused record changed the profile", again);
    }
    return false;
  }
  // A record whose size field names an earlier version's size is read as far as that size and
  // reads back at this version's size; the fields it lacks are the library's to fill (the
  // earlier-record case above checks them), so only the fields it holds must read back.
  const VelmoraProfile back = current();
  if (p.size == sizeof(VelmoraProfile)) {
    require(same(back, p), "an accepted profile does not read back", 0);
  } else {
    require(back.size == sizeof(VelmoraProfile), "an earlier record reads back at its own size");
    require(std::memcmp(reinterpret_cast<const unsigned char*>(&back) + sizeof back.size,
                        reinterpret_cast<const unsigned char*>(&p) + sizeof p.size,
                        p.size - sizeof p.size) == 0,
            "an accepted earlier record does not read back", 0);
  }
  require(velmora_set_profile(nullptr) == 1, "null record not refused as field 1");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  VelmoraProfile defaults{};
  velmora_profile_defaults(&defaults);
  // The profile belongs to the process: every input starts from the defaults.
  require(velmora_set_profile(&defaults) == 0, "defaults refused");

  bool accepted = false;
  for (int n = 0; n < 4 && !in.empty() && !accepted; ++n) accepted = offer(in);
  if (!accepted) return 0;

  CheckedHost host;
  host.plausible = plausible(current());
  host.initial(velmora_fuzz::plausible_params());
  velmora_fuzz::Scene scene;
  scene.run(host, [&](int turn) {
    if (turn == 11) {
      // The profile survives Destroy: a new processor starts with it.
      const VelmoraProfile held = current();
      host.restart();
      host.initial(velmora_fuzz::plausible_params());
      require(same(current(), held), "Destroy changed the profile");
    }
    if (turn % 7 == 6 && !in.empty() && offer(in)) {
      host.plausible = host.plausible && plausible(current());
    }
  });
  velmora_set_profile(&defaults);
  return 0;
}
