// Interacting multiple-model (IMM) estimation over three motion models.
//
// Each model is its transition F_j and process noise Q_j for a time step, built for every step by
// build_model_matrices from the model set in force (MotionModels); the search gate, the IMM's
// update and coasting and the beam dwell all take them from there. Model 1 is the quiet model,
// model 3 the manoeuvring one. The sets:
//   - singer: all three the Singer model (manoeuvre decay rate alpha = 0.2 /s) on each axis, so
//     they share one F and one noise shape q and differ in the intensity s_j that scales q, chosen
//     from RadarPara by the track's horizontal speed;
//   - accelerating: a quiet nearly-constant-velocity model (white acceleration, no acceleration
//     state), a gently accelerating one (along the track's heading a white jerk: the acceleration
//     persists from scan to scan, so a slow speed change is followed without lag; across it as
//     quiet as model 1) and the Singer manoeuvre model.
//
// Per cycle and track, in this order (Blom and Bar-Shalom's IMM):
//   1. imm_mix                      interaction of the three model estimates;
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
#include "estimation/types.h"
#include "interface/velmora.h"
#include "processor/track_record.h"

namespace velmora {

// The two tracking cycles, the search cycle and the tracking-beam dwell, each with its own noise
// schedule (noise_intensities). The steps the cycles share also convert a plot's angles and write
// a track's row each its own way (tracks/filter_context.h).
enum class CycleKind { search, beam };

// The IMM's model set (the profile's imm_model_set).
enum class ModelSetKind { singer = 0, accelerating = 1 };

// The accelerating set's default intensities: the quiet model's white acceleration [m^2/s^3] (its
// velocity wanders by 0.6 m/s in a 4 s scan: an airliner in level flight) and the gentle model's
// white jerk [m^2/s^5] (its acceleration wanders by 0.2 m/s^2 in a scan, so an along-track
// acceleration of 0.5 to 1 m/s^2, as in a climb-out or a speed change, builds up in a few scans
// and then persists). Its manoeuvre model takes the host's model-3 intensity.
constexpr double default_quiet_noise = 0.1;
constexpr double default_gentle_noise = 0.01;

// The model set in force. The Singer set takes its intensities from RadarPara and has no noises
// here. The accelerating set's noise[0] is the quiet model's white-acceleration intensity
// [m^2/s^3], noise[1] the gentle model's white-jerk intensity [m^2/s^5], noise[2] the Singer
// manoeuvre model's intensity s [m^2/s^5] (0: the host's model-3 schedule, as in the Singer set).
struct MotionModels {
  ModelSetKind kind = ModelSetKind::singer;
  double noise[model_count] = {0, 0, 0};
};

// Each model's F and Q for one time step. A stack local; never store it in a QVector.
struct ModelMatrices {
  state_covariance F[model_count];
  state_covariance Q[model_count];
};

// The transition matrix each tracker keeps as its member modelTransition (initialise it with
// velmora::modelTransition(): inside the class the bare name is the member):
//   0.8   0.15  0.05
//   0.3   0.4   0.3
//   0.05  0.15  0.8
model_transition_matrix modelTransition();

// Process-noise intensities s1, s2, s3 of the cycle's schedule for horizontal speed [m/s].
void noise_intensities(CycleKind cycle,
                       double speed,
                       const RadarPara& params,
                       double s[model_count]);

// The Singer models' manoeuvre decay rate alpha [1/s].
constexpr double singer_decay_rate = 0.2;

// The variance [m^2/s^4] each model's acceleration settles at on either axis, s_j / (2 alpha) for
// a Singer model of intensity s_j at horizontal speed [m/s]: the acceleration uncertainty of a
// model that has seen no manoeuvre yet; 0 for the accelerating set's quiet and gentle models.
void model_acceleration_variances(CycleKind cycle,
                                  double speed,
                                  const RadarPara& params,
                                  const MotionModels& models,
                                  double variance[model_count]);

// Below this speed [m/s] a track has no heading to accelerate along: the accelerating set's gentle
// model then takes the white jerk on both axes.
constexpr double min_heading_speed = 1.0;

// F1..F3 and Q1..Q3 of the model set for time step dt [s]; speed [m/s] is sqrt(vx^2 + vy^2) and
// (vx, vy) the velocity of the track's combined state, taken before mixing (the velocity only
// orients the accelerating set's gentle model). dt = 0 gives Q = 0 and F = I, except that the
// quiet model holds no acceleration and the gentle one none across the track.
void build_model_matrices(CycleKind cycle,
                          double speed,
                          double dt,
                          const RadarPara& params,
                          ModelMatrices& matrices,
                          const MotionModels& models,
                          double vx,
                          double vy);

// A bound on the position variance model j's process noise adds over any step t in [0, T]:
// Q_j(X, X) and Q_j(Y, Y) are at most t3 * T^3 + t5 * T^5. Every model's F moves a position by
// (1, t, c) times its own axis's position, velocity and acceleration with 0 <= c <= t^2 / 2, and
// where crosses_axes by c' <= t^2 / 2 times the other axis's acceleration too (c, c' from a
// projection of the acceleration vector, so the acceleration moves it by at most t^2 / 2 |a|).
struct PositionNoiseBound {
  double t3 = 0;
  double t5 = 0;
  bool crosses_axes = false;
};
void position_noise_bounds(CycleKind cycle,
                           double speed,
                           const RadarPara& params,
                           const MotionModels& models,
                           PositionNoiseBound bounds[model_count]);

// Gate statistics g1, g2, g3 of the plot measurement z (prt [us], freq_code as doubles) against
// the track's three model estimates, dt [s] from the track's time to the plot's. Reads the track.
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
                           double g[model_count],
                           double rv_projection = 1.0);

// Interaction: replaces model_state and model_covariance by the mixed estimates (computed from the
// unmixed ones). model_probability, state and covariance are left alone.
void imm_mix(TrackRecord& track, const model_transition_matrix& transition);

// The updated model probabilities of a track whose (mixed) probabilities are mu, written to
// updated: the rules of the two imm_update_probabilities below, for a caller that must not touch
// the track (the speed bound's trial update).
void updated_model_probabilities(const double mu[model_count],
                                 const model_transition_matrix& transition,
                                 const double g[model_count],
                                 const range_azimuth_block S[model_count],
                                 double updated[model_count]);
void updated_model_probabilities(const double mu[model_count],
                                 const model_transition_matrix& transition,
                                 const double g[model_count],
                                 const double det_S[model_count],
                                 double updated[model_count]);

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

// The combined state sum_j mu_j x_j: imm_combine's, for estimates not (yet) in a track.
state_vector combined_state(const double mu[model_count], const state_vector x[model_count]);

// Combination: state and covariance from the model estimates and current model_probability.
void imm_combine(TrackRecord& track);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_IMM_H
