#include "estimation/imm.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimation/gate.h"
#include "processor/conversions.h"

namespace velmora {

model_transition_matrix modelTransition() {
  model_transition_matrix p;
  p << 0.8, 0.15, 0.05,  //
      0.3, 0.4, 0.3,     //
      0.05, 0.15, 0.8;
  return p;
}

void noise_intensities(CycleKind cycle,
                       double speed,
                       const RadarPara& params,
                       double s[model_count]) {
  const double v = speed;  // [m/s]
  // A slow or stopped track gets a twentieth of the slow intensities; the divisions, and the
  // search factors 2 and 10, are single-precision steps of the radar's parameter floats.
  const float slow2 = params.q_model2_slow / 20.0f;
  const float slow3 = params.q_model3_slow / 20.0f;
  s[0] = params.q_model1;
  if (cycle == CycleKind::search) {
    if (v <= 5) {
      s[1] = slow2;
    } else if (v <= 30) {
      s[1] = params.q_model2_slow;
    } else {
      s[1] = params.q_model2_fast;
    }
    if (v <= 5) {
      s[2] = slow3;
    } else if (v <= 20) {
      s[2] = params.q_model3_slow;
    } else if (v <= 50) {
      s[2] = params.q_model3_fast;
    } else if (v <= 100) {
      s[2] = 2.0f * params.q_model3_fast;
    } else {
      s[2] = 10.0f * params.q_model3_fast;
    }
  } else {
    // The beam schedule takes the fast intensities above 5 m/s and raises them tenfold only
    // between 50 and 100 m/s; that factor is applied after widening to double.
    if (v <= 5) {
      s[1] = slow2;
      s[2] = slow3;
    } else if (v <= 50) {
      s[1] = params.q_model2_fast;
      s[2] = params.q_model3_fast;
    } else if (v <= 100) {
      s[1] = 10 * static_cast<double>(params.q_model2_fast);
      s[2] = 10 * static_cast<double>(params.q_model3_fast);
    } else {
      s[1] = params.q_model2_fast;
      s[2] = params.q_model3_fast;
    }
  }
}

namespace {

// One axis of the Singer model, alpha = 0.2 /s: F, and the noise shape q for unit intensity. The
// powers of alpha by repeated multiplication.
void singer_axis(double T, Eigen::Matrix3d& f, Eigen::Matrix3d& q) {
  const double a2 = 0.2 * 0.2;
  const double a3 = a2 * 0.2;
  const double a4 = a3 * 0.2;
  const double a5 = a4 * 0.2;
  const double e1 = std::exp(-0.2 * T);
  const double e2 = std::exp(-0.4 * T);

  // Position, velocity, acceleration decaying as exp(-alpha T).
  f << 1, T, (0.2 * T - 1 + e1) / a2,  //
      0, 1, (1 - e1) / 0.2,            //
      0, 0, e1;

  const double T2 = T * T;
  const double T3 = T2 * T;
  const double q11 = (0.4 * T + (1 - e2) + 2 * a3 * T3 / 3 - 2 * a2 * T2 - 0.8 * T * e1) / (2 * a5);
  const double q12 = (a2 * T2 + 0.4 * T * e1 + (e2 + 1 - 2 * e1) - 0.4 * T) / (2 * a4);
  const double q13 = ((1 - e2) - 0.4 * T * e1) / (2 * a3);
  const double q22 = (4 * e1 - 3 - e2 + 0.4 * T) / (2 * a3);
  const double q23 = (e2 + 1 - 2 * e1) / (2 * a2);
  const double q33 = 2.5 * (1 - e2);
  q << q11, q12, q13,  //
      q12, q22, q23,   //
      q13, q23, q33;
}

// One axis of the nearly-constant-velocity model: white acceleration of unit intensity, and no
// acceleration held (the state's acceleration is predicted to 0, with no variance).
void constant_velocity_axis(double T, Eigen::Matrix3d& f, Eigen::Matrix3d& q) {
  const double T2 = T * T;
  f << 1, T, 0,  //
      0, 1, 0,   //
      0, 0, 0;
  q << T2 * T / 3, T2 / 2, 0,  //
      T2 / 2, T, 0,            //
      0, 0, 0;
}

// One axis of the nearly-constant-acceleration model: white jerk of unit intensity, so the
// acceleration is a random walk.
void constant_acceleration_axis(double T, Eigen::Matrix3d& f, Eigen::Matrix3d& q) {
  const double T2 = T * T;
  const double T3 = T2 * T;
  f << 1, T, T2 / 2,  //
      0, 1, T,        //
      0, 0, 1;
  q << T3 * T2 / 20, T2 * T2 / 8, T3 / 6,  //
      T2 * T2 / 8, T3 / 3, T2 / 2,         //
      T3 / 6, T2 / 2, T;
}

// The x and y axes are independent: block-diagonal, cross-axis elements zero.
void both_axes(const Eigen::Matrix3d& axis, state_covariance& m) {
  m.setZero();
  m.topLeftCorner<3, 3>() = axis;
  m.bottomRightCorner<3, 3>() = axis;
}

// The intensities of the models: the host's schedule for the Singer set; for the accelerating set
// its own noises, the manoeuvre model's from the schedule where it names none.
void model_intensities(CycleKind cycle,
                       double speed,
                       const RadarPara& params,
                       const MotionModels& models,
                       double s[model_count]) {
  noise_intensities(cycle, speed, params, s);
  if (models.kind == ModelSetKind::accelerating) {
    s[0] = models.noise[0];
    s[1] = models.noise[1];
    if (models.noise[2] > 0) s[2] = models.noise[2];
  }
}

}  // namespace

void model_acceleration_variances(CycleKind cycle,
                                  double speed,
                                  const RadarPara& params,
                                  const MotionModels& models,
                                  double variance[model_count]) {
  // A Singer acceleration is a first-order Markov process driven by white noise of intensity s_j
  // (Q's acceleration element is s_j (1 - exp(-2 alpha T)) / (2 alpha)); its stationary variance
  // is the limit over a long step. The accelerating set's quiet model holds no acceleration, and
  // its gentle model's acceleration is a random walk with no stationary law: both start from a
  // known zero acceleration, which the gentle model's jerk noise then opens up.
  double s[model_count];
  model_intensities(cycle, speed, params, models, s);
  for (int j = 0; j < model_count; ++j) variance[j] = s[j] / (2 * singer_decay_rate);
  if (models.kind == ModelSetKind::accelerating) variance[0] = variance[1] = 0;
}

namespace {

// The gentle model of the accelerating set for a track heading along the unit vector u: across
// the track it is the quiet model (white acceleration of intensity quiet, no acceleration), along
// it a white jerk of intensity gentle whose acceleration persists. Its acceleration is kept along
// u (F projects it there at every step), so a turn is not taken for a speed change and the speed
// is not inflated by an acceleration across the track. Axis blocks (i, j) of F and Q mix the x
// and y axes through the projection u u^T.
void along_track_model(double T,
                       double ux,
                       double uy,
                       double quiet,
                       double gentle,
                       state_covariance& F,
                       state_covariance& Q) {
  const double along[2][2] = {{ux * ux, ux * uy}, {uy * ux, uy * uy}};
  Eigen::Matrix3d f_cv, q_cv, f_ca, q_ca;
  constant_velocity_axis(T, f_cv, q_cv);
  constant_acceleration_axis(T, f_ca, q_ca);
  // The acceleration column of the constant-acceleration axis: what an acceleration adds.
  Eigen::Matrix3d acceleration = Eigen::Matrix3d::Zero();
  acceleration.col(2) = f_ca.col(2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const double a = along[i][j];
      const double across = (i == j ? 1.0 : 0.0) - a;
      F.block<3, 3>(3 * i, 3 * j) = (i == j ? f_cv : Eigen::Matrix3d::Zero()) + a * acceleration;
      Q.block<3, 3>(3 * i, 3 * j) = (gentle * a) * q_ca + (quiet * across) * q_cv;
    }
  }
}

}  // namespace

