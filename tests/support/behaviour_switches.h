// The behaviour switches a host may set in the tracking profile, and a pairwise (all-pairs)
// covering set of their values: the profiles the fast/direct equality tests and the profile fuzz
// target's sessions run under, so that no two switches a host may combine go untested together.
// Public header only: the fuzz targets use it as a host would.
#ifndef VELMORA_TESTS_SUPPORT_BEHAVIOUR_SWITCHES_H
#define VELMORA_TESTS_SUPPORT_BEHAVIOUR_SWITCHES_H

#include <algorithm>
#include <vector>

#include "interface/velmora_profile.h"

namespace velmora {
namespace testing_support {

// Each switch with the values it may take (a field that takes a number is switched between its
// default and a typical setting), and how one is set.
struct Switch {
  const char* name;
  int values;
  void (*set)(VelmoraProfile&, int value);
};

// clang-format off
inline const std::vector<Switch>& behaviour_switches() {
  static const std::vector<Switch> switches = {
      {"initiation_noise_aware", 3, [](VelmoraProfile& p, int v) { p.initiation_noise_aware = v; }},
      {"radial_velocity_measured", 2, [](VelmoraProfile& p, int v) { p.radial_velocity_measured = v; }},
      {"ground_range_from_height", 2, [](VelmoraProfile& p, int v) { p.ground_range_from_height = v; }},
      {"motion_test", 2, [](VelmoraProfile& p, int v) { p.motion_test = v; }},
      {"imm_consistent_likelihood", 2, [](VelmoraProfile& p, int v) { p.imm_consistent_likelihood = v; }},
      {"track_start", 2, [](VelmoraProfile& p, int v) { p.track_start = v; }},
      {"imm_stay_probability", 2, [](VelmoraProfile& p, int v) { p.imm_stay_probability = v ? 0.95 : 0; }},
      {"max_target_speed_mps", 2, [](VelmoraProfile& p, int v) { p.max_target_speed_mps = v ? -1 : 0; }},
      {"max_prediction_step_s", 2, [](VelmoraProfile& p, int v) { p.max_prediction_step_s = v ? 60 : 0; }},
      {"assignment_optimal", 2, [](VelmoraProfile& p, int v) { p.assignment_optimal = v; }},
      {"confirmation_fit_probability", 2, [](VelmoraProfile& p, int v) { p.confirmation_fit_probability = v ? 0.999 : 0; }},
      {"imm_model_set", 2, [](VelmoraProfile& p, int v) { p.imm_model_set = v; }},
      {"clock_period_ms", 2, [](VelmoraProfile& p, int v) { p.clock_period_ms = v ? 86400000 : 0; }},
      {"max_candidate_chains", 2, [](VelmoraProfile& p, int v) { p.max_candidate_chains = v ? 150 : 0; }},
  };
  return switches;
}
// clang-format on

// A pairwise (all-pairs) covering set of the switches: for any two switches and any values of
// them, some row sets both. Built greedily, the same rows in every build: each row starts from
// the first pair no row covers yet and takes, switch by switch, the value that covers the most
// pairs still uncovered with the values chosen so far.
inline std::vector<std::vector<int>> pairwise_rows() {
  const std::vector<Switch>& sw = behaviour_switches();
  const int n = static_cast<int>(sw.size());
  // covered[a][b][va * values(b) + vb]
  std::vector<std::vector<std::vector<bool>>> covered(n, std::vector<std::vector<bool>>(n));
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) covered[a][b].assign(sw[a].values * sw[b].values, false);
  }
  std::vector<std::vector<int>> rows;
  for (;;) {
    int fa = -1, fb = -1, fva = 0, fvb = 0;
    for (int a = 0; a < n && fa < 0; ++a) {
      for (int b = a + 1; b < n && fa < 0; ++b) {
        for (int k = 0; k < static_cast<int>(covered[a][b].size()); ++k) {
          if (!covered[a][b][k]) {
            fa = a, fb = b, fva = k / sw[b].values, fvb = k % sw[b].values;
            break;
          }
        }
      }
    }
    if (fa < 0) return rows;
    std::vector<int> row(n, -1);
    row[fa] = fva;
    row[fb] = fvb;
    for (int s = 0; s < n; ++s) {
      if (row[s] >= 0) continue;
      int best = 0, best_gain = -1;
      for (int v = 0; v < sw[s].values; ++v) {
        int gain = 0;
        for (int t = 0; t < n; ++t) {
          if (t == s || row[t] < 0) continue;
          const int a = std::min(s, t), b = std::max(s, t);
          const int va = a == s ? v : row[t], vb = b == s ? v : row[t];
          gain += covered[a][b][va * sw[b].values + vb] ? 0 : 1;
        }
        if (gain > best_gain) best = v, best_gain = gain;
      }
      row[s] = best;
    }
    for (int a = 0; a < n; ++a) {
      for (int b = a + 1; b < n; ++b) covered[a][b][row[a] * sw[b].values + row[b]] = true;
    }
    rows.push_back(row);
  }
}

// Sets every switch of a pairwise row.
inline void apply_switches(VelmoraProfile& p, const std::vector<int>& row) {
  for (std::size_t s = 0; s < row.size(); ++s) behaviour_switches()[s].set(p, row[s]);
}

}  // namespace testing_support
}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_BEHAVIOUR_SWITCHES_H
