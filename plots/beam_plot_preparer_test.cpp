/*
 * Runs the one-dwell preparer on small hand-made plot lists and compares the ids left afterwards.
 * A table covers which plots survive matching and the range window; a second test covers appending
 * to a filled output and the fields of a surviving plot. Default gates apply throughout.
 */
#include "plots/beam_plot_preparer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/test_plots.h"

namespace velmora {
namespace {

using testing_plots::ids;
using testing_plots::make_plots;
using testing_plots::PlotSpec;

struct DwellCase {
  const char* name;
  std::vector<PlotSpec> plots;
  std::vector<int> survivors;
};

TEST(BeamPlotPreparer, DuplicatesAndRangeWindowOfOneDwell) {
  // In the replacement case, plot 3 (70 m from plot 1) takes over as reference, then plot 4 (70 m
  // from plot 3) does, yet only plot 1 is marked. Plot 2 later marks plot 4, leaving 2 and 3.
  const DwellCase cases[] = {
      {"too close", {{1, 50, 1.0, 0, 1}}, {}},
      {"single plot", {{1, 500, 1.0, 0, 1}}, {1}},
      {"window ends",
       {{1, 100, 1.0, 0, 1}, {2, 100000.1, 1.0, 0, 1}, {3, 100000, 2.0, 0, 1}},
       {1, 3}},
      {"close pair, stronger second", {{1, 1000, 1.0, 10, 10}, {2, 1050, 1.05, 11, 20}}, {2}},
      {"3 m/s apart", {{1, 1000, 1.0, 10, 10}, {2, 1050, 1.05, 13, 20}}, {1, 2}},
      {"across the seam, never wrapped", {{1, 5000, 0.01, 0, 10}, {2, 5000, 6.27, 0, 20}}, {1, 2}},
      {"equal amplitudes keep the first", {{1, 1000, 1.0, 0, 15}, {2, 1010, 1.0, 0, 15}}, {1}},
      {"replacement moves the reference",
       {{1, 1000, 1.0, 0, 1}, {2, 1210, 1.0, 0, 4}, {3, 1070, 1.0, 0, 2}, {4, 1140, 1.0, 0, 3}},
       {2, 3}},
      {"range 80 in float", {{1, 1000, 1.0, 0, 1}, {2, 1080.000001, 1.0, 0, 2}}, {2}},
  };
  for (const DwellCase& c : cases) {
    SCOPED_TRACE(c.name);
    QVector<PlotRecord> raw = make_plots(c.plots);
    QVector<PlotRecord> out;
    EXPECT_EQ(BeamPlotPreparer().run(raw, out, MergeGates()), 1);
    EXPECT_EQ(ids(out), c.survivors);
    // The input is filtered in place before being appended, so both lists must agree.
    EXPECT_EQ(ids(raw), c.survivors);
  }
}

TEST(BeamPlotPreparer, AppendsSurvivorsUnchangedBehindWhatOutHolds) {
  QVector<PlotRecord> out = make_plots({{9, 2000, 0.5, 0, 1}});
  QVector<PlotRecord> raw;
  EXPECT_EQ(BeamPlotPreparer().run(raw, out, MergeGates()), 1);  // an empty dwell touches nothing
  EXPECT_EQ(ids(out), (std::vector<int>{9}));

  // 300 m apart, beyond the 80 m range gate, so neither suppresses the other.
  raw = make_plots({{1, 500, 1.0, 3, 7}, {2, 800, 2.0, 3, 7}});
  raw[0].source_tag = 7;  // left as it is
  const PlotRecord filed = raw[0];
  BeamPlotPreparer().run(raw, out, MergeGates());
  // Fatal on mismatch, because out[1] is read next.
  ASSERT_EQ(ids(out), (std::vector<int>{9, 1, 2}));
  const PlotRecord& kept = out[1];
  EXPECT_EQ(kept.source_tag, 7);
  EXPECT_EQ(kept.used, 0);
  EXPECT_EQ(kept.range, filed.range);
  EXPECT_EQ(kept.azimuth, filed.azimuth);
  EXPECT_EQ(kept.radial_velocity, filed.radial_velocity);
  EXPECT_EQ(kept.height, filed.height);
  EXPECT_EQ(kept.time_ms, filed.time_ms);
  EXPECT_EQ(std::memcmp(kept.host.passthrough, filed.host.passthrough, passthrough_size), 0);
}

}  // namespace
}  // namespace velmora