void build_model_matrices(CycleKind cycle,
                          double speed,
                          double dt,
                          const RadarPara& params,
                          ModelMatrices& matrices,
                          const MotionModels& models,
                          double vx,
                          double vy) {
  double s[model_count];
  model_intensities(cycle, speed, params, models, s);
  Eigen::Matrix3d f, q;
  singer_axis(dt, f, q);
  for (int j = 0; j < model_count; ++j) {
    both_axes(f, matrices.F[j]);
    both_axes(s[j] * q, matrices.Q[j]);
  }
  if (models.kind == ModelSetKind::accelerating) {
    constant_velocity_axis(dt, f, q);
    both_axes(f, matrices.F[0]);
    both_axes(s[0] * q, matrices.Q[0]);
    const double heading_speed = std::sqrt(vx * vx + vy * vy);
    if (heading_speed > min_heading_speed) {
      along_track_model(dt, vx / heading_speed, vy / heading_speed, s[0], s[1], matrices.F[1],
                        matrices.Q[1]);
    } else {
      constant_acceleration_axis(dt, f, q);
      both_axes(f, matrices.F[1]);
      both_axes(s[1] * q, matrices.Q[1]);
    }
  }
}

void position_noise_bounds(CycleKind cycle,
                           double speed,
                           const RadarPara& params,
                           const MotionModels& models,
                           PositionNoiseBound bounds[model_count]) {
  double s[model_count];
  model_intensities(cycle, speed, params, models, s);
  // The Singer noise never exceeds its white-acceleration limit s T^5 / 20, the white jerk's
  // position term; white acceleration adds s T^3 / 3. The gentle model along a heading adds at
  // most both on either axis, and its acceleration crosses the axes.
  for (int j = 0; j < model_count; ++j) bounds[j] = {0, s[j] / 20, false};
  if (models.kind == ModelSetKind::accelerating) {
    bounds[0] = {s[0] / 3, 0, false};
    bounds[1] = {s[0] / 3, s[1] / 20, true};
  }
}

