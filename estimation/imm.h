// Interacting multiple-model (IMM) estimation over three manoeuvre models.
//
// All three models are the Singer model (manoeuvre decay rate alpha = 0.2 /s) on each axis, so
// they share one transition matrix F and one noise shape q; they differ in the intensity s_j that
// scales q, chosen from RadarPara by the track's horizontal speed. Model 1 is the quiet model,
// model 3 the manoeuvring one.
//
// Per cycle and track, in this order (Blom and Bar-Shalom's IMM):
//   1. imm_mix                      interaction of the three model estimates;
//   2. model_gate_statistics        for each candidate plot;
//   3. with a chosen plot: build_model_matrices, model_update of each model (estimation/ekf.h),
//      imm_update_probabilities; without one: build_model_matrices, model_predict of each model;
//   4. imm_combine                  the combined state and covariance.
// The IMM steps work on the TrackRecord arrays in place.
#ifndef VELMORA_ESTIMATION_IMM_H
#define VELMORA_ESTIMATION_IMM_H

#include "estimation/measurement_noise.h"
#include "estimation/types.h"
#include "interface/velmora.h"
#include "processor/track_record.h"

namespace velmora {

// The two noise schedules: the search cycle and the tracking-beam dwell.
enum class ModelVariant { search, beam };

// F and the three models' Q for one time step. A stack local; never store it in a QVector.
struct ModelMatrices {
  state_covariance F;
  state_covariance Q[model_count];
};

// The transition matrix each tracker keeps as its member modelTransition (initialise it with
// velmora::modelTransition(): inside the class the bare name is the member):
//   0.8   0.15  0.05
//   0.3   0.4   0.3
//   0.05  0.15  0.8
model_transition_matrix modelTransition();

// Process-noise intensities s1, s2, s3 of the variant's schedule for horizontal speed [m/s].
void noise_intensities(ModelVariant variant,
                       double speed,
                       const RadarPara& params,
                       double s[model_count]);

// The Singer models' manoeuvre decay rate alpha [1/s].
constexpr double singer_decay_rate = 0.2;

// The variance [m^2/s^4] each model's acceleration settles at on either axis, s_j / (2 alpha) for
// its intensity s_j at horizontal speed [m/s]: the acceleration uncertainty of a model that has
// seen no manoeuvre yet.
void model_acceleration_variances(ModelVariant variant,
                                  double speed,
                                  const RadarPara& params,
                                  double variance[model_count]);

// F and Q1..Q3 for time step dt [s]; speed [m/s] is sqrt(vx^2 + vy^2) of the track's combined
// state, taken before mixing. dt = 0 gives F = I and Q = 0.
void build_model_matrices(ModelVariant variant,
                          double speed,
                          double dt,
                          const RadarPara& params,
                          ModelMatrices& matrices);

// Gate statistics g1, g2, g3 of the plot measurement z (prt [us], freq_code as doubles) against
// the track's three model estimates, dt [s] from the track's time to the plot's. Reads the track.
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
                           double rv_projection = 1.0);
// The same with the step's matrices m already built (build_model_matrices for that step).
template <int M>
void model_gate_statistics(const ModelMatrices& m,
                           const TrackRecord& track,
                           const measurement_vector_t<M>& z,
                           double prt,
                           double freq_code,
                           const MeasurementNoise& noise,
                           double g[model_count],
                           double rv_projection = 1.0);

// Interaction: replaces model_state and model_covariance by the mixed estimates (computed from the
// unmixed ones). model_probability, state and covariance are left alone.
void imm_mix(TrackRecord& track, const model_transition_matrix& transition);

// Model-probability update from the chosen plot's gate statistics g_j and the range-azimuth blocks
// S_j returned by model_update. Overwrites model_probability.
void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[model_count],
                              const range_azimuth_block S[model_count]);

// The same with the Gaussian N(0, S_j) of the whole M-component measurement, det_S[j] the
// determinant of model j's M x M innovation covariance (the one its statistic g_j uses). Where no
// likelihood is finite (a non-finite statistic), the predicted probabilities stand.
void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[model_count],
                              const double det_S[model_count]);

// The Markov matrix of staying probability p in (0, 1): p on the diagonal, (1 - p) / 2 elsewhere.
// p = 0 gives modelTransition().
model_transition_matrix model_transition_of(double stay_probability);

// Combination: state and covariance from the model estimates and current model_probability.
void imm_combine(TrackRecord& track);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_IMM_H
