// The radar's measurement accuracy as every filter, gate and initial estimate uses it: one record,
// built from the tracking profile in force.
#ifndef VELMORA_ESTIMATION_MEASUREMENT_NOISE_H
#define VELMORA_ESTIMATION_MEASUREMENT_NOISE_H

#include "estimation/types.h"
#include "processor/profile.h"

namespace velmora {

struct MeasurementNoise {
  double range_variance;            // [m^2]
  double azimuth_variance;          // [rad^2]
  double radial_velocity_variance;  // [m^2/s^2]
  // k: the radial velocity's variance is raised by k times the predicted radial velocity's
  // variance (H_rv P H_rv^T) of the estimate it is compared with; 0 leaves R as it is.
  double radial_velocity_inflation;
};

// The variances of the profile's sigmas.
inline MeasurementNoise measurement_noise_of(const VelmoraProfile& profile) {
  return {profile.range_sigma_m * profile.range_sigma_m,
          profile.azimuth_sigma_rad * profile.azimuth_sigma_rad,
          profile.radial_velocity_sigma_mps * profile.radial_velocity_sigma_mps,
          profile.radial_velocity_inflation};
}

// The defaults' noise: 10 m, 0.02 rad, 2 m/s, no inflation.
inline MeasurementNoise default_measurement_noise() {
  return measurement_noise_of(default_profile());
}

// R: the M x M diagonal of the first M variances (range, azimuth[, radial velocity]).
template <int M>
measurement_covariance_t<M> noise_matrix(const MeasurementNoise& noise) {
  static_assert(M == 2 || M == 3, "range and azimuth, with or without radial velocity");
  measurement_covariance_t<M> R = measurement_covariance_t<M>::Zero();
  R(RANGE, RANGE) = noise.range_variance;
  R(AZIMUTH, AZIMUTH) = noise.azimuth_variance;
  if (M == 3) R(M - 1, M - 1) = noise.radial_velocity_variance;
  return R;
}

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_MEASUREMENT_NOISE_H
