// The replay host's speed on an hour of reports: decoding through tshark and the replay through
// the library, radar profile. The recording is a synthetic hour written by the tests' encoder
// (60 aircraft, 900 turns of 4 s: 54,000 reports, a little more than the real hour of a Mode S
// radar); VELMORA_REPLAY_RECORDING names another one to time instead.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "replay/asterix.h"
#include "replay/replay.h"
#include "replay/test_recording.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora_replay_test;

class Hour {
 public:
  Hour() {
    std::string base = fs::temp_directory_path().string() + "/replay-bench-XXXXXX";
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp");
    dir_ = base;
    if (const char* given = std::getenv("VELMORA_REPLAY_RECORDING")) {
      recording_ = given;
      return;
    }
    std::vector<Aircraft> fleet;
    for (int i = 0; i < 60; ++i) {
      const double az = i * 6.0 * 3.14159265358979 / 180, r = 20000 + 1200.0 * i;
      const double heading = (i * 47 % 360) * 3.14159265358979 / 180;
      fleet.push_back({0x600000 + i, r * std::cos(az), r * std::sin(az), 20 * std::cos(heading),
                       20 * std::sin(heading), 50.0 + 6 * i});
    }
    std::vector<std::string> blocks;
    for (const Cat048& r : scans(fleet, 900, 4.0, 28800, 30.0)) {
      blocks.push_back(block(48, {encode(r)}));
    }
    recording_ = (dir_ / "hour.ast").string();
    write_raw(recording_, blocks);
  }
  ~Hour() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& recording() const { return recording_; }
  std::string out() const { return (dir_ / "out").string(); }

 private:
  fs::path dir_;
  std::string recording_;
};

const Hour& hour() {
  static const Hour h;
  return h;
}

void BM_DecodeHour(benchmark::State& state) {
  for (auto _ : state) {
    const auto rec = velmora_replay::decode_recording(hour().recording(), {});
    benchmark::DoNotOptimize(rec.reports.data());
    state.counters["reports"] = static_cast<double>(rec.reports.size());
  }
}
BENCHMARK(BM_DecodeHour)->Unit(benchmark::kSecond)->Iterations(1);

// Decoding, replay, comparison and every output file: what velmora-replay does.
void BM_ReplayHour(benchmark::State& state) {
  velmora_replay::ReplayOptions o;
  o.recording = hour().recording();
  o.out = hour().out();
  for (auto _ : state) {
    const auto s = velmora_replay::run_replay(o);
    state.counters["reports"] = static_cast<double>(s.reports_sent);
    state.counters["decode_s"] = s.decode_s;
    state.counters["replay_s"] = s.replay_s;
  }
}
BENCHMARK(BM_ReplayHour)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
