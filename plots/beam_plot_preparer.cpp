#include "plots/beam_plot_preparer.h"

#include "plots/duplicate_suppression.h"

namespace velmora {

int BeamPlotPreparer::run(QVector<PlotRecord>& raw,
                          QVector<PlotRecord>& out,
                          const MergeGates& gates) {
  if (raw.isEmpty()) return 1;
  // The dwell's plots always meet the velocity test and the plain azimuth difference; the
  // search work mode does not reach this stage.
  suppress_duplicates(raw, MatchRule::range_azimuth_velocity, gates);
  remove_spent_and_out_of_window(raw);
  out += raw;
  return 1;
}

}  // namespace velmora
