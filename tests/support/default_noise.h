// The estimation steps with the defaults' measurement noise and the three-component measurement,
// for tests and benchmarks: the library itself always passes its stage's noise.
#ifndef VELMORA_TESTS_SUPPORT_DEFAULT_NOISE_H
#define VELMORA_TESTS_SUPPORT_DEFAULT_NOISE_H

#include "estimation/ekf.h"
#include "estimation/gate.h"
#include "estimation/imm.h"
#include "estimation/measurement_noise.h"
#include "tests/support/default_settings.h"

namespace velmora {

// The defaults' noise: 10 m, 0.02 rad, 2 m/s, no inflation, as the default settings hold it.
inline MeasurementNoise default_measurement_noise() {
  // Built on the first call and kept for the rest of the process, so the stage settings are not
  // rebuilt each time a filter step asks for the noise. The value is taken from the search
  // settings, and every wrapper below uses it.
  static const MeasurementNoise noise =
      testing_support::default_settings().search.measurement.noise;
  return noise;
}

// R of the defaults, 3 x 3.
inline measurement_covariance measurement_noise() {
  // The size 3 has to match the vector plot_measurement below builds, since both go into the same
  // update and gate formulas.
  return noise_matrix<3>(default_measurement_noise());
}

// The plot's slant range, azimuth and radial velocity.
inline measurement_vector plot_measurement(const PlotRecord& plot) {
  return plot_measurement<3>(plot, false);
}

// Takes the template's arguments except the noise, which is filled in here; x_upd, P_upd and S2
// are non-const references handed straight through.
inline void model_update(const state_covariance& F,
                         const state_covariance& Q,
                         const state_vector& x,
                         const state_covariance& P,
                         const measurement_vector& z,
                         double prt,
                         double freq_code,
                         state_vector& x_upd,
                         state_covariance& P_upd,
                         range_azimuth_block& S2) {
  // The explicit <3> limits the lookup to the template, so this call cannot resolve to the wrapper
  // itself and recurse.
  model_update<3>(F, Q, x, P, z, prt, freq_code, default_measurement_noise(), x_upd, P_upd, S2);
}

// Here z comes before x and P, whereas model_update takes it after them.
inline double model_gate_statistic(const state_covariance& F,
                                   const state_covariance& Q,
                                   const measurement_vector& z,
                                   const state_vector& x,
                                   const state_covariance& P,
                                   double prt,
                                   double freq_code) {
  return model_gate_statistic<3>(F, Q, z, x, P, prt, freq_code, default_measurement_noise());
}

// Works on the cv state and takes dt where the model functions above take a ready F and Q.
inline double initiation_gate_statistic(const measurement_vector& z,
                                        const cv_state_vector& x,
                                        const cv_state_covariance& P,
                                        double dt,
                                        double prt,
                                        double freq_code) {
  return initiation_gate_statistic<3>(z, x, P, dt, prt, freq_code, default_measurement_noise());
}

// g decays to a pointer, so its length is not checked: the caller provides room for
// max_model_count values.
inline void model_gate_statistics(CycleKind cycle,
                                  double speed,
                                  const TrackRecord& track,
                                  const measurement_vector& z,
                                  double prt,
                                  double freq_code,
                                  double dt,
                                  const RadarPara& params,
                                  double g[max_model_count]) {
  // The search noise is passed whatever cycle says, so a test of another cycle kind still runs
  // with the search stage's measurement noise.
  model_gate_statistics<3>(cycle, speed, track, z, prt, freq_code, dt, params,
                           default_measurement_noise(), g);
}

}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_DEFAULT_NOISE_H