template <int M>
void model_gate_statistics(CycleKind cycle,
                           double speed,
                           const TrackRecord& track,
                           const measurement_vector_t<M>& z,
                           double prt,
                           double freq_code,
                           double dt,
                           const RadarPara& params,
                           const MeasurementNoise& noise,
                           double g[model_count],
                           double rv_projection,
                           const MotionModels& models) {
  ModelMatrices m;
  build_model_matrices(cycle, speed, dt, params, m, models, track.state[VX], track.state[VY]);
  model_gate_statistics<M>(m, track, z, prt, freq_code, noise, g, rv_projection);
}

template <int M>
void model_gate_statistics(const ModelMatrices& m,
                           const TrackRecord& track,
                           const measurement_vector_t<M>& z,
                           double prt,
                           double freq_code,
                           const MeasurementNoise& noise,
                           double g[model_count],
                           double rv_projection) {
  for (int j = 0; j < model_count; ++j) {
    g[j] = model_gate_statistic<M>(m.F[j], m.Q[j], z, state_map(track.model_state[j]),
                                   covariance_map(track.model_covariance[j]), prt, freq_code, noise,
                                   rv_projection);
  }
}

template void model_gate_statistics<2>(const ModelMatrices&,
                                       const TrackRecord&,
                                       const measurement_vector_t<2>&,
                                       double,
                                       double,
                                       const MeasurementNoise&,
                                       double[model_count],
                                       double);
template void model_gate_statistics<3>(const ModelMatrices&,
                                       const TrackRecord&,
                                       const measurement_vector_t<3>&,
                                       double,
                                       double,
                                       const MeasurementNoise&,
                                       double[model_count],
                                       double);
template void model_gate_statistics<2>(CycleKind,
                                       double,
                                       const TrackRecord&,
                                       const measurement_vector_t<2>&,
                                       double,
                                       double,
                                       double,
                                       const RadarPara&,
                                       const MeasurementNoise&,
                                       double[model_count],
                                       double,
                                       const MotionModels&);
template void model_gate_statistics<3>(CycleKind,
                                       double,
                                       const TrackRecord&,
                                       const measurement_vector_t<3>&,
                                       double,
                                       double,
                                       double,
                                       const RadarPara&,
                                       const MeasurementNoise&,
                                       double[model_count],
                                       double,
                                       const MotionModels&);

namespace {

// c_j = sum_i p(i, j) mu_i: the predicted probability of model j.
Eigen::Vector3d predicted_probabilities(const double mu[model_count],
                                        const model_transition_matrix& p) {
  Eigen::Vector3d c;
  for (int j = 0; j < model_count; ++j) c(j) = p(0, j) * mu[0] + p(1, j) * mu[1] + p(2, j) * mu[2];
  return c;
}

}  // namespace

void imm_mix(TrackRecord& track, const model_transition_matrix& transition) {
  const model_transition_matrix& p = transition;
  const double* mu = track.model_probability;
  const Eigen::Vector3d c = predicted_probabilities(mu, p);

  // All mixed estimates come from the unmixed ones; they are written afterwards.
  state_vector x0[model_count];
  state_covariance P0[model_count];
  for (int j = 0; j < model_count; ++j) {
    // w(i | j): probability that the target was in model i, given it is now in model j.
    double w[model_count];
    for (int i = 0; i < model_count; ++i) w[i] = p(i, j) * mu[i] / c(j);

    x0[j].setZero();
    for (int i = 0; i < model_count; ++i) x0[j] += w[i] * state_map(track.model_state[i]);

    P0[j].setZero();
    for (int i = 0; i < model_count; ++i) {
      const state_vector d = state_map(track.model_state[i]) - x0[j];
      P0[j] += w[i] * (covariance_map(track.model_covariance[i]) + d * d.transpose());
    }
  }
  for (int j = 0; j < model_count; ++j) {
    state_map(track.model_state[j]) = x0[j];
    covariance_map(track.model_covariance[j]) = P0[j];
  }
}

