#include "plots/plot_merger.h"

namespace velmora {

int PlotMerger::run(QVector<PlotRecord>& raw, QVector<PlotRecord>& out, RadarPara params) {
  (void)params;
  out += held;
  held = raw;
  return 0;
}

}  // namespace velmora
