// The geometric tests of the search gate. A (track, plot) pair becomes a candidate only when the
// plot lies near the track's elevation, within the distance the track can have moved, and inside
// the statistical gate of at least one manoeuvre model.
#ifndef VELMORA_SEARCH_SEARCH_GATE_H
#define VELMORA_SEARCH_SEARCH_GATE_H

#include "processor/track_record.h"

namespace velmora {

// The search gate's limits the tracker was built around.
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
                    double limit_deg = default_elevation_limit_deg);

// Horizontal distance [m] between the track at (x, y) and the plot at (plot_range,
// plot_azimuth) by the law of cosines, the azimuth difference taken the shorter way round.
double horizontal_distance(double x, double y, double plot_range, double plot_azimuth);

// Motion test: s = speed * dt is the distance the track can have covered [m], d the horizontal
// distance to the plot. A slow or nearly stationary track (s < 100) admits 300 m of position
// error, a fast one 1200 m, and in between the plot may be at most 3 times s away.
bool motion_test(double s, double d);

// Model test: a model admits the pair when its normalised innovation g is below limit (compared
// squared: g * g < limit * limit, 9 for the default 3). Below 1 km ground range the
// high-manoeuvre model 3 is not consulted: close to the radar its wide gate would catch clutter.
bool model_test(double ground_range,
                const double g[model_count],
                double limit = default_model_gate_limit);

}  // namespace velmora

#endif  // VELMORA_SEARCH_SEARCH_GATE_H
