// The estimation kernels on the per-plot path: the three-model gate of one track-plot pair, and
// one model's measurement update. Both must stay allocation-free fixed-size code.
#include <benchmark/benchmark.h>

#include "estimation/ekf.h"
#include "estimation/imm.h"
#include "tests/support/default_noise.h"

namespace velmora {
namespace {

// Gives each model its own state and covariance, so the gate and update work on distinct inputs
// rather than three copies of one model.
TrackRecord sample_track() {
  TrackRecord track;
  for (int j = 0; j < default_model_count; ++j) {
    state_vector x;
    x << 12000 + 10 * j, -150, 0.5 * j, 8000, 60, -0.2 * j;
    state_map(track.model_state[j]) = x;
    state_covariance P = state_covariance::Zero();
    P.diagonal() << 400, 100, 4, 400, 100, 4;
    // Both halves are set to keep P symmetric; 50 squared is far below 400 * 100, so P stays
    // positive definite.
    P(X, VX) = P(VX, X) = 50;
    P(Y, VY) = P(VY, Y) = 50;
    covariance_map(track.model_covariance[j]) = (1 + j) * P;
    track.model_probability[j] = 0.3333;
  }
  return track;
}

RadarPara sample_params() {
  // The braces zero every field that is not assigned below.
  RadarPara params{};
  params.q_model1 = 0.1f;
  params.q_model2_fast = 1;
  params.q_model2_slow = 0.5f;
  params.q_model3_fast = 5;
  params.q_model3_slow = 2;
  return params;
}

void BM_model_gate_statistics(benchmark::State& state) {
  const TrackRecord track = sample_track();
  const RadarPara params = sample_params();
  // Close to model 0's position: hypot(12000, 8000) is about 14422 and atan2(8000, 12000) about
  // 0.588.
  measurement_vector z(14400, 0.59, 110);
  double g[max_model_count];
  for (auto _ : state) {
    // Makes the compiler assume z may have changed, so it cannot move the call out of the loop.
    benchmark::DoNotOptimize(z);
    model_gate_statistics(CycleKind::search, 161.6, track, z, 100, 10, 1.9, params, g);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_model_gate_statistics);

void BM_model_update(benchmark::State& state) {
  const TrackRecord track = sample_track();
  ModelMatrices m;
  // Built once before the loop, so the timing covers the update alone.
  build_model_matrices(CycleKind::search, 161.6, 1.9, sample_params(), m, MotionModels{}, 0, 0);
  const state_vector x = state_map(track.model_state[1]);
  const state_covariance P = covariance_map(track.model_covariance[1]);
  measurement_vector z(14400, 0.59, 110);
  // Outputs are kept apart from x and P, so every iteration updates the same prior.
  state_vector x_upd;
  state_covariance P_upd;
  range_azimuth_block S2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(z);
    model_update(m.F[0], m.Q[1], x, P, z, 100, 10, x_upd, P_upd, S2);
    benchmark::DoNotOptimize(x_upd);
    benchmark::DoNotOptimize(P_upd);
    benchmark::DoNotOptimize(S2);
  }
}
BENCHMARK(BM_model_update);

}  // namespace
}  // namespace velmora
