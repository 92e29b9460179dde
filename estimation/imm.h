// Interacting multiple-model (IMM) estimation over the models of a set (estimation/model_set.h).
//
// Each model is its transition F_j and process noise Q_j for a time step, built for every step by
// build_model_matrices from the model set in force (MotionModels); the search gate, the IMM's
// update and coasting and the beam dwell all take them from there. A set's Markov matrix is
// count x count, and the steps below that take it run over its models; the others take the count.
//
// Per cycle and track, in this order (Blom and Bar-Shalom's IMM):
//   1. imm_mix                      interaction of the model estimates;
//   2. build_model_matrices for each candidate plot's step, and the plot's gate statistics
//      (tracks/track_maintenance.h, the gate sequence of tracks/pair_gate.h);
//   3. with a chosen plot: build_model_matrices, model_update of each model (estimation/ekf.h),
//      the probabilities revised (updated_model_probabilities, under either likelihood); without
//      one: build_model_matrices, model_predict of each model;
//   4. imm_combine                  the combined state and covariance.
// The IMM steps work on the TrackRecord arrays in place.
#ifndef VELMORA_ESTIMATION_IMM_H
#define VELMORA_ESTIMATION_IMM_H

#include "estimation/measurement_noise.h"
#include "estimation/model_set.h"
#include "estimation/types.h"
#include "interface/velmora.h"
#include "processor/track_record.h"

namespace velmora {

// The transition matrix each tracker keeps as its member modelTransition (initialise it with
// velmora::modelTransition(): inside the class the bare name is the member): the default set's
// Markov matrix,
//   0.8   0.15  0.05
//   0.3   0.4   0.3
//   0.05  0.15  0.8
model_transition_matrix modelTransition();

// Gate statistics g_j of the plot measurement z (prt [us], freq_code as doubles) against the
// track's model estimates of the set (the matrices' count), dt [s] from the track's time to the
// plot's. Reads the track.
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
                           double rv_projection = 1.0,
                           const MotionModels& models = MotionModels{});
// The same with the step's matrices m already built (build_model_matrices for that step).
template <int M>
void model_gate_statistics(const ModelMatrices& m,
                           const TrackRecord& track,
                           const measurement_vector_t<M>& z,
                           double prt,
                           double freq_code,
                           const MeasurementNoise& noise,
                           double g[max_model_count],
                           double rv_projection = 1.0);

// Interaction: replaces model_state and model_covariance by the mixed estimates (computed from the
// unmixed ones). model_probability, state and covariance are left alone.
void imm_mix(TrackRecord& track, const model_transition_matrix& transition);

// The updated model probabilities of a track whose (mixed) probabilities are mu, written to
// updated: the rules of the two imm_update_probabilities below, for a caller that must not touch
// the track (the speed bound's trial update).
void updated_model_probabilities(const double mu[max_model_count],
                                 const model_transition_matrix& transition,
                                 const double g[max_model_count],
                                 const range_azimuth_block S[max_model_count],
                                 double updated[max_model_count]);
void updated_model_probabilities(const double mu[max_model_count],
                                 const model_transition_matrix& transition,
                                 const double g[max_model_count],
                                 const double det_S[max_model_count],
                                 double updated[max_model_count]);

// Model-probability update from the chosen plot's gate statistics g_j and the range-azimuth blocks
// S_j returned by model_update. Overwrites model_probability.
void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[max_model_count],
                              const range_azimuth_block S[max_model_count]);

// The same with the Gaussian N(0, S_j) of the whole M-component measurement, det_S[j] the
// determinant of model j's M x M innovation covariance (the one its statistic g_j uses). Where no
// likelihood is finite (a non-finite statistic), the predicted probabilities stand.
void imm_update_probabilities(TrackRecord& track,
                              const model_transition_matrix& transition,
                              const double g[max_model_count],
                              const double det_S[max_model_count]);

// The combined state sum_j mu_j x_j of count models: imm_combine's, for estimates not (yet) in a
// track.
state_vector combined_state(const double mu[max_model_count],
                            const state_vector x[max_model_count],
                            int count);

// Combination: state and covariance from the first count model estimates (the set's count) and
// current model_probability.
void imm_combine(TrackRecord& track, int count);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_IMM_H
