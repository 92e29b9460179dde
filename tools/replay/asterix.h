// Reading a recording of ASTERIX radar data: CAT048 (monoradar target reports) and CAT001 (the
// older monoradar plots), decoded by Debian's tshark. The recording is either a raw file of
// concatenated data blocks (".ast") or a pcap/pcapng capture of UDP datagrams carrying them; the
// format is told by the file's first bytes, not its name.
//
// A raw file is framed here (each block starts with its category and its 16-bit length) and
// written, one block per packet, into a temporary pcap of link type USER0, which tshark is told
// to hand to its ASTERIX dissector. A capture goes to tshark as it is, every UDP port decoded as
// ASTERIX unless one port is chosen. tshark runs with an argument vector (no shell) and prints a
// JSON tree, which keeps the items of each record together even where records lack items.
//
// What tshark 4.0 prints and how it is read:
//   - I048/090 flight level: the 14-bit two's complement value printed as unsigned, so FL -1.25
//     arrives as 4094.75; values from 2048 up are 4096 below what tshark shows. (CAT001's
//     I001/090 is printed signed.)
//   - Mode 3/A codes are printed as the decimal value of the 12-bit code (04004 arrives as 2052).
//   - I048/250 Comm-B registers are printed raw; BDS 5,0 (track and turn report) is decoded here.
//   - CAT001 records are all decoded with the plot layout, also track records (I001/020 TYP 1),
//     whose items then come out wrong and shift every later record of the block: a block is read
//     up to its first track record, and such blocks are counted.
//   - An item cut short prints as an empty string instead of its fields; a block the dissector
//     cannot read whole carries a "_ws.malformed" layer.
#ifndef VELMORA_TOOLS_REPLAY_ASTERIX_H
#define VELMORA_TOOLS_REPLAY_ASTERIX_H

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "replay/asterix_report.h"

namespace velmora_replay {

struct Recording {
  std::string format;               // "raw", "pcap" or "pcapng"
  long blocks = 0;                  // data blocks (raw) or packets (capture) read
  long other_category_records = 0;  // ASTERIX records of categories other than 1 and 48
  long cat001_blocks_cut = 0;       // blocks read only up to their first track record (see above)
  bool truncated_time = false;      // CAT001: time of day modulo 512 s
  std::vector<AsterixReport> reports;  // in recording order
};

// A recording that cannot be read: the message names the file and, where one is at fault, the
// first bad block.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DecodeOptions {
  std::string tshark = "tshark";              // program, looked up on PATH
  int udp_port = 0;                           // captures: 0 decodes every UDP port as ASTERIX
  std::function<void(long blocks)> progress;  // called now and then while decoding
};

Recording decode_recording(const std::string& path, const DecodeOptions& options);

// The flight level tshark prints for I048/090, sign-corrected.
double signed_flight_level(double printed);

}  // namespace velmora_replay

#endif  // VELMORA_TOOLS_REPLAY_ASTERIX_H
