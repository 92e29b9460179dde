#include "processor/profile_fields.h"

#include <cmath>
#include <cstring>

namespace velmora {

namespace {

// The table follows the record: every field once, in record order, each one's name as
// VELMORA_PROFILE_FIELDS lists it.
constexpr bool same_name(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
constexpr const char* record_names[] = {
#define VELMORA_NAME(type, name) #name,
    VELMORA_PROFILE_FIELDS(VELMORA_NAME)
#undef VELMORA_NAME
};
constexpr bool table_follows_record() {
  if (std::size(record_names) != std::size(profile_fields)) return false;
  for (std::size_t k = 0; k < std::size(profile_fields); ++k) {
    if (!same_name(profile_fields[k].name, record_names[k])) return false;
    if (k > 0 && profile_fields[k].offset <= profile_fields[k - 1].offset) return false;
  }
  return true;
}
static_assert(table_follows_record(), "profile_fields must list VelmoraProfile's fields in order");

template <typename T>
T load(const VelmoraProfile& p, std::size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&p) + offset, sizeof v);
  return v;
}

template <typename T>
void store(VelmoraProfile& p, std::size_t offset, T v) {
  std::memcpy(reinterpret_cast<unsigned char*>(&p) + offset, &v, sizeof v);
}

bool finite_within(double v, double low, double high) {
  return std::isfinite(v) && v >= low && v <= high;
}

// The longest step a track predicts over [s], as the clock period must hold it: the step bound
// where one is set (an invalid one is named as its own field), and at least a minute.
double longest_clock_step_s(const VelmoraProfile& p) {
  const double bound = p.max_prediction_step_s;
  return std::isfinite(bound) && bound > min_clock_step_s ? bound : min_clock_step_s;
}

}  // namespace

int profile_field_number(const char* name) {
  for (int k = 0; k < profile_field_count; ++k) {
    if (same_name(profile_fields[k].name, name)) return k + 1;
  }
  return 0;
}

FieldValue read_field(const VelmoraProfile& p, const ProfileField& field) {
  FieldValue v;
  v.integer = field.type != FieldType::f64;
  switch (field.type) {
    case FieldType::u32:
      v.i = load<std::uint32_t>(p, field.offset);
      break;
    case FieldType::i32:
      v.i = load<std::int32_t>(p, field.offset);
      break;
    case FieldType::i64:
      v.i = load<std::int64_t>(p, field.offset);
      break;
    case FieldType::f64:
      v.d = load<double>(p, field.offset);
      break;
  }
  if (v.integer) v.d = static_cast<double>(v.i);
  return v;
}

void write_field(VelmoraProfile& p, const ProfileField& field, double value) {
  switch (field.type) {
    case FieldType::u32:
      store(p, field.offset, static_cast<std::uint32_t>(value));
      break;
    case FieldType::i32:
      store(p, field.offset, static_cast<std::int32_t>(value));
      break;
    case FieldType::i64:
      store(p, field.offset, static_cast<std::int64_t>(value));
      break;
    case FieldType::f64:
      store(p, field.offset, value);
      break;
  }
}

bool field_valid(const VelmoraProfile& p, const ProfileField& field) {
  const FieldValue v = read_field(p, field);
  const FieldRule& rule = field.rule;
  switch (rule.kind) {
    case Validity::record_size:
      return v.i == static_cast<std::int64_t>(sizeof(VelmoraProfile));
    case Validity::flag:
      return v.i == 0 || v.i == 1;
    case Validity::positive:
      return std::isfinite(v.d) && v.d > 0 && v.d <= rule.high;
    case Validity::non_negative:
      return finite_within(v.d, 0, rule.high);
    case Validity::int_range:
    case Validity::enumeration:
      return v.d >= rule.low && v.d <= rule.high;
    // p = 1 would never mix the models, and a model whose probability reaches 0 would divide the
    // mixing weights by 0; for a test, 0 and 1 are no quantile.
    case Validity::probability:
      return v.d == 0.0 || (std::isfinite(v.d) && v.d > 0 && v.d < 1);
    case Validity::finite:
      return std::isfinite(v.d);
    case Validity::zero:
      return v.d == 0.0;
    // The Singer set takes the host's intensities: a noise given with it would be silently
    // unused.
    case Validity::model_noise:
      return model_set_takes_noises(p.imm_model_set) ? finite_within(v.d, 0, rule.high)
                                                     : v.d == 0.0;
    case Validity::clock_period:
      return v.i == 0 || (v.d > 2000.0 * longest_clock_step_s(p) && v.d <= rule.high);
  }
  return false;
}

}  // namespace velmora
