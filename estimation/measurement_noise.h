// The radar's measurement accuracy as every filter, gate and initial estimate uses it: one record,
// built once per batch from the tracking profile in force (processor/stage_settings.h).
#ifndef VELMORA_ESTIMATION_MEASUREMENT_NOISE_H
#define VELMORA_ESTIMATION_MEASUREMENT_NOISE_H

#include "estimation/types.h"

namespace velmora {

// The measurement accuracy the tracker was built around, one standard deviation.
constexpr double default_range_sigma_m = 10.0;
constexpr double default_azimuth_sigma_rad = 0.02;
constexpr double default_radial_velocity_sigma_mps = 2.0;

struct MeasurementNoise {
  double range_variance = 0;            // [m^2]
  double azimuth_variance = 0;          // [rad^2]
  double radial_velocity_variance = 0;  // [m^2/s^2]
  // k: the radial velocity's variance is raised by k times the predicted radial velocity's
  // variance (H_rv P H_rv^T) of the estimate it is compared with; 0 leaves R as it is.
  double radial_velocity_inflation = 0;
};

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
