/*
 * Carries a track's set of motion models through one cycle: it blends the per-model estimates,
 * scores a plot against each model, re-weights the models by that score and merges them into one
 * state and covariance. The steps share the track's model_state, model_covariance and
 * model_probability arrays, indexed alike by model. Mixing leaves model_probability untouched, so
 * a probability update that follows applies the transition to the same starting values; changing
 * them in between would make the two disagree. Combining reads the arrays as they then stand, so
 * it belongs after the models and their probabilities have been updated.
 */
#include "estimation/imm.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimation/gate.h"
#include "processor/conversions.h"

namespace velmora {

model_transition_matrix modelTransition() { return model_transition_of(0.0); }

// Builds the matrices for this one step and passes them to the overload below. A caller with
// several plots at the same dt can build them once and use that overload directly.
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
                           double g[max_model_count],
                           double rv_projection,
                           const MotionModels& models) {
  ModelMatrices m;
  // The velocity passed here is the track's combined one, so the set's matrices are built around a
  // common velocity even though each model is then predicted from its own state.
  build_model_matrices(cycle, speed, dt, params, m, models, track.state[VX], track.state[VY]);
  model_gate_statistics<M>(m, track, z, prt, freq_code, noise, g, rv_projection);
}

// Each model is tested from its own state and covariance, not the combined estimate. Matrix j must
// belong to model j of the track; entries of g from m.count on are left unwritten.
template <int M>
void model_gate_statistics(const ModelMatrices& m,
                           const TrackRecord& track,
                           const measurement_vector_t<M>& z,
                           double prt,
                           double freq_code,
                           const MeasurementNoise& noise,
                           double g[max_model_count],
                           double rv_projection) {
  for (int j = 0; j < m.count; ++j) {
    g[j] = model_gate_statistic<M>(m.F[j], m.Q[j], z, state_map(track.model_state[j]),
                                   covariance_map(track.model_covariance[j]), prt, freq_code, noise,
                                   rv_projection);
  }
}

// The template bodies live in this source file, so other source files link against these
// instantiations. A measurement size other than 2 or 3 needs its own lines here.
template void model_gate_statistics<2>(const ModelMatrices&,
                                       const TrackRecord&,
                                       const measurement_vector_t<2>&,
                                       double,
                                       double,
                                       const MeasurementNoise&,
                                       double[max_model_count],
                                       double);
template void model_gate_statistics<3>(const ModelMatrices&,
                                       const TrackRecord&,
                                       const measurement_vector_t<3>&,
                                       double,
                                       double,
                                       const MeasurementNoise&,
                                       double[max_model_count],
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
                                       double[max_model_count],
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
                                       double[max_model_count],
                                       double,
                                       const MotionModels&);

namespace {

// The number of models of a set's Markov matrix.
int models_of(const model_transition_matrix& p) { return static_cast<int>(p.rows()); }

// c_j = sum_i p(i, j) mu_i: the predicted probability of model j, for each model of p.
void predicted_probabilities(const double mu[max_model_count],
                             const model_transition_matrix& p,
                             double c[max_model_count]) {
  // The matrix size decides how many models take part, so mu must hold at least that many entries,
  // and c beyond them stays unset.
  const int n = models_of(p);
  for (int j = 0; j < n; ++j) {
    // Sums down column j, rows being the model left and columns the model entered. With rows (0.9,
    // 0.1) and (0.2, 0.8) and mu = (0.5, 0.5), c = (0.45 + 0.10, 0.05 + 0.40) = (0.55, 0.45).
    c[j] = p(0, j) * mu[0];
    for (int i = 1; i < n; ++i) c[j] += p(i, j) * mu[i];
  }
}

}  // namespace

// Replaces each model's estimate with a blend of all the models' estimates, weighted by how likely
// the target is to have switched from each. Only the states and covariances change.
void imm_mix(TrackRecord& track, const model_transition_matrix& transition) {
  const model_transition_matrix& p = transition;
  const int n = models_of(p);
  const double* mu = track.model_probability;
  double c[max_model_count];
  predicted_probabilities(mu, p, c);

  // All mixed estimates come from the unmixed ones; they are written afterwards.
  state_vector x0[max_model_count];
  state_covariance P0[max_model_count];
  for (int j = 0; j < n; ++j) {
    // w(i | j): probability that the target was in model i, given it is now in model j.
    double w[max_model_count];
    // Dividing by c_j makes the weights for model j sum to 1, which requires c_j to be above zero.
    // For the probabilities 0.45 and 0.10 that make up c_0 = 0.55, the weights are about 0.818 and
    // 0.182.
    for (int i = 0; i < n; ++i) w[i] = p(i, j) * mu[i] / c[j];

    x0[j].setZero();
    for (int i = 0; i < n; ++i) x0[j] += w[i] * state_map(track.model_state[i]);

    P0[j].setZero();
    // Needs the finished mean x0[j], hence a second loop over the models.
    for (int i = 0; i < n; ++i) {
      const state_vector d = state_map(track.model_state[i]) - x0[j];
      // The outer product adds the disagreement between models to their own uncertainty. Two
      // equally weighted models with variance 4 at positions 0 and 10 mix to position 5 with
      // variance 4 + 25 = 29.
      P0[j] += w[i] * (covariance_map(track.model_covariance[i]) + d * d.transpose());
    }
  }
  for (int j = 0; j < n; ++j) {
    state_map(track.model_state[j]) = x0[j];
    covariance_map(track.model_covariance[j]) = P0[j];
  }
}

