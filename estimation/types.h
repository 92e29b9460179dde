// Fixed-size Eigen types of the estimation code.
//
// Six-element states are x, vx, ax, y, vy, ay [m, m/s, m/s^2]: each model of the IMM's set
// (estimation/model_set.h) on each horizontal axis, radar at the origin. Four-element states (track
// initiation) are x, vx, y, vy. Measurements are range [m], azimuth [rad] and radial velocity [m/s,
// positive closing].
//
// Square matrices are row-major, so that .data() has the layout of the double arrays held in
// TrackRecord and ChainRecord (element (row, column) at row * size + column) and those arrays
// can be read and written through the Map helpers below. Records never hold Eigen members.
#ifndef VELMORA_ESTIMATION_TYPES_H
#define VELMORA_ESTIMATION_TYPES_H

#include <Eigen/Core>

namespace velmora {

// Six-element state and its 6x6 matrices (covariance P, transition F, process noise Q).
using state_vector = Eigen::Matrix<double, 6, 1>;
using state_covariance = Eigen::Matrix<double, 6, 6, Eigen::RowMajor>;

// A measurement of M components: range and azimuth, and with M = 3 the radial velocity. A radar
// without Doppler measures M = 2. Its covariances (measurement noise R, innovation S), the
// Jacobian at an N-element state, and the gain of the update.
template <int M>
using measurement_vector_t = Eigen::Matrix<double, M, 1>;
template <int M>
using measurement_covariance_t = Eigen::Matrix<double, M, M, Eigen::RowMajor>;
template <int M, int N>
using measurement_matrix_t = Eigen::Matrix<double, M, N, Eigen::RowMajor>;
template <int M>
using kalman_gain_t = Eigen::Matrix<double, 6, M, Eigen::RowMajor>;

// Range, azimuth, radial velocity; its 3x3 covariances (measurement noise R, innovation S).
using measurement_vector = measurement_vector_t<3>;
using measurement_covariance = measurement_covariance_t<3>;

// Jacobian of the measurement at a six-element state, and the gain of the update.
using measurement_matrix = measurement_matrix_t<3, 6>;
using kalman_gain = kalman_gain_t<3>;

// Four-element constant-velocity state x, vx, y, vy of initiation, its covariance and Jacobian.
using cv_state_vector = Eigen::Matrix<double, 4, 1>;
using cv_state_covariance = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;
using cv_measurement_matrix = measurement_matrix_t<3, 4>;

// Range-azimuth block of an innovation covariance; .data() is S(0,0), S(0,1), S(1,0), S(1,1).
using range_azimuth_block = Eigen::Matrix<double, 2, 2, Eigen::RowMajor>;

// Indices into a six-element state.
enum StateIndex { X = 0, VX = 1, AX = 2, Y = 3, VY = 4, AY = 5 };

// Indices into a four-element state.
enum CvStateIndex { CV_X = 0, CV_VX = 1, CV_Y = 2, CV_VY = 3 };

// Indices into a measurement.
enum MeasurementIndex { RANGE = 0, AZIMUTH = 1, RADIAL_VELOCITY = 2 };

// Views of the record arrays: state_map(track.model_state[j]),
// covariance_map(track.model_covariance[j]), cv_state_map(candidate.state), ...
inline Eigen::Map<state_vector> state_map(double* p) { return Eigen::Map<state_vector>(p); }
inline Eigen::Map<const state_vector> state_map(const double* p) {
  return Eigen::Map<const state_vector>(p);
}
inline Eigen::Map<state_covariance> covariance_map(double* p) {
  return Eigen::Map<state_covariance>(p);
}
inline Eigen::Map<const state_covariance> covariance_map(const double* p) {
  return Eigen::Map<const state_covariance>(p);
}
inline Eigen::Map<cv_state_vector> cv_state_map(double* p) {
  return Eigen::Map<cv_state_vector>(p);
}
inline Eigen::Map<const cv_state_vector> cv_state_map(const double* p) {
  return Eigen::Map<const cv_state_vector>(p);
}
inline Eigen::Map<cv_state_covariance> cv_covariance_map(double* p) {
  return Eigen::Map<cv_state_covariance>(p);
}
inline Eigen::Map<const cv_state_covariance> cv_covariance_map(const double* p) {
  return Eigen::Map<const cv_state_covariance>(p);
}

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_TYPES_H
