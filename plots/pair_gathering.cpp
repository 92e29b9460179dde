/*
 * Files one cycle's plots in the grid and scans their times, unsorted, for the span from which
 * gather bounds each tip's time step.
 */
#include "plots/pair_gathering.h"

namespace velmora {

void PairGathering::file(const QVector<PlotRecord>& plots, const MeasurementModel& measurement) {
  if (plots.isEmpty()) return;
  grid_.build(plots, measurement);
  first_plot_ms_ = last_plot_ms_ = plots.at(0).time_ms;
  for (const PlotRecord& plot : plots) {
    first_plot_ms_ = std::min(first_plot_ms_, plot.time_ms);
    last_plot_ms_ = std::max(last_plot_ms_, plot.time_ms);
  }
}

}  // namespace velmora
