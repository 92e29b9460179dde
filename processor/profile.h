// The tracking profile inside the library: its defaults, its validation, and the one record the
// process keeps between set and the next data_preprocess.
//
// Every stage reads the profile from the processor's snapshot (Data_Process::profile), never from
// the process-wide record, so a profile set in the middle of a cycle waits for the next batch.
#ifndef VELMORA_PROCESSOR_PROFILE_H
#define VELMORA_PROCESSOR_PROFILE_H

#include <cstdint>

#include "interface/velmora_profile.h"

namespace velmora {

// The constants the tracker was built around, each the named default of the stage that uses it
// (the field table, processor/profile_fields.h); every output bit of a host that never sets a
// profile comes from these.
VelmoraProfile default_profile();

// A consistent profile for a radar of the given accuracy (see velmora_profile_for_radar).
VelmoraProfile radar_profile(double range_sigma_m,
                             double azimuth_sigma_rad,
                             double radial_velocity_sigma_mps);

// Whether a record of this many bytes is one this library knows: this version's or an earlier
// one's (each earlier record is this one cut after one of its fields).
bool profile_size_known(std::uint32_t size);

// 0 when every field is valid (each by its rule in the field table), otherwise the 1-based
// number of the first invalid field.
int profile_invalid_field(const VelmoraProfile& profile);

// The profile most recently accepted by velmora_set_profile (the defaults until then). Belongs
// to the process: it survives Destroy.
const VelmoraProfile& requested_profile();
void set_requested_profile(const VelmoraProfile& profile);

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_PROFILE_H
