// Plot builders shared by the plot preparation tests.
#ifndef VELMORA_TESTS_SUPPORT_TEST_PLOTS_H
#define VELMORA_TESTS_SUPPORT_TEST_PLOTS_H

#include <QVector>
#include <vector>

#include "processor/plot_record.h"

namespace velmora {
namespace testing_plots {

// A plot identified by `id` (kept in attribute3, which no plot stage reads).
struct PlotSpec {
  int id;
  double range, azimuth, radial_velocity, amplitude;
};

inline PlotRecord make_plot(const PlotSpec& s) {
  PlotRecord p;
  p.host.attribute3 = s.id;
  p.range = s.range;
  p.azimuth = s.azimuth;
  p.radial_velocity = s.radial_velocity;
  p.amplitude = s.amplitude;
  p.height = 100.0 + s.id;
  p.time_ms = 1000 * s.id;
  p.host.passthrough[0] = static_cast<unsigned char>(s.id);
  p.host.passthrough[passthrough_size - 1] = 0xA5;
  return p;
}

inline QVector<PlotRecord> make_plots(const std::vector<PlotSpec>& specs) {
  QVector<PlotRecord> plots;
  for (const PlotSpec& s : specs) plots.append(make_plot(s));
  return plots;
}

inline std::vector<int> ids(const QVector<PlotRecord>& plots) {
  std::vector<int> result;
  for (const PlotRecord& p : plots) result.push_back(p.host.attribute3);
  return result;
}

inline std::vector<int> tags(const QVector<PlotRecord>& plots) {
  std::vector<int> result;
  for (const PlotRecord& p : plots) result.push_back(p.source_tag);
  return result;
}

}  // namespace testing_plots
}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_TEST_PLOTS_H
