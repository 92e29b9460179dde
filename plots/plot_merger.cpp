#include "plots/plot_merger.h"

#include <algorithm>

#include "plots/duplicate_suppression.h"

namespace velmora {

int PlotMerger::run(QVector<PlotRecord>& raw,
                    QVector<PlotRecord>& out,
                    RadarPara params,
                    const MergeGates& gates) {
  // 1. One work list, the held batch first, each plot tagged with the batch it came from.
  QVector<PlotRecord> work;
  work.reserve(held.size() + raw.size());
  for (PlotRecord plot : held) {
    plot.source_tag = held_tag;
    work.append(plot);
  }
  for (PlotRecord plot : raw) {
    plot.source_tag = new_tag;
    work.append(plot);
  }
  held.clear();
  raw.clear();

  // 2.-3. Duplicates across and within the two batches, then the range window. Work mode 0
  // also compares radial velocity; the other modes compare position only, across the azimuth
  // seam.
  suppress_duplicates(
      work,
      params.work_mode == 0 ? MatchRule::range_azimuth_velocity : MatchRule::range_wrapped_azimuth,
      gates);
  remove_spent_and_out_of_window(work);

  // 4.-6. Survivors of the held batch are final now; those of the new batch wait for the next.
  // Room for both lists first, so that no plot of the loop below reallocates either of them;
  // out grows by doubling, as it collects the releases of many calls between search cycles.
  int released = 0;
  for (const PlotRecord& plot : work) released += plot.source_tag == held_tag ? 1 : 0;
  const int needed = out.size() + released;
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  raw.reserve(work.size() - released);
  for (const PlotRecord& plot : work) {
    if (plot.source_tag == held_tag) {
      out.append(plot);
    } else {
      raw.append(plot);
    }
  }
  held = raw;
  return 0;
}

}  // namespace velmora
