#include "plots/beam_plot_preparer.h"

namespace velmora {

int BeamPlotPreparer::run(QVector<PlotRecord>& raw, QVector<PlotRecord>& out) {
  out += raw;
  return 1;
}

}  // namespace velmora
