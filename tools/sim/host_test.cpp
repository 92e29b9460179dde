// The simulator driven in-process, as a host program embedding it does: the in-memory run gives
// exactly what the files hold, and a run's tracking profile is the library's for the run only.
#include "sim/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "sim/profile_json.h"

namespace velmora_sim {
namespace {

namespace fs = std::filesystem;

// Two aircraft crossing in light clutter for 30 s, and an operator's beam request: every kind
// of row (cycle markers, tracks, grants, deletions) and both report types appear.
const char* const short_run = R"({
  "name": "short", "duration": 30, "seed": 5,
  "clutter": {"rate": 2},
  "targets": [
    {"id": 1, "position": [12000, -3000, 1500], "speed": 150, "course": 90, "pd": 1},
    {"id": 2, "position": [9000, 0, 2000], "speed": 150, "course": 0, "pd": 1,
     "end_time": 20}
  ],
  "actions": [{"time": 14, "type": "tracking_start", "target": 1}]
})";

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool same_profile(const VelmoraProfile& a, const VelmoraProfile& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder of its own (portable: the Windows build runs this test too).
    std::random_device random;
    do {
      dir_ = fs::temp_directory_path() / ("velmora-host-test-" + std::to_string(random()));
    } while (!fs::create_directory(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Host, InMemoryRunHoldsWhatTheFilesHold) {
  const Scenario s = parse_scenario(short_run, "short.json");
  const RunSummary streamed = run_scenario(s, (dir_ / "files").string());
  const RunResult memory = simulate(s);
  EXPECT_TRUE(memory.summary.folder.empty());
  EXPECT_EQ(memory.summary.search_cycles, streamed.search_cycles);
  EXPECT_EQ(memory.summary.reports, streamed.reports);
  EXPECT_EQ(static_cast<long long>(memory.plots.size()), memory.summary.reports);
  int kinds[4] = {0, 0, 0, 0};
  for (const RowRecord& r : memory.rows) ++kinds[static_cast<int>(r.kind)];
  EXPECT_EQ(kinds[static_cast<int>(RowKind::cycle)],
            memory.summary.search_cycles + memory.summary.dwells);
  EXPECT_GT(kinds[static_cast<int>(RowKind::track)], 0);
  EXPECT_EQ(kinds[static_cast<int>(RowKind::grant)], 1) << "the operator's beam request";
  EXPECT_GT(kinds[static_cast<int>(RowKind::deleted)], 0) << "target 2 ends at 20 s";

  const RunSummary written = write_outputs(s, memory, (dir_ / "memory").string());
  EXPECT_EQ(written.folder, (dir_ / "memory" / "short").string());
  for (const char* f : {"rows.csv", "plots.csv", "truth.csv", "scenario.json"}) {
    SCOPED_TRACE(f);
    const std::string a = slurp(dir_ / "files" / "short" / f);
    EXPECT_GT(a.size(), 100u);
    EXPECT_EQ(a, slurp(dir_ / "memory" / "short" / f));
  }
  // run.json alike but for the wall times of the two runs.
  auto run_json = [](const fs::path& p) {
    nlohmann::json j = nlohmann::json::parse(slurp(p));
    for (const char* timing :
         {"search_cycle_ms_mean", "search_cycle_ms_max", "processing_ms_per_turn"}) {
      j.erase(timing);
    }
    return j;
  };
  EXPECT_EQ(run_json(dir_ / "files" / "short" / "run.json"),
            run_json(dir_ / "memory" / "short" / "run.json"));
}

TEST_F(Host, TheScenarioProfileHoldsForTheRunOnly) {
  Scenario s = parse_scenario(short_run, "short.json");
  s.profile = radar_profile(s.radar, "short.json");
  s.profile_source = "radar";
  VelmoraProfile mine{};
  velmora_profile_defaults(&mine);
  mine.beam_miss_limit = 8;
  ASSERT_EQ(velmora_set_profile(&mine), 0);

  int checked = 0;
  const RunResult r = simulate(s, [&](double) {
    VelmoraProfile during{};
    velmora_get_profile(&during);
    EXPECT_TRUE(same_profile(during, s.profile));
    ++checked;
  });
  EXPECT_GT(checked, 0);
  VelmoraProfile after{};
  velmora_get_profile(&after);
  EXPECT_TRUE(same_profile(after, mine)) << "the caller's profile is back";
  EXPECT_EQ(r.record["profile_source"], "radar");
  EXPECT_EQ(r.record["profile"], profile_to_json(s.profile));

  // A profile the library refuses fails the run before anything is written, and the caller's
  // profile stays.
  s.profile.search_gate_limit = 0;
  EXPECT_THROW(run_scenario(s, (dir_ / "refused").string()), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir_ / "refused" / "short"));
  EXPECT_TRUE(fs::is_empty(dir_ / "refused")) << "no partial folder either";
  velmora_get_profile(&after);
  EXPECT_TRUE(same_profile(after, mine));
  velmora_profile_defaults(&mine);
  velmora_set_profile(&mine);
}

}  // namespace
}  // namespace velmora_sim
