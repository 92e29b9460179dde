#include "initiation/chain_fit.h"

#include <Eigen/LU>
#include <array>
#include <cmath>
#include <cstddef>

#include "estimation/chi_square.h"
#include "estimation/ekf.h"
#include "initiation/chain_records.h"
#include "processor/conversions.h"
#include "processor/host_clock.h"

namespace velmora {

namespace {

// Gauss-Newton steps on the positions before the radial velocities, and after the last of them.
// Over the few scans of a chain the model is nearly linear: one step from the start comes close
// to the solution, the second reaches it to rounding.
constexpr int settling_steps = 2;

// A radial velocity is used once the estimate predicts it within half its blind speed by this
// many standard deviations: its fold is then the right one but for some 3 plots in 1000.
constexpr double fold_sigmas = 3.0;

// Which plots' radial velocities the fit uses (a chain has at most a row's worth of plots).
using RadialVelocityUse = std::array<bool, max_chain_length>;

// One plot at parameters theta: the innovation (azimuth the shorter way round, radial velocity
// folded by the plot's blind speed), its noise R and its Jacobian J = H A with respect to theta.
struct PlotResidual {
  measurement_vector y;
  measurement_covariance R;
  measurement_matrix_t<3, 4> J;
};

PlotResidual plot_residual(const cv_state_vector& theta,
                           const ChainRecord& r,
                           double dt,
                           const InitiationSettings& settings) {
  const MeasurementModel& model = settings.measurement;
  // The plot's state under constant velocity; A maps the parameters to it.
  cv_state_vector s = theta;
  s(CV_X) += theta(CV_VX) * dt;
  s(CV_Y) += theta(CV_VY) * dt;
  measurement_vector z;
  z(RANGE) = measured_range(r.range, r.height, model.ground_range);
  z(AZIMUTH) = r.azimuth;
  z(RADIAL_VELOCITY) = r.radial_velocity;
  // With a zero covariance the innovation's S is R itself (and the inflation adds nothing).
  const Innovation<3, 4> in =
      innovation<3, 4>(s, cv_state_covariance::Zero(), z, static_cast<double>(r.prt),
                       static_cast<double>(r.freq_code), model.noise,
                       radial_velocity_projection(r.range, r.height, model.ground_range));
  PlotResidual out;
  out.y = in.y;
  out.R = in.S;
  // J = H A: the position columns carry on to the velocities over dt.
  out.J = in.H;
  out.J.col(CV_VX) += dt * in.H.col(CV_X);
  out.J.col(CV_VY) += dt * in.H.col(CV_Y);
  return out;
}

// The normal equations at parameters theta: information J^T W J, gradient J^T W y and the weighted
// sum of squared residuals y^T W y, W the inverse of the (diagonal) noise.
struct NormalEquations {
  Eigen::Matrix4d information = Eigen::Matrix4d::Zero();
  Eigen::Vector4d gradient = Eigen::Vector4d::Zero();
  double statistic = 0;
  int measurements = 0;
};

// Every plot's range and azimuth, and the radial velocities `use` marks.
NormalEquations normal_equations(const CandidateChain& chain,
                                 const cv_state_vector& theta,
                                 const RadialVelocityUse& use,
                                 const InitiationSettings& settings) {
  NormalEquations eq;
  const std::int32_t t_last = chain.last().time_ms;
  for (int k = 0; k < chain.size(); ++k) {
    const ChainRecord& r = chain.at(k);
    const double dt = elapsed_seconds(r.time_ms, t_last, settings.clock_period_ms);
    const PlotResidual res = plot_residual(theta, r, dt, settings);
    const int used = use[static_cast<std::size_t>(k)] ? 3 : 2;
    for (int i = 0; i < used; ++i) {
      const double w = 1 / res.R(i, i);
      eq.information.noalias() += w * res.J.row(i).transpose() * res.J.row(i);
      eq.gradient.noalias() += (w * res.y(i)) * res.J.row(i).transpose();
      eq.statistic += w * res.y(i) * res.y(i);
    }
    eq.measurements += used;
  }
  return eq;
}

// The plot, not yet used, whose radial velocity the estimate (theta, covariance P) predicts most
// surely within its blind speed V: the smallest ratio of the prediction's standard deviation to
// V, if that is at most 1 / (2 fold_sigmas); otherwise -1. A fold that could go either way would
// pull the fit onto another velocity.
int surest_radial_velocity(const CandidateChain& chain,
                           const cv_state_vector& theta,
                           const cv_state_covariance& P,
                           const RadialVelocityUse& use,
                           const InitiationSettings& settings) {
  int best = -1;
  double best_ratio = 1 / (2 * fold_sigmas);
  const std::int32_t t_last = chain.last().time_ms;
  for (int k = 0; k < chain.size(); ++k) {
    if (use[static_cast<std::size_t>(k)]) continue;
    const ChainRecord& r = chain.at(k);
    const double dt = elapsed_seconds(r.time_ms, t_last, settings.clock_period_ms);
    const Eigen::RowVector4d H = plot_residual(theta, r, dt, settings).J.row(RADIAL_VELOCITY);
    // The prediction's spread and the measurement's own noise.
    const double sd =
        std::sqrt(H * P * H.transpose() + settings.measurement.noise.radial_velocity_variance);
    // An infinite blind speed (no ambiguity) gives 0.
    const double ratio =
        sd / blind_speed(static_cast<double>(r.prt), static_cast<double>(r.freq_code));
    if (best < 0 ? ratio <= best_ratio : ratio < best_ratio) {
      best = k;
      best_ratio = ratio;
    }
  }
  return best;
}

}  // namespace

ChainFit fit_chain(const CandidateChain& chain, const InitiationSettings& settings) {
  // Start: the last plot's position and the mean velocity from the first plot to it.
  double x0, y0, x1, y1;
  record_xy(chain.first(), settings, x0, y0);
  record_xy(chain.last(), settings, x1, y1);
  const double span =
      elapsed_seconds(chain.last().time_ms, chain.first().time_ms, settings.clock_period_ms);
  cv_state_vector theta;
  theta << x1, (x1 - x0) / span, y1, (y1 - y0) / span;

  // Gauss-Newton steps theta += I^-1 J^T W y: (1) on the positions alone (ranges and azimuths);
  // (2) with the radial velocities, one plot at a time, the one the estimate so far predicts most
  // surely within its blind speed first, each folded at that estimate; each one used sharpens the
  // velocity for the others' folds, and one that stays ambiguous is left out; (3) on every
  // measurement used.
  RadialVelocityUse use{};
  NormalEquations eq;
  const auto step = [&] {
    eq = normal_equations(chain, theta, use, settings);
    theta += eq.information.inverse() * eq.gradient;
  };
  for (int i = 0; i < settling_steps; ++i) step();
  if (settings.measurement.radial_velocity) {
    for (int added = 0; added < chain.size(); ++added) {
      eq = normal_equations(chain, theta, use, settings);  // the covariance at this estimate
      const int k = surest_radial_velocity(chain, theta, eq.information.inverse(), use, settings);
      if (k < 0) break;
      use[static_cast<std::size_t>(k)] = true;
      step();
    }
    for (int i = 0; i < settling_steps; ++i) step();
  }
  // (4) The covariance and the statistic at the solution.
  eq = normal_equations(chain, theta, use, settings);
  ChainFit fit;
  fit.state = theta;
  // The inverse of a symmetric matrix, made exactly symmetric against the inverse's rounding.
  const cv_state_covariance inverse = eq.information.inverse();
  fit.covariance = 0.5 * (inverse + inverse.transpose());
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
