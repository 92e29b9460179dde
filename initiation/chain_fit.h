// The weighted least-squares fit of a constant-velocity track to every plot of a candidate chain,
// in the measurement model the filters use: each plot's range (ground or slant, as the settings
// say) and azimuth, and where the radar measures it its radial velocity, folded by the plot's
// blind speed. The parameters are x, vx, y, vy at the time of the chain's last plot; a plot at
// dt [s] before it is predicted at (x + vx dt, y + vy dt) with the same velocity.
//
// Gauss-Newton, relinearised at every step: two steps on the positions alone (ranges and
// azimuths); then the radial velocities one plot at a time, each one scalar row weighted by its
// own variance and folded at the estimate the rows before it gave, the one predicted most surely
// within its blind speed first; a radial velocity the estimate cannot place within half its blind
// speed by three sigma stays out (a wrong fold would pull the fit onto another velocity); then
// two steps on every measurement used. The filters' inflation of the radial velocity's variance
// (which guards a single linearisation at a poorly known velocity) is not needed here and has no
// effect: the fit relinearises at its own estimate.
//
// The covariance is the inverse of the information at the solution; the statistic, the weighted
// sum of squared residuals there, is chi-square distributed with measurements - 4 degrees of
// freedom when the chain is one target in straight flight.
#ifndef VELMORA_INITIATION_CHAIN_FIT_H
#define VELMORA_INITIATION_CHAIN_FIT_H

#include "estimation/types.h"
#include "initiation/candidate_chain.h"
#include "processor/stage_settings.h"

namespace velmora {

// The fitted parameters.
constexpr int chain_fit_parameters = cv_state_vector::RowsAtCompileTime;

struct ChainFit {
  cv_state_vector state;           // x, vx, y, vy [m, m/s] at the last plot's time
  cv_state_covariance covariance;  // of the state
  double statistic = 0;            // weighted sum of squared residuals
  int measurements = 0;            // two per plot, and each radial velocity used
  int degrees_of_freedom() const { return measurements - chain_fit_parameters; }
};

// The fit of a chain of at least two plots at distinct times. Coincident times or a singular
// geometry give non-finite values, which callers treat as a failed fit or store as they are.
ChainFit fit_chain(const CandidateChain& chain, const InitiationSettings& settings);

// Whether the fit's statistic lies below the chi-square quantile at `probability` (in (0, 1)) for
// its degrees of freedom. A non-finite statistic fails.
bool chain_fit_accepted(const ChainFit& fit, double probability);

}  // namespace velmora

#endif  // VELMORA_INITIATION_CHAIN_FIT_H
