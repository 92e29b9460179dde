#include "estimation/imm.h"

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

void noise_intensities(ModelVariant variant,
                       double speed,
                       const RadarPara& params,
                       double s[model_count]) {
  const double v = speed;  // [m/s]
  // A slow or stopped track gets a twentieth of the slow intensities; the divisions, and the
  // search factors 2 and 10, are single-precision steps of the radar's parameter floats.
  const float slow2 = params.q_model2_slow / 20.0f;
  const float slow3 = params.q_model3_slow / 20.0f;
  s[0] = params.q_model1;
  if (variant == ModelVariant::search) {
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

void model_acceleration_variances(ModelVariant variant,
                                  double speed,
                                  const RadarPara& params,
                                  double variance[model_count]) {
  // The Singer acceleration is a first-order Markov process driven by white noise of intensity
  // s_j (Q's acceleration element is s_j (1 - exp(-2 alpha T)) / (2 alpha)); its stationary
  // variance is the limit over a long step.
  double s[model_count];
  noise_intensities(variant, speed, params, s);
  for (int j = 0; j < model_count; ++j) variance[j] = s[j] / (2 * singer_decay_rate);
}

void build_model_matrices(ModelVariant variant,
                          double speed,
                          double dt,
                          const RadarPara& params,
                          ModelMatrices& matrices) {
  // Singer model, alpha = 0.2 /s; its powers by repeated multiplication.
  const double T = dt;
  const double a2 = 0.2 * 0.2;
  const double a3 = a2 * 0.2;
  const double a4 = a3 * 0.2;
  const double a5 = a4 * 0.2;
  const double e1 = std::exp(-0.2 * T);
  const double e2 = std::exp(-0.4 * T);

  // One axis of F: position, velocity, acceleration decaying as exp(-alpha T).
  Eigen::Matrix3d f;
  f << 1, T, (0.2 * T - 1 + e1) / a2,  //
      0, 1, (1 - e1) / 0.2,            //
      0, 0, e1;

  // One axis of the noise shape q, for unit intensity.
  const double T2 = T * T;
  const double T3 = T2 * T;
  const double q11 = (0.4 * T + (1 - e2) + 2 * a3 * T3 / 3 - 2 * a2 * T2 - 0.8 * T * e1) / (2 * a5);
  const double q12 = (a2 * T2 + 0.4 * T * e1 + (e2 + 1 - 2 * e1) - 0.4 * T) / (2 * a4);
  const double q13 = ((1 - e2) - 0.4 * T * e1) / (2 * a3);
  const double q22 = (4 * e1 - 3 - e2 + 0.4 * T) / (2 * a3);
  const double q23 = (e2 + 1 - 2 * e1) / (2 * a2);
  const double q33 = 2.5 * (1 - e2);
  Eigen::Matrix3d q;
  q << q11, q12, q13,  //
      q12, q22, q23,   //
      q13, q23, q33;

  // The x and y axes are independent: block-diagonal, cross-axis elements zero.
  matrices.F.setZero();
  matrices.F.topLeftCorner<3, 3>() = f;
  matrices.F.bottomRightCorner<3, 3>() = f;

  double s[model_count];
  noise_intensities(variant, speed, params, s);
  for (int j = 0; j < model_count; ++j) {
    state_covariance& Q = matrices.Q[j];
    Q.setZero();
    Q.topLeftCorner<3, 3>() = s[j] * q;
    Q.bottomRightCorner<3, 3>() = s[j] * q;
  }
}

template <int M>
void model_gate_statistics(ModelVariant variant,
                           double speed,
                           const TrackRecord& track,
                           const measurement_vector_t<M>& z,
                           double prt,
                           double freq_code,
                           double dt,
                           const RadarPara& params,
                           const MeasurementNoise& noise,
                           double g[model_count],
                           double rv_projection) {
  ModelMatrices m;
  build_model_matrices(variant, speed, dt, params, m);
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
    g[j] = model_gate_statistic<M>(m.F, m.Q[j], z, state_map(track.model_state[j]),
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
template void model_gate_statistics<2>(ModelVariant,
                                       double,
                                       const TrackRecord&,
                                       const measurement_vector_t<2>&,
                                       double,
                                       double,
                                       double,
                                       const RadarPara&,
                                       const MeasurementNoise&,
                                       double[model_count],
                                       double);
template void model_gate_statistics<3>(ModelVariant,
                                       double,
                                       const TrackRecord&,
                                       const measurement_vector_t<3>&,
                                       double,
                                       double,
                                       double,
                                       const RadarPara&,
                                       const MeasurementNoise&,
                                       double[model_count],
                                       double);

namespace {

// c_j = sum_i p(i, j) mu_i: the predicted probability of model j.
Eigen::Vector3d predicted_probabilities(const TrackRecord& track,
                                        const model_transition_matrix& p) {
  const double* mu = track.model_probability;
  Eigen::Vector3d c;
  for (int j = 0; j < model_count; ++j) c(j) = p(0, j) * mu[0] + p(1, j) * mu[1] + p(2, j) * mu[2];
  return c;
}

}  // namespace

void imm_mix(TrackRecord& track, const model_transition_matrix& transition) {
  const model_transition_matrix& p = transition;
  const double* mu = track.model_probability;
  const Eigen::Vector3d c = predicted_probabilities(track, p);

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

void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[model_count],
                              const range_azimuth_block S[model_count]) {
  const Eigen::Vector3d c = predicted_probabilities(track, transition);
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
  for (int j = 0; j < model_count; ++j) track.model_probability[j] = weighted[j] / total;
}

void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[model_count],
                              const double det_S[model_count]) {
  const Eigen::Vector3d c = predicted_probabilities(track, transition);
  // log(L_j c_j), the constant (2 pi)^(M/2) dropped as it cancels; taken relative to the largest
  // so that a far plot or a wide model never underflows every likelihood to 0.
  double log_weighted[model_count];
  double largest = -std::numeric_limits<double>::infinity();
  for (int j = 0; j < model_count; ++j) {
    log_weighted[j] = -0.5 * g[j] - 0.5 * std::log(det_S[j]) + std::log(c(j));
    if (log_weighted[j] > largest) largest = log_weighted[j];
  }
  if (!std::isfinite(largest)) {
    for (int j = 0; j < model_count; ++j) track.model_probability[j] = c(j);
    return;
  }
  double weighted[model_count];
  double total = 0;
  for (int j = 0; j < model_count; ++j) {
    weighted[j] = std::exp(log_weighted[j] - largest);
    total += weighted[j];
  }
  for (int j = 0; j < model_count; ++j) track.model_probability[j] = weighted[j] / total;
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

void imm_combine(TrackRecord& track) {
  const double* mu = track.model_probability;
  state_vector x = state_vector::Zero();
  for (int j = 0; j < model_count; ++j) x += mu[j] * state_map(track.model_state[j]);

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
