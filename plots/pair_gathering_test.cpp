// The grid's neighbourhood query and the pair lists built on it, against brute force: the plots
// within a reach are exactly those whose distance is at most the reach (plus its one metre of
// slack), whatever cell they fall in, and the listed pairs come plot by plot and tip by tip as
// the all-pairs loop meets them.
#include "plots/pair_gathering.h"

#include <gtest/gtest.h>

#include <QVector>
#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "plots/plot_grid.h"
#include "processor/conversions.h"
#include "processor/plot_record.h"

namespace velmora {
namespace {

// Plots in a 20 km square around (30 km, 20 km): ten cells a side, so that reaches of a few
// kilometres cover whole cells, cut cells and corners.
QVector<PlotRecord> field_of_plots(int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-10000, 10000);
  QVector<PlotRecord> plots;
  for (int j = 0; j < count; ++j) {
    double range, azimuth;
    polar_from_xy(30000 + u(rng), 20000 + u(rng), range, azimuth);
    PlotRecord p;
    p.range = range;
    p.azimuth = azimuth;
    p.time_ms = 1000;
    plots.append(p);
  }
  return plots;
}

struct TestTip {
  double x, y;
  std::int32_t time_ms;
  double reach_m;
};

std::vector<int> within(const PlotGrid& grid, int count, double x, double y, double reach) {
  std::vector<int> out;
  for (int j = 0; j < count; ++j) {
    double px, py;
    if (!grid.position(j, px, py)) continue;
    const double r = reach + 1;  // the query's metre of slack
    if ((px - x) * (px - x) + (py - y) * (py - y) <= r * r) out.push_back(j);
  }
  return out;
}

TEST(PlotGrid, NearFindsExactlyThePlotsWithinTheReach) {
  const QVector<PlotRecord> plots = field_of_plots(3000, 7);
  PlotGrid grid;
  grid.build(plots, MeasurementModel{});
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-9000, 9000), reach(0, 6000);
  for (int k = 0; k < 200; ++k) {
    const double x = 30000 + u(rng), y = 20000 + u(rng), r = reach(rng);
    std::vector<int> found;
    ASSERT_TRUE(grid.near(x, y, r, found));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, within(grid, plots.size(), x, y, r)) << "query " << k;
  }
}

// A plot one cell's corner away: inside the square of cells the query scans, outside the circle.
TEST(PlotGrid, NearLeavesOutTheCornersOfTheScannedCells) {
  QVector<PlotRecord> plots;
  const double x0 = 31000, y0 = 21000;  // the middle of a cell
  const std::pair<double, double> at[] = {{x0 + 1500, y0}, {x0 + 1500, y0 + 1500}};
  for (const auto& xy : at) {
    PlotRecord p;
    polar_from_xy(xy.first, xy.second, p.range, p.azimuth);
    plots.append(p);
  }
  PlotGrid grid;
  grid.build(plots, MeasurementModel{});
  std::vector<int> found;
  ASSERT_TRUE(grid.near(x0, y0, 1600, found));
  EXPECT_EQ(found, std::vector<int>{0});  // 1500 m away in, 2121 m away out
}

TEST(PairGathering, ListsEachTipsPlotsInTheAllPairsOrderAndGivesUpOverTheBound) {
  const QVector<PlotRecord> plots = field_of_plots(1500, 3);
  PairGathering pairs;
  pairs.file(plots, MeasurementModel{});
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-9000, 9000), reach(0, 4000);
  QVector<TestTip> tips;
  for (int t = 0; t < 300; ++t) {
    tips.append({30000 + u(rng), 20000 + u(rng), 0, reach(rng)});
  }
  tips[17].reach_m = 1e9;  // no usable reach: every plot meets it
  const auto reach_of = [](const TestTip& tip, double) { return tip.reach_m; };

  PlotGrid grid;
  grid.build(plots, MeasurementModel{});
  std::vector<std::vector<int>> in;
  for (const TestTip& tip : tips)
    in.push_back(within(grid, plots.size(), tip.x, tip.y, tip.reach_m));
  std::vector<std::pair<int, int>> expected;
  for (int p = 0; p < plots.size(); ++p) {
    for (int t = 0; t < tips.size(); ++t) {
      const std::vector<int>& near = in[static_cast<std::size_t>(t)];
      if (t == 17 || std::binary_search(near.begin(), near.end(), p)) expected.emplace_back(p, t);
    }
  }
  std::size_t listed = 0;
  for (const auto& e : expected) listed += e.second != 17;

  ASSERT_TRUE(pairs.gather(plots.size(), tips, 1 << 16, listed, reach_of));
  std::vector<std::pair<int, int>> visited;
  pairs.for_each_pair(plots.size(), [&](int p, int t) { visited.emplace_back(p, t); });
  EXPECT_EQ(visited, expected);

  // One pair over the bound lists nothing; the next gathering within it lists them all again.
  EXPECT_FALSE(pairs.gather(plots.size(), tips, 1 << 16, listed - 1, reach_of));
  ASSERT_TRUE(pairs.gather(plots.size(), tips, 1 << 16, listed, reach_of));
  visited.clear();
  pairs.for_each_pair(plots.size(), [&](int p, int t) { visited.emplace_back(p, t); });
  EXPECT_EQ(visited, expected);
}

}  // namespace
}  // namespace velmora
