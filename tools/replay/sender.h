// Playing a recording onto the wire: each data block of a raw recording (.ast) as one UDP
// datagram, at the time of day its first record gives (a block without one goes with the block
// before it), the recording's intervals divided by `speed`.
#ifndef VELMORA_TOOLS_REPLAY_SENDER_H
#define VELMORA_TOOLS_REPLAY_SENDER_H

#include <functional>
#include <string>

namespace velmora_replay {

struct SendOptions {
  std::string recording;
  std::string address;            // ADDR:PORT
  std::string interface_address;  // multicast: the interface's address, empty the system's
  double speed = 1.0;
  int loops = 1;  // the recording played this many times in a row (its times start again)
};

struct SendSummary {
  long long datagrams = 0, refused = 0;
  double seconds = 0;
};

// Throws RecordingError for a recording that cannot be read or framed, velmora_tools::UdpError
// for an address it cannot send to, velmora_tools::Interrupted after SIGINT or SIGTERM.
SendSummary send_recording(const SendOptions& options);

}  // namespace velmora_replay

#endif  // VELMORA_TOOLS_REPLAY_SENDER_H