// Narrowing S to single precision: an element beyond the float range becomes infinity (IEEE 754),
// which the likelihood then turns into 0 or NaN, never a trap.
static_assert(std::numeric_limits<float>::is_iec559, "IEEE single precision");

// Bayes' rule over the models: the probability predicted by the transition times the plot's
// likelihood, scaled to sum to 1. The likelihood combines g with the determinant of S, so a model
// with a wide S pays for its easier match.
void updated_model_probabilities(const double mu[max_model_count],
                                 const model_transition_matrix& transition,
                                 const double g[max_model_count],
                                 const range_azimuth_block S[max_model_count],
                                 double updated[max_model_count]) {
  const int n = models_of(transition);
  double c[max_model_count];
  predicted_probabilities(mu, transition, c);
  double weighted[max_model_count];  // L_j c_j
  for (int j = 0; j < n; ++j) {
    // D: determinant of the range-azimuth block, a single-precision step.
    const float s00 = to_single(S[j](0, 0));
    const float s01 = to_single(S[j](0, 1));
    const float s10 = to_single(S[j](1, 0));
    const float s11 = to_single(S[j](1, 1));
    // Each product is rounded to float before the subtraction, so doing this in double would
    // change the resulting probabilities. Two diagonal elements of 1e20 give a product beyond the
    // float range: with finite off-diagonal products D is infinite, N is 0 and the model gets no
    // weight.
    const float prod_diag = s11 * s00;
    const float prod_off = s01 * s10;
    const float D_single = prod_diag - prod_off;
    const double D = D_single;
    // N: normaliser of a two-dimensional Gaussian; L: likelihood of the plot under model j.
    const double N = 1 / std::sqrt(two_pi * D);
    const double L = N * std::exp(-0.5 * g[j]);
    weighted[j] = L * c[j];
  }
  double total = weighted[0];
  for (int j = 1; j < n; ++j) total += weighted[j];
  for (int j = 0; j < n; ++j) updated[j] = weighted[j] / total;
}

// Same rule as the overload above, but worked in logarithms from determinants supplied by the
// caller. The dropped constant cancels only if every model's g and determinant come from the same
// measurement size.
void updated_model_probabilities(const double mu[max_model_count],
                                 const model_transition_matrix& transition,
                                 const double g[max_model_count],
                                 const double det_S[max_model_count],
                                 double updated[max_model_count]) {
  const int n = models_of(transition);
  double c[max_model_count];
  predicted_probabilities(mu, transition, c);
  // log(L_j c_j), the constant (2 pi)^(M/2) dropped as it cancels; taken relative to the largest
  // so that a far plot or a wide model never underflows every likelihood to 0.
  double log_weighted[max_model_count];
  double largest = -std::numeric_limits<double>::infinity();
  for (int j = 0; j < n; ++j) {
    log_weighted[j] = -0.5 * g[j] - 0.5 * std::log(det_S[j]) + std::log(c[j]);
    if (log_weighted[j] > largest) largest = log_weighted[j];
  }
  // Reached when no model gives a usable weight, for instance when every g is infinite, or when a
  // zero determinant makes a logarithm infinite. The plot then says nothing about the models, and
  // the predicted probabilities stand.
  if (!std::isfinite(largest)) {
    for (int j = 0; j < n; ++j) updated[j] = c[j];
    return;
  }
  double weighted[max_model_count];
  double total = 0;
  for (int j = 0; j < n; ++j) {
    // The best model gets exactly 1, so total cannot vanish. With equal c and determinants and g =
    // 2000 and 2010, plain exponentials would both be 0; here the weights are 1 and exp(-5),
    // giving about 0.9933 and 0.0067.
    weighted[j] = std::exp(log_weighted[j] - largest);
    total += weighted[j];
  }
  for (int j = 0; j < n; ++j) updated[j] = weighted[j] / total;
}

void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[max_model_count],
                              const range_azimuth_block S[max_model_count]) {
  double updated[max_model_count];
  updated_model_probabilities(track.model_probability, transition, g, S, updated);
  // Copies just the models of the set; later entries of the local array were never filled.
  std::copy(updated, updated + models_of(transition), track.model_probability);
}

void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[max_model_count],
                              const double det_S[max_model_count]) {
  double updated[max_model_count];
  updated_model_probabilities(track.model_probability, transition, g, det_S, updated);
  std::copy(updated, updated + models_of(transition), track.model_probability);
}

// A plain weighted sum with no division by the total, so mu must already sum to 1 over the first
// count models.
state_vector combined_state(const double mu[max_model_count],
                            const state_vector x[max_model_count],
                            int count) {
  state_vector combined = state_vector::Zero();
  for (int j = 0; j < count; ++j) combined += mu[j] * x[j];
  return combined;
}

// Writes only the track's combined state and covariance. The per-model estimates stay separate,
// ready for the next mixing.
void imm_combine(TrackRecord& track, int count) {
  const double* mu = track.model_probability;
  state_vector models[max_model_count];
  for (int j = 0; j < count; ++j) models[j] = state_map(track.model_state[j]);
  const state_vector x = combined_state(mu, models, count);

  state_covariance P = state_covariance::Zero();
  for (int j = 0; j < count; ++j) {
    // Spread of the model states around the combined one.
    const state_vector d = state_map(track.model_state[j]) - x;
    // As in mixing, the spread term widens the covariance where the models disagree, so the
    // combined estimate does not claim more certainty than the set supports.
    P += mu[j] * (covariance_map(track.model_covariance[j]) + d * d.transpose());
  }
  state_map(track.state) = x;
  covariance_map(track.covariance) = P;
}

}  // namespace velmora
