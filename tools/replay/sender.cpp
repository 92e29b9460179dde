/*
 * Reads and frames the whole recording before the socket is opened, so a bad length anywhere stops
 * the run before a datagram goes out. Each loop then walks the same block list with its own
 * elapsed recording time. Due times are counted from one common start, so small delays in sending
 * do not add up.
 */
#include "replay/sender.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "common/interrupt.h"
#include "common/udp.h"
#include "replay/asterix.h"
#include "replay/asterix_decoder.h"

namespace velmora_replay {

namespace {
struct Block {
  std::size_t at = 0, size = 0;
  double tod_s = -1;
};
}  // namespace

SendSummary send_recording(const SendOptions& o) {
  std::ifstream in(o.recording, std::ios::binary);
  if (!in) throw RecordingError(o.recording + ": cannot read");
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  std::vector<Block> blocks;
  double last_tod = -1;
  for (std::size_t at = 0; at < data.size();) {
    if (data.size() - at < 3) throw RecordingError(o.recording + ": truncated block header");
    const std::size_t len = (static_cast<std::size_t>(data[at + 1]) << 8) | data[at + 2];
    // The length includes the three header bytes, so anything below 3 is impossible; a 0 would
    // leave the walk on the same byte for ever.
    if (len < 3 || len > data.size() - at) {
      throw RecordingError(o.recording + ": block at byte " + std::to_string(at) + " claims " +
                           std::to_string(len) + " bytes");
    }
    DatagramContent c;
    decode_datagram(data.data() + at, len, &c);
    // A block without a time inherits the last one found. Before the first known time it stays -1,
    // which adds no wait below.
    for (const AsterixReport& r : c.reports) {
      if (r.tod_s >= 0) {
        last_tod = r.tod_s;
        break;
      }
    }
    blocks.push_back({at, len, last_tod});
    at += len;
  }
  if (blocks.empty()) throw RecordingError(o.recording + ": empty recording");

  velmora_tools::UdpSender socket(o.address, o.interface_address);
  using Clock = std::chrono::steady_clock;
  SendSummary s;
  const Clock::time_point start = Clock::now();
  double offset_s = 0;  // wall seconds at which this loop's first block goes
  for (int loop = 0; loop < o.loops; ++loop) {
    // The newest time of day so far: a block from before it (the recording's sectors overlap a
    // little) goes at once.
    double latest = -1, elapsed = 0;
    for (const Block& b : blocks) {
      if (b.tod_s >= 0) {
        // Past midnight the time of day starts again: the interval is taken across it.
        double step = latest < 0 ? 0 : b.tod_s - latest;
        // From 86399.5 to 0.5 the step is -86399, which becomes 1 s; a step back of 2 s stays
        // negative and moves nothing.
        if (step < -43200) step += 86400;
        if (latest < 0 || step > 0) {
          elapsed += step;
          latest = b.tod_s;
        }
      }
      const Clock::time_point due =
          start + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(offset_s + elapsed / o.speed));
      velmora_tools::throw_if_interrupted();
      std::this_thread::sleep_until(due);
      if (socket.send(data.data() + b.at, b.size)) {
        ++s.datagrams;
      } else {
        ++s.refused;
      }
    }
    // The next loop starts when this one's last block was due: 60 s recorded at speed 2 moves it
    // by 30 s.
    offset_s += elapsed / o.speed;
  }
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return s;
}

}  // namespace velmora_replay
