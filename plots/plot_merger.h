// PlotMerger: duplicate suppression and range windowing of search plots, one batch held back.
#ifndef VELMORA_PLOTS_PLOT_MERGER_H
#define VELMORA_PLOTS_PLOT_MERGER_H

#include <QVector>

#include "interface/velmora.h"
#include "processor/plot_record.h"

namespace velmora {

class PlotMerger {
 public:
  // Merges the new batch in raw with the held batch, releases the held survivors to out and
  // holds the new survivors back. Always returns 0.
  int run(QVector<PlotRecord>& raw, QVector<PlotRecord>& out, RadarPara params);

  QVector<PlotRecord> held;  // survivors of the newest batch of the previous call
};

}  // namespace velmora

#endif  // VELMORA_PLOTS_PLOT_MERGER_H
