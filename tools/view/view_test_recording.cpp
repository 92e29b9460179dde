// Writes a small ASTERIX recording for the page test: four aircraft over 30 turns of 4 s from a
// minute before midnight (the radar's clock wraps), two of them crossing at one point at nearly
// the same level, so that the replay's page has tracks that start, end and may trade plots.
//
//   view_test_recording FILE.ast
#include <cstdio>
#include <vector>

#include "replay/test_recording.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: view_test_recording FILE.ast\n");
    return 2;
  }
  using velmora_replay_test::Aircraft;
  const std::vector<Aircraft> fleet = {
      // These two meet half way, 12 km north and 6 km east of the radar, 300 m apart in height.
      {0x4a0001, 21000, -3600, -150, 160, 350},
      {0x4a0002, 3000, -3000, 150, 150, 340},
      {0x4a0003, -40000, 25000, 120, -40, 240},
      {0x4a0004, 50000, 50000, -20, -210, 120},
  };
  std::vector<std::string> blocks;
  for (const auto& r : velmora_replay_test::scans(fleet, 30, 4.0, 86400.0 - 60.0, 30.0)) {
    blocks.push_back(velmora_replay_test::block(48, {velmora_replay_test::encode(r)}));
  }
  velmora_replay_test::write_raw(argv[1], blocks);
  return 0;
}
