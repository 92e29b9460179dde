// Validation as the field table states it: for every field, the boundary values its rule admits
// pass and those just beyond them are refused, naming that field; and the defaults are the
// table's.
#include "processor/profile_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "processor/profile.h"
#include "tests/support/behaviour_switches.h"

namespace velmora {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

// One value of one field, with the other fields its rule reads.
struct Case {
  double value;
  bool valid;
  std::function<void(VelmoraProfile&)> context = [](VelmoraProfile&) {};
};

double above(double v) { return std::nextafter(v, inf); }
double below(double v) { return std::nextafter(v, -inf); }

// The largest value the field's type holds, as a double.
double type_max(FieldType type) {
  switch (type) {
    case FieldType::u32:
      return 4294967295.0;
    case FieldType::i32:
      return 2147483647.0;
    default:
      return 9.2e18;
  }
}

std::vector<Case> cases_of(const ProfileField& f) {
  const FieldRule& r = f.rule;
  const bool bounded = std::isfinite(r.high);
  std::vector<Case> c;
  switch (r.kind) {
    case Validity::record_size:
      // An earlier size is widened to this one before validation: here it is a bad size.
      c = {{sizeof(VelmoraProfile), true},
           {0, false},
           {120, false},
           {128, false},
           {sizeof(VelmoraProfile) + 8, false}};
      break;
    case Validity::flag:
      c = {{0, true}, {1, true}, {-1, false}, {2, false}};
      break;
    case Validity::positive:
      c = {{tiny, true}, {bounded ? r.high : 1e300, true},
           {0, false},   {-1, false},
           {nan, false}, {inf, false},
           {-inf, false}};
      if (bounded) c.push_back({above(r.high), false});
      break;
    case Validity::non_negative:
      c = {{0, true}, {bounded ? r.high : 1e300, true}, {-tiny, false}, {nan, false}, {inf, false}};
      if (bounded) c.push_back({above(r.high), false});
      break;
    case Validity::int_range:
      c = {{r.low, true}, {r.high, true}, {r.low - 1, false}};
      if (r.high < type_max(f.type)) c.push_back({r.high + 1, false});
      break;
    case Validity::enumeration:
      for (int k = 0; k < r.name_count; ++k) c.push_back({static_cast<double>(k), true});
      c.push_back({-1, false});
      c.push_back({static_cast<double>(r.name_count), false});
      break;
    case Validity::probability:
      c = {{0, true},      {tiny, true}, {below(1.0), true}, {1, false},
           {-tiny, false}, {nan, false}, {inf, false}};
      break;
    case Validity::finite:
      c = {{-1e300, true}, {1e300, true}, {nan, false}, {inf, false}, {-inf, false}};
      break;
    case Validity::zero:
      c = {{0, true}, {1, false}, {-1, false}};
      break;
    case Validity::model_noise: {
      const auto singer = [](VelmoraProfile& p) { p.imm_model_set = 0; };
      const auto own = [](VelmoraProfile& p) { p.imm_model_set = 1; };
      c = {{0, true, singer},   {tiny, false, singer}, {1, false, singer},
           {0, true, own},      {r.high, true, own},   {above(r.high), false, own},
           {-tiny, false, own}, {nan, false, own},     {inf, false, own}};
      break;
    }
    case Validity::clock_period: {
      const auto step = [](double s) {
        return [s](VelmoraProfile& p) { p.max_prediction_step_s = s; };
      };
      // Without a step bound the period must exceed two minutes; with one, twice the bound
      // where that is longer.
      c = {{0, true},
           {120001, true},
           {r.high, true},
           {-1, false},
           {1, false},
           {2, false},
           {1000, false},
           {120000, false},
           {r.high + 1, false},
           {120001, true, step(30)},
           {200000, false, step(100)},
           {200001, true, step(100)}};
      break;
    }
  }
  return c;
}

TEST(ProfileFields, EachFieldRefusesWhatItsRuleRefusesAndNamesItself) {
  for (int k = 0; k < profile_field_count; ++k) {
    const ProfileField& field = profile_fields[k];
    for (const Case& c : cases_of(field)) {
      SCOPED_TRACE(testing::Message() << field.name << " = " << c.value);
      VelmoraProfile p = default_profile();
      c.context(p);
      write_field(p, field, c.value);
      EXPECT_EQ(profile_invalid_field(p), c.valid ? 0 : k + 1);
    }
  }
}

TEST(ProfileFields, DefaultsAreTheTablesAndValid) {
  const VelmoraProfile p = default_profile();
  EXPECT_EQ(profile_invalid_field(p), 0);
  for (const ProfileField& field : profile_fields) {
    EXPECT_EQ(read_field(p, field).d, field.default_value) << field.name;
  }
  EXPECT_EQ(profile_field_number("size"), 1);
  EXPECT_EQ(profile_field_number("imm_model_noise_3"), 33);
  EXPECT_EQ(profile_field_number("no_such_field"), 0);
}

// Where the table's radar column is a plain number, the radar profile (of the defaults'
// accuracies) holds that number: the column documents what radar_profile does.
TEST(ProfileFields, TheRadarColumnsNumbersAreTheRadarProfiles) {
  const VelmoraProfile radar = radar_profile(10, 0.02, 2);
  int numbers = 0;
  for (const ProfileField& field : profile_fields) {
    char* end = nullptr;
    const double value = std::strtod(field.radar, &end);
    if (end == field.radar || *end != '\0') continue;
    ++numbers;
    EXPECT_EQ(read_field(radar, field).d, value) << field.name;
  }
  EXPECT_GT(numbers, 0);
}

// The pairwise set the equality tests and the profile fuzz target run under: every value of
// every switch meets every value of every other switch in some row, and every row, set on the
// radar profile, is a profile a host may set.
TEST(ProfileFields, PairwiseSwitchRowsCoverEveryPairAndAreValid) {
  const auto& switches = testing_support::behaviour_switches();
  const auto rows = testing_support::pairwise_rows();
  for (std::size_t a = 0; a < switches.size(); ++a) {
    for (std::size_t b = a + 1; b < switches.size(); ++b) {
      for (int va = 0; va < switches[a].values; ++va) {
        for (int vb = 0; vb < switches[b].values; ++vb) {
          EXPECT_TRUE(
              std::any_of(rows.begin(), rows.end(),
                          [&](const std::vector<int>& r) { return r[a] == va && r[b] == vb; }))
              << switches[a].name << " = " << va << ", " << switches[b].name << " = " << vb;
        }
      }
    }
  }
  for (const std::vector<int>& row : rows) {
    VelmoraProfile p = radar_profile(10, 0.002, 2);
    testing_support::apply_switches(p, row);
    EXPECT_EQ(profile_invalid_field(p), 0);
  }
}

}  // namespace
}  // namespace velmora
