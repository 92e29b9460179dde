// The radar parameters the programs and tests drive the library with: a zeroed RadarPara with one
// revisit period for every work mode, the pairing window, the confirmation count and the three
// models' process-noise intensities, from one of the value sets below. Each program adds what it
// needs besides (offsets, lead time, zones, a work mode). Header-only, on the public header alone,
// so that host programs, benchmarks, fuzz targets and tests can all use it.
#ifndef VELMORA_TOOLS_COMMON_HOST_PARAMS_H
#define VELMORA_TOOLS_COMMON_HOST_PARAMS_H

#include <cstring>

#include "velmora.h"

namespace velmora_tools {

// RadarPara's q_model fields: the Singer intensities s [m^2/s^5] of models 1 to 3, models 2 and 3
// each below and above the speed that selects between slow and fast.
struct ModelNoise {
  float q1;
  float q2_slow, q2_fast;
  float q3_slow, q3_fast;
};

// Singer intensities s = 2 alpha sigma_a^2 with alpha = 0.2 /s, i.e. s = 0.4 sigma_a^2: model 1
// steady flight (sigma_a = 1 m/s^2); model 2 a gentle manoeuvre (3 m/s^2 slow, 8 m/s^2 fast);
// model 3 a hard manoeuvre (5 m/s^2 slow, 19.4 m/s^2 fast; the search cycle scales the fast value
// by 10 above 100 m/s, a 6 g model for a jet). The simulator's and the replay's airliner radar.
constexpr ModelNoise airliner_noise{0.4f, 3.6f, 25.6f, 10.0f, 150.0f};
// Moderate intensities for sessions of a few aircraft: the golden replay, the session digest.
constexpr ModelNoise moderate_noise{0.5f, 2, 5, 10, 40};
// The long-run world and the fuzz targets' plausible host.
constexpr ModelNoise world_noise{0.4f, 2, 10, 20, 100};
// Wide models that follow anything a coarse scene does: the load benchmarks, the Python
// binding's reference host, the search tests.
constexpr ModelNoise wide_noise{1, 300, 300, 3000, 3000};

inline void set_model_noise(RadarPara& p, const ModelNoise& noise) {
  p.q_model1 = noise.q1;
  p.q_model2_slow = noise.q2_slow;
  p.q_model2_fast = noise.q2_fast;
  p.q_model3_slow = noise.q3_slow;
  p.q_model3_fast = noise.q3_fast;
}

struct HostSetting {
  float revisit_s;       // the coasting step of every work mode [s]
  float init_speed_min;  // the pairing window [m/s]
  float init_speed_max;
  int confirm_plot_count;  // plots that confirm a chain
  ModelNoise noise;
};

// A zeroed RadarPara with the setting's values.
inline RadarPara host_params(const HostSetting& s) {
  RadarPara p;
  std::memset(&p, 0, sizeof p);
  p.revisit_period[0] = p.revisit_period[1] = p.revisit_period[2] = s.revisit_s;
  p.init_speed_min = s.init_speed_min;
  p.init_speed_max = s.init_speed_max;
  p.confirm_plot_count = s.confirm_plot_count;
  set_model_noise(p, s.noise);
  return p;
}

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_HOST_PARAMS_H