// Narrowing S to single precision: an element beyond the float range becomes infinity (IEEE 754),
// which the likelihood then turns into 0 or NaN, never a trap.
static_assert(std::numeric_limits<float>::is_iec559, "IEEE single precision");

void updated_model_probabilities(const double mu[model_count],
                                 const model_transition_matrix& transition,
                                 const double g[model_count],
                                 const range_azimuth_block S[model_count],
                                 double updated[model_count]) {
  const Eigen::Vector3d c = predicted_probabilities(mu, transition);
  double weighted[model_count];  // L_j c_j
  double total = 0;
  for (int j = 0; j < model_count; ++j) {
    // D: determinant of the range-azimuth block, a single-precision step.
    const float s00 = to_single(S[j](0, 0));
    const float s01 = to_single(S[j](0, 1));
    const float s10 = to_single(S[j](1, 0));
    const float s11 = to_single(S[j](1, 1));
    const float prod_diag = s11 * s00;
    const float prod_off = s01 * s10;
    const float D_single = prod_diag - prod_off;
    const double D = D_single;
    // N: normaliser of a two-dimensional Gaussian; L: likelihood of the plot under model j.
    const double N = 1 / std::sqrt(two_pi * D);
    const double L = N * std::exp(-0.5 * g[j]);
    weighted[j] = L * c(j);
  }
  total = weighted[0] + weighted[1] + weighted[2];
  for (int j = 0; j < model_count; ++j) updated[j] = weighted[j] / total;
}

void updated_model_probabilities(const double mu[model_count],
                                 const model_transition_matrix& transition,
                                 const double g[model_count],
                                 const double det_S[model_count],
                                 double updated[model_count]) {
  const Eigen::Vector3d c = predicted_probabilities(mu, transition);
  // log(L_j c_j), the constant (2 pi)^(M/2) dropped as it cancels; taken relative to the largest
  // so that a far plot or a wide model never underflows every likelihood to 0.
  double log_weighted[model_count];
  double largest = -std::numeric_limits<double>::infinity();
  for (int j = 0; j < model_count; ++j) {
    log_weighted[j] = -0.5 * g[j] - 0.5 * std::log(det_S[j]) + std::log(c(j));
    if (log_weighted[j] > largest) largest = log_weighted[j];
  }
  if (!std::isfinite(largest)) {
    for (int j = 0; j < model_count; ++j) updated[j] = c(j);
    return;
  }
  double weighted[model_count];
  double total = 0;
  for (int j = 0; j < model_count; ++j) {
    weighted[j] = std::exp(log_weighted[j] - largest);
    total += weighted[j];
  }
  for (int j = 0; j < model_count; ++j) updated[j] = weighted[j] / total;
}

void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[model_count],
                              const range_azimuth_block S[model_count]) {
  double updated[model_count];
  updated_model_probabilities(track.model_probability, transition, g, S, updated);
  std::copy(updated, updated + model_count, track.model_probability);
}

void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[model_count],
                              const double det_S[model_count]) {
  double updated[model_count];
  updated_model_probabilities(track.model_probability, transition, g, det_S, updated);
  std::copy(updated, updated + model_count, track.model_probability);
}

model_transition_matrix model_transition_of(double stay_probability) {
  if (stay_probability == 0.0) return modelTransition();
  const double p = stay_probability;
  const double q = (1 - p) / 2;
  model_transition_matrix m;
  m << p, q, q,  //
      q, p, q,   //
      q, q, p;
  return m;
}

state_vector combined_state(const double mu[model_count], const state_vector x[model_count]) {
  state_vector combined = state_vector::Zero();
  for (int j = 0; j < model_count; ++j) combined += mu[j] * x[j];
  return combined;
}

void imm_combine(TrackRecord& track) {
  const double* mu = track.model_probability;
  state_vector models[model_count];
  for (int j = 0; j < model_count; ++j) models[j] = state_map(track.model_state[j]);
  const state_vector x = combined_state(mu, models);

  state_covariance P = state_covariance::Zero();
  for (int j = 0; j < model_count; ++j) {
    // Spread of the model states around the combined one.
    const state_vector d = state_map(track.model_state[j]) - x;
    P += mu[j] * (covariance_map(track.model_covariance[j]) + d * d.transpose());
  }
  state_map(track.state) = x;
  covariance_map(track.covariance) = P;
}

}  // namespace velmora
