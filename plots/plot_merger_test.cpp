#include "plots/plot_merger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "plots/duplicate_suppression.h"
#include "tests/support/test_plots.h"

namespace velmora {
namespace {

using testing_plots::ids;
using testing_plots::make_plot;
using testing_plots::make_plots;
using testing_plots::PlotSpec;
using testing_plots::tags;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

RadarPara params_with_mode(int work_mode) {
  RadarPara params{};
  params.work_mode = work_mode;
  return params;
}

// One batch into a fresh merger: the survivors are what it holds back.
struct BatchCase {
  const char* name;
  int work_mode;
  std::vector<PlotSpec> plots;
  std::vector<int> survivors;
};

TEST(PlotMerger, DuplicatesAndRangeWindowWithinOneBatch) {
  const BatchCase cases[] = {
      // Matching rules.
      {"close pair, stronger second", 0, {{1, 1000, 1.0, 10, 10}, {2, 1050, 1.05, 11, 20}}, {2}},
      {"3 m/s apart, velocity tested",
       0,
       {{1, 1000, 1.0, 10, 10}, {2, 1050, 1.05, 13, 20}},
       {1, 2}},
      {"3 m/s apart, velocity ignored", 1, {{1, 1000, 1.0, 10, 10}, {2, 1050, 1.05, 13, 20}}, {2}},
      {"across the seam, no wrap", 0, {{1, 5000, 0.01, 0, 10}, {2, 5000, 6.27, 0, 20}}, {1, 2}},
      {"across the seam, wrapped", 1, {{1, 5000, 0.01, 0, 10}, {2, 5000, 6.27, 0, 20}}, {2}},
      {"any nonzero mode wraps", -3, {{1, 5000, 6.27, 0, 20}, {2, 5000, 0.01, 0, 10}}, {1}},
      {"wrapped but too far", 1, {{1, 5000, 0.05, 0, 10}, {2, 5000, 6.2, 0, 20}}, {1, 2}},
      {"equal amplitudes keep the first", 0, {{1, 1000, 1.0, 0, 15}, {2, 1010, 1.0, 0, 15}}, {1}},
      // Replacement chains.
      {"three mutual matches rising",
       0,
       {{1, 1000, 1.0, 0, 1}, {2, 1010, 1.0, 0, 2}, {3, 1020, 1.0, 0, 3}},
       {3}},
      {"three mutual matches falling",
       0,
       {{1, 1000, 1.0, 0, 3}, {2, 1010, 1.0, 0, 2}, {3, 1020, 1.0, 0, 1}},
       {1}},
      // Plot 3 takes over the reference from plot 1 and is then replaced by plot 4: plot 1 is
      // marked twice, plot 3 not at all; plot 4 is marked later, in the pass of plot 2.
      {"replacement moves the reference",
       0,
       {{1, 1000, 1.0, 0, 1}, {2, 1210, 1.0, 0, 4}, {3, 1070, 1.0, 0, 2}, {4, 1140, 1.0, 0, 3}},
       {2, 3}},
      // Single precision: float(1080.000001) is 1080 and float(2.0000001) is 2.
      {"range 80 in float", 0, {{1, 1000, 1.0, 0, 1}, {2, 1080.000001, 1.0, 0, 2}}, {2}},
      {"range past 80 in float", 0, {{1, 1000, 1.0, 0, 1}, {2, 1080.01, 1.0, 0, 2}}, {1, 2}},
      {"velocity 2 in float", 0, {{1, 1000, 1.0, 0, 1}, {2, 1000, 1.0, 2.0000001, 2}}, {2}},
      {"azimuth inside the gate", 0, {{1, 1000, 0.0, 0, 1}, {2, 1000, 0.1047197, 0, 2}}, {2}},
      // The double difference is inside the gate, the float difference 0.10471975803 is not.
      {"azimuth gate on the float difference",
       0,
       {{1, 1000, 1.0, 0, 1}, {2, 1000, 1.1047197200864665, 0, 2}},
       {1, 2}},
      // float(gate) = 0.10471975058 is above the gate compared in double.
      {"azimuth gate compared in double",
       0,
       {{1, 1000, 0.0, 0, 1}, {2, 1000, 0.10471975058317184, 0, 2}},
       {1, 2}},
      // Range window, ends inclusive.
      {"range 99.9", 0, {{1, 99.9, 1.0, 0, 1}}, {}},
      {"range 100", 0, {{1, 100, 1.0, 0, 1}}, {1}},
      {"range 100000", 0, {{1, 100000, 1.0, 0, 1}}, {1}},
      {"range 100000.1", 0, {{1, 100000.1, 1.0, 0, 1}}, {}},
      // The window applies after suppression: a stronger plot outside it still removes a match.
      {"window after suppression", 0, {{1, 150, 1.0, 0, 10}, {2, 95, 1.0, 0, 20}}, {}},
      // Bad values: a NaN fails every test it enters, so such a plot matches nothing.
      {"NaN azimuth matches nothing", 1, {{1, 1000, nan, 0, 1}, {2, 1000, 1.0, 0, 2}}, {1, 2}},
      // A NaN amplitude is the weakest: it gives way to any amplitude, and of two NaNs the
      // first stands, as of two equals (identical reports with NaN amplitudes merge).
      {"NaN amplitude first gives way", 0, {{1, 1000, 1.0, 0, nan}, {2, 1000, 1.0, 0, 2}}, {2}},
      {"NaN amplitude second gives way", 0, {{1, 1000, 1.0, 0, 2}, {2, 1000, 1.0, 0, nan}}, {1}},
      {"NaN below a negative amplitude", 0, {{1, 1000, 1.0, 0, nan}, {2, 1000, 1.0, 0, -5}}, {2}},
      {"two NaN amplitudes keep the first",
       0,
       {{1, 1000, 1.0, 0, nan}, {2, 1000, 1.0, 0, nan}, {3, 1000, 1.0, 0, nan}},
       {1}},
      {"a NaN reference is taken over, then settled",
       0,
       {{1, 1000, 1.0, 0, nan}, {2, 1010, 1.0, 0, 1}, {3, 1020, 1.0, 0, nan}},
       {2}},
      {"infinite range leaves the window", 0, {{1, inf, 1.0, 0, 1}, {2, -inf, 1.0, 0, 1}}, {}},
      {"beyond float range", 0, {{1, 1000, 1.0, 0, 1e300}, {2, 1000, 1.0, 1e39, 2}}, {1, 2}},
      {"huge amplitudes are equal in float",
       0,
       {{1, 1000, 1.0, 0, 1e300}, {2, 1000, 1.0, 0, 1e301}},
       {1}},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlotMerger merger;
    QVector<PlotRecord> raw = make_plots(c.plots);
    QVector<PlotRecord> out;
    EXPECT_EQ(merger.run(raw, out, params_with_mode(c.work_mode), MergeGates()), 0);
    EXPECT_TRUE(out.isEmpty());  // nothing is released on the first call
    EXPECT_EQ(ids(raw), c.survivors);
    EXPECT_EQ(ids(merger.held), c.survivors);
    EXPECT_EQ(tags(merger.held), std::vector<int>(c.survivors.size(), PlotMerger::new_tag));
  }
}

TEST(PlotMerger, HoldsEachBatchBackForOneCall) {
  const RadarPara params = params_with_mode(0);
  PlotMerger merger;
  // A plot released earlier that no search cycle has taken yet stays ahead of new releases.
  QVector<PlotRecord> out = make_plots({{99, 3000, 2.0, 0, 5}});

  QVector<PlotRecord> raw = make_plots({{1, 1000, 1.0, 0, 10}, {2, 5000, 3.0, 0, 10}});
  merger.run(raw, out, params, MergeGates());
  EXPECT_EQ(ids(out), (std::vector<int>{99}));
  EXPECT_EQ(ids(merger.held), (std::vector<int>{1, 2}));

  // Plot 3 is stronger than held plot 1 and replaces it; plot 4 equals held plot 2 in
  // amplitude and loses, as the held batch comes first.
  raw = make_plots({{3, 1040, 1.02, 1, 20}, {4, 5030, 3.01, -1, 10}, {5, 9000, 4.0, 0, 1}});
  merger.run(raw, out, params, MergeGates());
  EXPECT_EQ(ids(out), (std::vector<int>{99, 2}));
  EXPECT_EQ(out[1].source_tag, PlotMerger::held_tag);
  EXPECT_EQ(ids(merger.held), (std::vector<int>{3, 5}));
  EXPECT_EQ(ids(raw), (std::vector<int>{3, 5}));

  // An empty batch still releases what is held.
  raw.clear();
  merger.run(raw, out, params, MergeGates());
  EXPECT_EQ(ids(out), (std::vector<int>{99, 2, 3, 5}));
  EXPECT_TRUE(merger.held.isEmpty());
  EXPECT_TRUE(raw.isEmpty());

  // The released plots are the filed plots, only retagged.
  const PlotRecord filed = make_plot({3, 1040, 1.02, 1, 20});
  const PlotRecord& released = out[2];
  EXPECT_EQ(released.range, filed.range);
  EXPECT_EQ(released.height, filed.height);
  EXPECT_EQ(released.time_ms, filed.time_ms);
  EXPECT_EQ(released.used, 0);
  EXPECT_EQ(std::memcmp(released.host.passthrough, filed.host.passthrough, passthrough_size), 0);

  merger.run(raw, out, params, MergeGates());
  EXPECT_EQ(out.size(), 4);
}

TEST(ToSingle, RoundsLikeTheFpuAtTheEndsOfTheFloatRange) {
  const double flt_max = std::numeric_limits<float>::max();
  const double half_ulp = std::ldexp(1.0, 103);
  EXPECT_EQ(to_single(1.1), static_cast<float>(1.1));
  EXPECT_EQ(to_single(flt_max + half_ulp / 2), std::numeric_limits<float>::max());
  EXPECT_EQ(to_single(flt_max + half_ulp), std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_single(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(to_single(nan)));
}

}  // namespace
}  // namespace velmora
