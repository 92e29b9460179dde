#include "common/search_batches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using velmora_tools::NorthMarkers;
using velmora_tools::RevisitPeriod;
using velmora_tools::SearchBatchCutter;

// Which batch each report lands in, and which batches closed, for a 1.6 s turn (0.1 s batches)
// starting at 10 s: a report exactly on a batch's end opens the next one.
TEST(SearchBatches, ReportsLandInTheirSixteenthAndTheTurnIsFinished) {
  SearchBatchCutter cut(10.0, 1.6);
  EXPECT_DOUBLE_EQ(cut.batch_period(), 0.1);
  std::vector<std::pair<long long, double>> closed;
  auto close = [&](long long b, double end) { closed.emplace_back(b, end); };
  const struct {
    double t;
    long long batch;
  } cases[] = {{10.0, 0}, {10.05, 0}, {10.1, 1}, {10.3499, 3}, {10.35, 3}, {11.0, 10}};
  for (const auto& c : cases) {
    cut.advance_to(c.t, close);
    EXPECT_EQ(cut.current(), c.batch) << c.t;
  }
  ASSERT_EQ(closed.size(), 10u);  // 0 .. 9 closed, empty ones too
  for (long long b = 0; b < 10; ++b) {
    EXPECT_EQ(closed[b].first, b);
    EXPECT_DOUBLE_EQ(closed[b].second, 10.0 + 0.1 * (b + 1));
  }
  closed.clear();
  cut.finish_turn(close);
  ASSERT_EQ(closed.size(), 6u);  // 10 .. 15: the turn's last batch asks for the cycle
  EXPECT_EQ(closed.back().first, 15);
  EXPECT_EQ(SearchBatchCutter::cycle_counter(15) % velmora_tools::batches_per_turn, 0);
  EXPECT_EQ(SearchBatchCutter::cycle_counter(0), 1);
  EXPECT_EQ(SearchBatchCutter::cycle_counter(velmora_tools::cycle_counter_wrap - 1), 0);
}

TEST(SearchBatches, TurnPeriodFromRevisitsAndNorthMarkers) {
  RevisitPeriod r;
  EXPECT_TRUE(std::isnan(r.median()));
  // Aircraft 1 every 4 s, aircraft 2 every 4.2 s; a gap of 40 s and one of 0.2 s are no turn.
  for (double t : {0.0, 4.0, 8.0, 48.0, 48.2}) r.add(1, t);
  for (double t : {1.0, 5.2, 9.4}) r.add(2, t);
  EXPECT_EQ(r.samples(), 4u);
  EXPECT_DOUBLE_EQ(r.median(), 4.1);

  NorthMarkers n;
  n.add(100.0);
  EXPECT_EQ(n.period(), 0.0);
  n.add(104.0);
  EXPECT_DOUBLE_EQ(n.period(), 4.0);
  n.add(104.05);  // a repeated marker is no turn: the period stays
  EXPECT_DOUBLE_EQ(n.period(), 4.0);
  EXPECT_EQ(n.count(), 3);
}

}  // namespace
