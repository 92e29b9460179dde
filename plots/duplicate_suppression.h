// Duplicate suppression and range windowing shared by the search plot merger and the beam plot
// preparer.
//
// Two plots closer than the gates below are taken as two reports of one target; the stronger
// echo stands for both. The comparisons run in single precision, the precision the reports
// arrive in, so a difference that is within a gate in float counts even where the double value
// is a hair outside it.
#ifndef VELMORA_PLOTS_DUPLICATE_SUPPRESSION_H
#define VELMORA_PLOTS_DUPLICATE_SUPPRESSION_H

#include <QVector>

#include "processor/conversions.h"
#include "processor/plot_record.h"

namespace velmora {

// The gates the tracker was built around (the profile's defaults).
constexpr double default_merge_range_gate_m = 80.0;
constexpr double default_merge_azimuth_gate_deg = 6.0;
constexpr double default_merge_radial_velocity_gate_mps = 2.0;
// The same in the precision and unit they are compared in.
constexpr float duplicate_range_gate = static_cast<float>(default_merge_range_gate_m);   // [m]
constexpr double duplicate_azimuth_gate = rad_from_deg(default_merge_azimuth_gate_deg);  // [rad]
constexpr float duplicate_velocity_gate =
    static_cast<float>(default_merge_radial_velocity_gate_mps);  // [m/s]
static_assert(duplicate_azimuth_gate == 0.10471975008646647, "6 degrees in radians");
constexpr float duplicate_two_pi = 6.283185f;  // full turn [rad], single
constexpr double range_window_min = 100.0;     // [m], inclusive
constexpr double range_window_max = 100000.0;  // [m], inclusive

// The gates in the precision they are compared in (stage_settings builds them from the profile;
// a default-constructed record holds the defaults). A radar without Doppler compares no radial
// velocity, whatever the rule.
struct MergeGates {
  float range = duplicate_range_gate;               // [m]
  double azimuth = duplicate_azimuth_gate;          // [rad]
  float radial_velocity = duplicate_velocity_gate;  // [m/s]
  bool compare_radial_velocity = true;
};

enum class MatchRule {
  // Range, plain azimuth difference (no wrap at 0 / 2*pi) and radial velocity.
  range_azimuth_velocity,
  // Range and azimuth distance across the 0 / 2*pi seam; radial velocity is not compared.
  range_wrapped_azimuth,
};

// The four values a plot is compared by, rounded to single precision.
struct PlotKey {
  float range;
  float azimuth;
  float radial_velocity;
  float amplitude;
};

PlotKey plot_key(const PlotRecord& plot);

// True when `other` lies within the duplicate gates of `reference` under `rule`. Any NaN in
// the compared values fails its test, so such a plot matches nothing.
bool plots_match(const PlotKey& reference,
                 const PlotKey& other,
                 MatchRule rule,
                 const MergeGates& gates);

// Whether an echo of this amplitude is stronger than one of amplitude `than`. An amplitude that is
// not a number is the weakest there is: a report whose strength the radar could not state gives
// way to any that has one, and of two such the earlier stands. (Were it neither stronger nor
// weaker, identical reports with NaN amplitudes would never merge: a hundred of them in a batch
// would each start a chain.)
bool stronger_echo(float amplitude, float than);

// Marks duplicates with used = 1. Each unmarked plot k in turn is the reference for the unmarked
// plots after it; a strictly stronger match takes over the reference values and marks plot k, a
// weaker or equal match is marked itself. So the strongest of a group of mutual matches
// survives, the earliest of equals.
void suppress_duplicates(QVector<PlotRecord>& plots, MatchRule rule, const MergeGates& gates);

// True for a plot closer than range_window_min or farther than range_window_max, outside the
// range the trackers work in. A NaN range is neither, so it stays in the list.
bool outside_range_window(const PlotRecord& plot);

// Erases marked plots and plots outside the range window, keeping the order of the rest.
void remove_spent_and_out_of_window(QVector<PlotRecord>& plots);

}  // namespace velmora

#endif  // VELMORA_PLOTS_DUPLICATE_SUPPRESSION_H
