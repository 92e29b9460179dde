// PlotMerger: duplicate suppression and range windowing of search plots, one batch held back.
//
// A target seen twice, in two neighbouring search batches or twice within one, must reach the
// search cycle as one plot. Each call therefore compares the new batch with itself and with the
// survivors of the previous batch (held here), releases those older survivors to the search
// plots and holds the new survivors back until the next call has been compared with them.
#ifndef VELMORA_PLOTS_PLOT_MERGER_H
#define VELMORA_PLOTS_PLOT_MERGER_H

#include <QVector>
#include <cstdint>

#include "interface/velmora.h"
#include "plots/duplicate_suppression.h"
#include "processor/plot_record.h"

namespace velmora {

class PlotMerger {
 public:
  // source_tag values of the work list: a plot held over from the previous call, a new plot.
  static constexpr std::int32_t held_tag = 1;
  static constexpr std::int32_t new_tag = 2;

  // Merges the new batch in raw with the held batch, appends the held survivors to out (tag 1)
  // and leaves the new survivors (tag 2) both in raw and in held. Always returns 0.
  int run(QVector<PlotRecord>& raw,
          QVector<PlotRecord>& out,
          RadarPara params,
          const MergeGates& gates);

  QVector<PlotRecord> held;  // survivors of the newest batch of the previous call
};

}  // namespace velmora

#endif  // VELMORA_PLOTS_PLOT_MERGER_H
