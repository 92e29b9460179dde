// The exported C functions of velmora_profile.h.
#include <cstdint>
#include <cstring>

#include "interface/velmora.h"
#include "interface/velmora_profile.h"
#include "processor/data_process.h"
#include "processor/profile.h"

void velmora_profile_defaults(VelmoraProfile* p) {
  if (p != nullptr) *p = velmora::default_profile();
}

void velmora_profile_for_radar(VelmoraProfile* p,
                               double range_sigma_m,
                               double azimuth_sigma_rad,
                               double radial_velocity_sigma_mps) {
  if (p != nullptr) {
    *p = velmora::radar_profile(range_sigma_m, azimuth_sigma_rad, radial_velocity_sigma_mps);
  }
}

int velmora_set_profile(const VelmoraProfile* p) {
  if (p == nullptr) return 1;
  // Read the size alone first: a record shorter than this version's must not be read whole.
  std::uint32_t size = 0;
  std::memcpy(&size, p, sizeof size);
  if (size != sizeof(VelmoraProfile)) return 1;
  const int invalid = velmora::profile_invalid_field(*p);
  if (invalid != 0) return invalid;
  velmora::set_requested_profile(*p);
  return 0;
}

void velmora_get_profile(VelmoraProfile* p) {
  if (p != nullptr) *p = velmora::requested_profile();
}

int64_t velmora_dropped_reports(void) {
  const Velmora* processor = Data_Process_Factory::p;
  if (processor == nullptr) return 0;
  return static_cast<const velmora::Data_Process*>(processor)->droppedReports;
}
