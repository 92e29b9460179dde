#include "initiation/chain_fit.h"

#include <Eigen/LU>

#include "estimation/chi_square.h"
#include "estimation/ekf.h"
#include "initiation/chain_records.h"
#include "processor/host_clock.h"

namespace velmora {

namespace {

// Gauss-Newton steps after the first (positions only). Over the few scans of a chain the model
// is nearly linear: from the position-only start two steps reach the solution to rounding, the
// third is margin.
constexpr int full_steps = 3;

// The normal equations of the measurements at parameters theta: information J^T W J, gradient
// J^T W y and the weighted sum of squared residuals y^T W y.
struct NormalEquations {
  Eigen::Matrix4d information = Eigen::Matrix4d::Zero();
  Eigen::Vector4d gradient = Eigen::Vector4d::Zero();
  double statistic = 0;
  int measurements = 0;
};

// Accumulates one plot's M measurements, each weighted by the inverse of its (diagonal) noise
// variance; with_radial_velocity false drops the third.
template <int M>
void add_plot(NormalEquations& eq,
              const cv_state_vector& theta,
              const CandidateTrack& r,
              double dt,
              bool with_radial_velocity,
              const InitiationSettings& settings) {
  const MeasurementModel& model = settings.measurement;
  // The plot's state under constant velocity: A maps the parameters to it.
  cv_state_vector s = theta;
  s(CV_X) += theta(CV_VX) * dt;
  s(CV_Y) += theta(CV_VY) * dt;
  measurement_vector_t<M> z;
  z(RANGE) = measured_range(r.range, r.height, model.ground_range);
  z(AZIMUTH) = r.azimuth;
  if (M == 3) z(M - 1) = r.radial_velocity;
  // With a zero covariance the innovation's S is R itself (and the inflation adds nothing).
  const Innovation<M, 4> in =
      innovation<M, 4>(s, cv_state_covariance::Zero(), z, static_cast<double>(r.prt),
                       static_cast<double>(r.freq_code), model.noise,
                       radial_velocity_projection(r.range, r.height, model.ground_range));
  // J = H A: the position columns carry on to the velocities over dt.
  measurement_matrix_t<M, 4> J = in.H;
  J.col(CV_VX) += dt * in.H.col(CV_X);
  J.col(CV_VY) += dt * in.H.col(CV_Y);
  const int used = (M == 3 && !with_radial_velocity) ? 2 : M;
  for (int i = 0; i < used; ++i) {
    const double w = 1 / in.S(i, i);  // W: inverse noise variance
    eq.information.noalias() += w * J.row(i).transpose() * J.row(i);
    eq.gradient.noalias() += w * in.y(i) * J.row(i).transpose();
    eq.statistic += w * in.y(i) * in.y(i);
  }
  eq.measurements += used;
}

NormalEquations normal_equations(const CandidateChain& chain,
                                 const cv_state_vector& theta,
                                 bool with_radial_velocity,
                                 const InitiationSettings& settings) {
  NormalEquations eq;
  const std::int32_t t_last = chain.last().time_ms;
  for (const CandidateTrack& r : chain) {
    const double dt = elapsed_seconds(r.time_ms, t_last, settings.clock_period_ms);
    if (settings.measurement.radial_velocity) {
      add_plot<3>(eq, theta, r, dt, with_radial_velocity, settings);
    } else {
      add_plot<2>(eq, theta, r, dt, false, settings);
    }
  }
  return eq;
}

}  // namespace

ChainFit fit_chain(const CandidateChain& chain, const InitiationSettings& settings) {
  // Start: the last plot's position and the mean velocity from the first plot to it.
  const CandidateTrack& first = chain.first();
  const CandidateTrack& last = chain.last();
  double x0, y0, x1, y1;
  record_xy(first, settings, x0, y0);
  record_xy(last, settings, x1, y1);
  const double span = elapsed_seconds(last.time_ms, first.time_ms, settings.clock_period_ms);
  cv_state_vector theta;
  theta << x1, (x1 - x0) / span, y1, (y1 - y0) / span;

  // (1) Positions alone, then (2) every measurement: theta += I^-1 J^T W y.
  for (int step = 0; step <= full_steps; ++step) {
    const NormalEquations eq = normal_equations(chain, theta, step > 0, settings);
    theta += eq.information.inverse() * eq.gradient;
  }
  // (3) The covariance and the statistic at the solution.
  const NormalEquations eq = normal_equations(chain, theta, true, settings);
  ChainFit fit;
  fit.state = theta;
  fit.covariance = eq.information.inverse();
  fit.statistic = eq.statistic;
  fit.measurements = eq.measurements;
  return fit;
}

bool chain_fit_accepted(const ChainFit& fit, double probability) {
  // A fit without redundancy has no residual to test.
  const int k = fit.degrees_of_freedom();
  if (k < 1) return true;
  // statistic < quantile(p) exactly when the upper tail there exceeds 1 - p; the tail is taken
  // directly, so no quantile search is needed per chain. A NaN statistic gives a NaN tail: fails.
  return chi_square_upper_tail(fit.statistic, k) > 1 - probability;
}

}  // namespace velmora
