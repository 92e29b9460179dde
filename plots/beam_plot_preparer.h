// BeamPlotPreparer: duplicate suppression and range windowing of the plots of one beam dwell.
//
// The twin of PlotMerger reduced to one batch: no hold-back, always the rule with the radial
// velocity test and no azimuth wrap, source_tag left as it is, no parameters.
#ifndef VELMORA_PLOTS_BEAM_PLOT_PREPARER_H
#define VELMORA_PLOTS_BEAM_PLOT_PREPARER_H

#include <QVector>

#include "plots/duplicate_suppression.h"
#include "processor/plot_record.h"

namespace velmora {

class BeamPlotPreparer {
 public:
  // Marks and removes plots in raw and appends the survivors, in order, to out. An empty raw
  // leaves out untouched. Always returns 1.
  int run(QVector<PlotRecord>& raw, QVector<PlotRecord>& out, const MergeGates& gates);
};

}  // namespace velmora

#endif  // VELMORA_PLOTS_BEAM_PLOT_PREPARER_H
