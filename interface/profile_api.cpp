// The exported C functions of velmora_profile.h.
#include <cstdint>
#include <cstring>

#include "interface/velmora.h"
#include "interface/velmora_profile.h"
#include "processor/data_process.h"
#include "processor/profile.h"

namespace {

// Writes `full` into the host's record, no further than the record the host knows: a host built
// against an earlier, shorter record names that size in its first field, and only that many bytes
// (with that size) are written. Any other size, an uninitialised one included, is this version's.
void write_profile(VelmoraProfile* p, const VelmoraProfile& full) {
  std::uint32_t size = 0;
  std::memcpy(&size, p, sizeof size);
  if (!velmora::profile_size_known(size)) size = sizeof(VelmoraProfile);
  VelmoraProfile out = full;
  out.size = size;
  std::memcpy(p, &out, size);
}

}  // namespace

void velmora_profile_defaults(VelmoraProfile* p) {
  if (p != nullptr) write_profile(p, velmora::default_profile());
}

void velmora_profile_for_radar(VelmoraProfile* p,
                               double range_sigma_m,
                               double azimuth_sigma_rad,
                               double radial_velocity_sigma_mps) {
  if (p != nullptr) {
    write_profile(
        p, velmora::radar_profile(range_sigma_m, azimuth_sigma_rad, radial_velocity_sigma_mps));
  }
}

int velmora_set_profile(const VelmoraProfile* p) {
  if (p == nullptr) return 1;
  // Read the size alone first: a record shorter than this version's must not be read whole.
  std::uint32_t size = 0;
  std::memcpy(&size, p, sizeof size);
  if (!velmora::profile_size_known(size)) return 1;
  // An earlier host's record is read no further than its size; the fields it lacks take their
  // defaults.
  VelmoraProfile full = velmora::default_profile();
  std::memcpy(&full, p, size);
  full.size = sizeof(VelmoraProfile);
  const int invalid = velmora::profile_invalid_field(full);
  if (invalid != 0) return invalid;
  velmora::set_requested_profile(full);
  return 0;
}

void velmora_get_profile(VelmoraProfile* p) {
  if (p != nullptr) write_profile(p, velmora::requested_profile());
}

namespace {

// The processor, or null before the first GetB() and after Destroy().
const velmora::Data_Process* processor() {
  return static_cast<const velmora::Data_Process*>(Data_Process_Factory::p);
}

}  // namespace

int64_t velmora_dropped_reports(void) {
  return processor() == nullptr ? 0 : processor()->droppedReports;
}

int64_t velmora_stale_plots(void) {
  return processor() == nullptr ? 0 : processor()->refusals.stale_plots;
}

int64_t velmora_refused_steps(void) {
  return processor() == nullptr ? 0 : processor()->refusals.refused_steps;
}
