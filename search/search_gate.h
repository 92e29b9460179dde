// The geometric tests of the search gate. A (track, plot) pair becomes a candidate only when the
// plot lies near the track's elevation, within the distance the track can have moved, and inside
// the statistical gate of at least one manoeuvre model.
#ifndef VELMORA_SEARCH_SEARCH_GATE_H
#define VELMORA_SEARCH_SEARCH_GATE_H

#include "estimation/imm.h"
#include "estimation/measurement_noise.h"
#include "interface/velmora.h"
#include "processor/track_record.h"

namespace velmora {

// The search gate's limits the tracker was built around (the profile's defaults).
constexpr double default_elevation_limit_deg = 5.0;
constexpr double default_model_gate_limit = 3.0;

// Elevation test: the track's elevation atan2(height, ground range) and the plot's
// asin(height / range) lie within limit_deg degrees of each other. A plot higher than its range
// (or at range 0) has no elevation and fails. (A limit of 0 is the profile's "off": callers skip
// the test then.)
bool elevation_test(double track_height,
                    double ground_range,
                    double plot_height,
                    double plot_range,
                    double limit_deg);

// Horizontal distance [m] between the track at (x, y) and the plot at (plot_range,
// plot_azimuth) by the law of cosines, the azimuth difference taken the shorter way round.
double horizontal_distance(double x, double y, double plot_range, double plot_azimuth);

// The farthest plot the motion test accepts [m]: a fast track (or one of unknown speed) admits
// 1200 m, a slower one less.
constexpr double motion_test_reach_m = 1200;

// A horizontal distance [m] from a track at ground range rho beyond which the motion test
// rejects every plot. horizontal_distance folds the azimuth difference at the single-precision
// 2 pi, some 1.5e-7 rad short of the true one, so across azimuth 0 its d^2 may fall short of the
// true squared distance by 2 rho r 1.5e-7 (r the plot's range): at 100 km some 50 m near d = 0.
// 1250 m plus 1e-3 (rho + 10 km) covers that with room to spare at every range.
double motion_test_reach_m_at(double rho);

// Motion test: s = speed * dt is the distance the track can have covered [m], d the horizontal
// distance to the plot. A slow or nearly stationary track (s < 100) admits 300 m of position
// error, a fast one 1200 m, and in between the plot may be at most 3 times s away.
bool motion_test(double s, double d);

// Model test: a model of the set admits the pair when its normalised innovation g is below the
// limit, compared squared: g * g < limit_squared (9 for the default 3). Below 1 km ground range a
// model not used near the radar (the high-manoeuvre model) is not consulted: close to the radar
// its wide gate would catch clutter.
bool model_test(double ground_range,
                const double g[max_model_count],
                const MotionModels& models,
                double limit_squared);

// Without the motion test, a track's reach (track_gate_reach, estimation/gate_reach.h) bounds
// how far from it a plot can lie and still pass the model test.

}  // namespace velmora

#endif  // VELMORA_SEARCH_SEARCH_GATE_H
