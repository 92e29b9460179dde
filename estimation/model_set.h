// The IMM's model sets as data: each set is one row of model_sets, a list of model specs, and the
// profile's imm_model_set picks the row. A model's spec names its kind (how its F and Q are
// formed), where its process-noise intensity comes from, its own parameters (a Singer model's
// decay rate, the along-track model's partner across the heading), whether its gate is used near
// the radar and its probability at a track's start. The kinds' formulas (F, Q, the acceleration
// variance a fitted start takes, the position-noise bound of the gate reach) are in
// estimation/model_set.cpp, one function each; a new set of existing kinds is a new row here and
// nothing else.
//
// Storage: a track and every per-plot loop hold max_model_count models in fixed-size arrays (no
// heap in the per-plot loops); only the first count of the set in force are used, and every loop
// runs to that count. A set of more models raises max_model_count.
#ifndef VELMORA_ESTIMATION_MODEL_SET_H
#define VELMORA_ESTIMATION_MODEL_SET_H

#include <Eigen/Core>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "estimation/types.h"
#include "interface/velmora.h"
#include "processor/track_record.h"

namespace velmora {

// The two tracking cycles, the search cycle and the tracking-beam dwell, each with its own noise
// schedule (host_schedules). The steps the cycles share also convert a plot's angles and write a
// track's row each its own way (tracks/filter_context.h).
enum class CycleKind { search, beam };

// How a model moves, on each horizontal axis (state x, vx, ax, y, vy, ay).
enum class ModelKind {
  // Singer: the acceleration a first-order Markov process decaying at decay_rate, driven by white
  // noise of intensity s [m^2/s^5].
  singer,
  // Nearly constant velocity: white acceleration of intensity s [m^2/s^3], no acceleration held.
  constant_velocity,
  // Along the track's heading a white jerk of intensity s [m^2/s^5] (an acceleration persists
  // from scan to scan, so a slow speed change is followed without lag); across it the
  // constant-velocity model at the intensity of model across_model. Below min_heading_speed the
  // white jerk on both axes.
  along_track,
};

// Below this speed [m/s] a track has no heading to accelerate along.
constexpr double min_heading_speed = 1.0;

// The Singer manoeuvre decay rate alpha [1/s] of every set's Singer models.
constexpr double singer_decay_rate = 0.2;

// A new track of three models starts each at this probability (the three sum to 0.9999 and are
// not normalised before the first update).
constexpr double initial_probability_of_three = 0.3333;

// The accelerating set's own intensities: the quiet model's white acceleration [m^2/s^3] (its
// velocity wanders by 0.6 m/s in a 4 s scan: an airliner in level flight) and the gentle model's
// white jerk [m^2/s^5] (its acceleration wanders by 0.2 m/s^2 in a scan, so an along-track
// acceleration of 0.5 to 1 m/s^2, as in a climb-out or a speed change, builds up in a few scans
// and then persists).
constexpr double default_quiet_noise = 0.1;
constexpr double default_gentle_noise = 0.01;

// p(i, j): probability of switching from model i to model j (row i sums to 1). A set's matrix is
// count x count, so the IMM steps that take it (imm_mix, the probability update) run over its
// rows; its storage is fixed at the maximum (no heap). Unaligned: the settings records that hold
// it live in heap blocks of 8-byte alignment on the 32-bit hosts, whatever the maximum becomes.
using model_transition_matrix = Eigen::Matrix<double,
                                              Eigen::Dynamic,
                                              Eigen::Dynamic,
                                              Eigen::RowMajor | Eigen::DontAlign,
                                              max_model_count,
                                              max_model_count>;

struct ModelSpec {
  ModelKind kind = ModelKind::singer;
  // 1 to 3: the host's intensity schedule of RadarPara's q_model<k> by the track's speed
  // (noise_intensities); 0: the intensity below.
  int host_schedule = 0;
  double noise = 0;        // the model's own intensity where host_schedule is 0 [kind's unit]
  double decay_rate = 0;   // singer: alpha [1/s]
  int across_model = 0;    // along_track: the model (0-based) whose intensity holds across
  bool near_radar = true;  // false: the model's gate admits no plot within 1 km of the radar
  double initial_probability = initial_probability_of_three;  // a new track's, of the model
};

// The specs a row is written with.
constexpr ModelSpec singer_model(int host_schedule, bool near_radar = true) {
  ModelSpec m;
  m.kind = ModelKind::singer;
  m.host_schedule = host_schedule;
  m.decay_rate = singer_decay_rate;
  m.near_radar = near_radar;
  return m;
}
constexpr ModelSpec constant_velocity_model(double noise) {
  ModelSpec m;
  m.kind = ModelKind::constant_velocity;
  m.noise = noise;
  return m;
}
constexpr ModelSpec along_track_model(double noise, int across_model) {
  ModelSpec m;
  m.kind = ModelKind::along_track;
  m.noise = noise;
  m.across_model = across_model;
  return m;
}
// The manoeuvre model's wide gate is not used near the radar.
constexpr bool not_near_radar = false;

// p(i, j) of a set's Markov matrix, row i the switches out of model i.
using TransitionRows = std::array<std::array<double, max_model_count>, max_model_count>;
// Three models, quiet to manoeuvring: a quiet or a manoeuvring target mostly stays so, and the
// middle model leaves as often as it stays.
constexpr TransitionRows three_model_transition = {{{{0.8, 0.15, 0.05}},  //
                                                    {{0.3, 0.4, 0.3}},    //
                                                    {{0.05, 0.15, 0.8}}}};

struct ModelSetSpec {
  const char* name = "";  // the profile's name of its value
  int count = 0;          // 1 to max_model_count
  std::array<ModelSpec, max_model_count> model{};
  // The profile may name the models' intensities (imm_model_noise_1..), each replacing the row's.
  bool takes_noises = false;
  // The Markov matrix where the profile names no stay probability.
  TransitionRows transition{};
};

// The rows, by the profile's imm_model_set.
//   0 singer: three Singer models of one decay rate, which differ only in the host's intensity
//     schedule (model 1 quiet, model 3 the manoeuvre model);
//   1 accelerating: quiet (nearly constant velocity), gentle (along-track accelerating, as quiet
//     across as model 1) and the Singer manoeuvre model on the host's model-3 schedule.
inline constexpr ModelSetSpec model_sets[] = {
    {"singer",
     3,
     {{singer_model(1), singer_model(2), singer_model(3, not_near_radar)}},
     false,
     three_model_transition},
    {"accelerating",
     3,
     {{constant_velocity_model(default_quiet_noise), along_track_model(default_gentle_noise, 0),
       singer_model(3, not_near_radar)}},
     true,
     three_model_transition},
};
constexpr int model_set_count = sizeof(model_sets) / sizeof(model_sets[0]);

// The sets' names in order, for the profile's field table.
template <std::size_t... I>
constexpr std::array<const char*, sizeof...(I)> model_set_names_of(std::index_sequence<I...>) {
  return {{model_sets[I].name...}};
}
inline constexpr std::array<const char*, model_set_count> model_set_names =
    model_set_names_of(std::make_index_sequence<model_set_count>{});

// Whether set (any value of the profile's field) is a set that takes the profile's noises.
constexpr bool model_set_takes_noises(std::int32_t set) {
  return set >= 0 && set < model_set_count && model_sets[set].takes_noises;
}

// The models of the default set (set 0, a host that sets no profile).
constexpr int default_model_count = model_sets[0].count;

// The model set in force: its row, with the intensities the profile names put in.
struct MotionModels {
  ModelSetSpec set = model_sets[0];
  int count() const { return set.count; }
  const ModelSpec& operator[](int j) const { return set.model[j]; }
};

// Row set_index (0 to model_set_count - 1) with noise[j] > 0 replacing model j's intensity for j
// below the count and the profile's noises (a set that takes noises; 0: the row's own).
constexpr int profile_model_noises = 3;
MotionModels motion_models(int set_index, const double noise[profile_model_noises]);

// The set's count x count Markov matrix: the row's, or for a stay probability p in (0, 1) p on
// the diagonal and (1 - p) / (count - 1) elsewhere.
model_transition_matrix model_transition_of(double stay_probability,
                                            const MotionModels& models = MotionModels{});

// The host's intensity schedules, one for each of RadarPara's q_model1 to q_model3, at horizontal
// speed [m/s] (a model spec's host_schedule names one).
constexpr int host_schedules = 3;
void noise_intensities(CycleKind cycle,
                       double speed,
                       const RadarPara& params,
                       double s[host_schedules]);

// Each model's intensity s_j: its own, or its host schedule's under the cycle at speed [m/s].
void model_intensities(CycleKind cycle,
                       double speed,
                       const RadarPara& params,
                       const MotionModels& models,
                       double s[max_model_count]);

// Each model's F and Q for one time step, count of them. A stack local; never store it in a
// QVector.
struct ModelMatrices {
  int count = 0;
  state_covariance F[max_model_count];
  state_covariance Q[max_model_count];
};

// F_j and Q_j of the set for time step dt [s]; speed [m/s] is sqrt(vx^2 + vy^2) and (vx, vy) the
// velocity of the track's combined state, taken before mixing (the velocity only orients an
// along-track model). dt = 0 gives Q = 0 and F = I, except that a constant-velocity model holds
// no acceleration and an along-track one none across the track.
void build_model_matrices(CycleKind cycle,
                          double speed,
                          double dt,
                          const RadarPara& params,
                          ModelMatrices& matrices,
                          const MotionModels& models,
                          double vx,
                          double vy);

// The variance [m^2/s^4] each model's acceleration settles at on either axis: s_j / (2 alpha) for
// a Singer model, the acceleration uncertainty of a model that has seen no manoeuvre yet; 0 for a
// model that holds no acceleration or whose acceleration is a random walk started from a known 0.
void model_acceleration_variances(CycleKind cycle,
                                  double speed,
                                  const RadarPara& params,
                                  const MotionModels& models,
                                  double variance[max_model_count]);

// A bound on the position variance model j's process noise adds over any step t in [0, T]:
// Q_j(X, X) and Q_j(Y, Y) are at most t3 * T^3 + t5 * T^5. Every kind's F moves a position by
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
                           PositionNoiseBound bounds[max_model_count]);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_MODEL_SET_H
