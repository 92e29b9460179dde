#include "plots/duplicate_suppression.h"

#include <algorithm>
#include <cmath>

namespace velmora {

PlotKey plot_key(const PlotRecord& plot) {
  return {to_single(plot.range), to_single(plot.azimuth), to_single(plot.radial_velocity),
          to_single(plot.amplitude)};
}

bool plots_match(const PlotKey& reference,
                 const PlotKey& other,
                 MatchRule rule,
                 const MergeGates& gates) {
  if (!(std::fabs(reference.range - other.range) <= gates.range)) return false;
  const float d = std::fabs(reference.azimuth - other.azimuth);  // d: plain azimuth difference
  if (rule == MatchRule::range_azimuth_velocity) {
    return static_cast<double>(d) <= gates.azimuth &&
           (!gates.compare_radial_velocity ||
            std::fabs(reference.radial_velocity - other.radial_velocity) <= gates.radial_velocity);
  }
  // Azimuths either side of the 0 / 2*pi seam: the short way round is 2*pi - d.
  const float around = duplicate_two_pi - d;
  const float distance = around > d ? d : around;
  return static_cast<double>(distance) <= gates.azimuth;
}

bool stronger_echo(float amplitude, float than) {
  return amplitude > than || (std::isnan(than) && !std::isnan(amplitude));
}

void suppress_duplicates(QVector<PlotRecord>& plots, MatchRule rule, const MergeGates& gates) {
  const int n = plots.size();
  if (n < 2) return;
  PlotRecord* const p = plots.data();  // one detach up front, none in the loops
  for (int k = 0; k + 1 < n; ++k) {
    if (p[k].used == 1) continue;
    PlotKey reference = plot_key(p[k]);
    for (int j = k + 1; j < n; ++j) {
      if (p[j].used == 1) continue;
      const PlotKey candidate = plot_key(p[j]);
      if (!plots_match(reference, candidate, rule, gates)) continue;
      if (stronger_echo(candidate.amplitude, reference.amplitude)) {
        // The stronger echo becomes the reference for the rest of the scan. The plot marked is
        // always the outer one: an earlier stand-in is left unmarked here and is settled
        // against the later plots in its own outer pass.
        p[k].used = 1;
        reference = candidate;
      } else {
        p[j].used = 1;
      }
    }
  }
}

bool outside_range_window(const PlotRecord& plot) {
  return plot.range < range_window_min || plot.range > range_window_max;
}

void remove_spent_and_out_of_window(QVector<PlotRecord>& plots) {
  const auto spent = [](const PlotRecord& plot) {
    return plot.used == 1 || outside_range_window(plot);
  };
  // remove_if keeps the order of the plots that stay.
  plots.erase(std::remove_if(plots.begin(), plots.end(), spent), plots.end());
}

}  // namespace velmora
