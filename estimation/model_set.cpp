#include "estimation/model_set.h"

#include <cmath>
#include <limits>

namespace velmora {

MotionModels motion_models(int set_index, const double noise[profile_model_noises]) {
  MotionModels models;
  models.set = model_sets[set_index];
  if (!models.set.takes_noises) return models;
  for (int j = 0; j < models.count() && j < profile_model_noises; ++j) {
    if (noise[j] > 0) {
      models.set.model[j].host_schedule = 0;
      models.set.model[j].noise = noise[j];
    }
  }
  return models;
}

model_transition_matrix model_transition_of(double stay_probability, const MotionModels& models) {
  const int n = models.count();
  model_transition_matrix m(n, n);
  if (stay_probability == 0.0) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) m(i, j) = models.set.transition[i][j];
    }
    return m;
  }
  // Every switch out of a model equally likely (a set has at least two models here).
  const double p = stay_probability;
  const double q = (1 - p) / (n - 1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) m(i, j) = i == j ? p : q;
  }
  return m;
}

void noise_intensities(CycleKind cycle,
                       double speed,
                       const RadarPara& params,
                       double s[host_schedules]) {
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

void model_intensities(CycleKind cycle,
                       double speed,
                       const RadarPara& params,
                       const MotionModels& models,
                       double s[max_model_count]) {
  double host[host_schedules];
  noise_intensities(cycle, speed, params, host);
  for (int j = 0; j < models.count(); ++j) {
    const ModelSpec& spec = models[j];
    s[j] = spec.host_schedule > 0 ? host[spec.host_schedule - 1] : spec.noise;
  }
}

namespace {

// One axis of the Singer model of decay rate alpha: F, and the noise shape q for unit intensity.
// The powers of alpha by repeated multiplication; 2 alpha and 4 alpha are exact.
void singer_axis(double alpha, double T, Eigen::Matrix3d& f, Eigen::Matrix3d& q) {
  const double a2 = alpha * alpha;
  const double a3 = a2 * alpha;
  const double a4 = a3 * alpha;
  const double a5 = a4 * alpha;
  const double two_a = 2 * alpha;
  const double four_a = 4 * alpha;
  const double e1 = std::exp(-alpha * T);
  const double e2 = std::exp(-two_a * T);

  // Position, velocity, acceleration decaying as exp(-alpha T).
  f << 1, T, (alpha * T - 1 + e1) / a2,  //
      0, 1, (1 - e1) / alpha,            //
      0, 0, e1;

  const double T2 = T * T;
  const double T3 = T2 * T;
  const double q11 =
      (two_a * T + (1 - e2) + 2 * a3 * T3 / 3 - 2 * a2 * T2 - four_a * T * e1) / (2 * a5);
  const double q12 = (a2 * T2 + two_a * T * e1 + (e2 + 1 - 2 * e1) - two_a * T) / (2 * a4);
  const double q13 = ((1 - e2) - two_a * T * e1) / (2 * a3);
  const double q22 = (4 * e1 - 3 - e2 + two_a * T) / (2 * a3);
  const double q23 = (e2 + 1 - 2 * e1) / (2 * a2);
  const double q33 = (1 / two_a) * (1 - e2);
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

// The along-track model for a track heading along the unit vector u: across the track the
// constant-velocity model of intensity quiet, along it a white jerk of intensity gentle whose
// acceleration persists. Its acceleration is kept along u (F projects it there at every step), so
// a turn is not taken for a speed change and the speed is not inflated by an acceleration across
// the track. Axis blocks (i, j) of F and Q mix the x and y axes through the projection u u^T.
void along_track_matrices(double T,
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
  double s[max_model_count];
  model_intensities(cycle, speed, params, models, s);
  matrices.count = models.count();
  Eigen::Matrix3d f, q;
  // The Singer axis of the last decay rate formed: a set's Singer models mostly share one.
  Eigen::Matrix3d singer_f, singer_q;
  double singer_alpha = std::numeric_limits<double>::quiet_NaN();
  for (int j = 0; j < models.count(); ++j) {
    const ModelSpec& spec = models[j];
    switch (spec.kind) {
      case ModelKind::singer:
        if (!(spec.decay_rate == singer_alpha)) {
          singer_alpha = spec.decay_rate;
          singer_axis(singer_alpha, dt, singer_f, singer_q);
        }
        both_axes(singer_f, matrices.F[j]);
        both_axes(s[j] * singer_q, matrices.Q[j]);
        break;
      case ModelKind::constant_velocity:
        constant_velocity_axis(dt, f, q);
        both_axes(f, matrices.F[j]);
        both_axes(s[j] * q, matrices.Q[j]);
        break;
      case ModelKind::along_track: {
        const double heading_speed = std::sqrt(vx * vx + vy * vy);
        if (heading_speed > min_heading_speed) {
          along_track_matrices(dt, vx / heading_speed, vy / heading_speed, s[spec.across_model],
                               s[j], matrices.F[j], matrices.Q[j]);
        } else {
          constant_acceleration_axis(dt, f, q);
          both_axes(f, matrices.F[j]);
          both_axes(s[j] * q, matrices.Q[j]);
        }
        break;
      }
    }
  }
}

void model_acceleration_variances(CycleKind cycle,
                                  double speed,
                                  const RadarPara& params,
                                  const MotionModels& models,
                                  double variance[max_model_count]) {
  // A Singer acceleration is a first-order Markov process driven by white noise of intensity s_j
  // (Q's acceleration element is s_j (1 - exp(-2 alpha T)) / (2 alpha)); its stationary variance
  // is the limit over a long step. A constant-velocity model holds no acceleration, and an
  // along-track model's acceleration is a random walk with no stationary law: both start from a
  // known zero acceleration, which the along-track model's jerk noise then opens up.
  double s[max_model_count];
  model_intensities(cycle, speed, params, models, s);
  for (int j = 0; j < models.count(); ++j) {
    variance[j] = models[j].kind == ModelKind::singer ? s[j] / (2 * models[j].decay_rate) : 0;
  }
}

void position_noise_bounds(CycleKind cycle,
                           double speed,
                           const RadarPara& params,
                           const MotionModels& models,
                           PositionNoiseBound bounds[max_model_count]) {
  double s[max_model_count];
  model_intensities(cycle, speed, params, models, s);
  // The Singer noise never exceeds its white-acceleration limit s T^5 / 20, the white jerk's
  // position term; white acceleration adds s T^3 / 3. The along-track model adds at most both on
  // either axis (its across intensity's white acceleration, its own white jerk), and its
  // acceleration crosses the axes.
  for (int j = 0; j < models.count(); ++j) {
    const ModelSpec& spec = models[j];
    switch (spec.kind) {
      case ModelKind::singer:
        bounds[j] = {0, s[j] / 20, false};
        break;
      case ModelKind::constant_velocity:
        bounds[j] = {s[j] / 3, 0, false};
        break;
      case ModelKind::along_track:
        bounds[j] = {s[spec.across_model] / 3, s[j] / 20, true};
        break;
    }
  }
}

}  // namespace velmora
