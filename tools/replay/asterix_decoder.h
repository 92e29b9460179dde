// The in-process ASTERIX decoder: one datagram (or any run of bytes) of data blocks, CAT048
// monoradar target reports and CAT034 monoradar service messages (north marker, sector
// crossing), without a tshark per packet.
//
// Framing: a data block is its category (1 byte), its length (2 bytes, big-endian, the whole
// block with these 3) and its records; a record is its FSPEC (an octet per 7 items, bit 1 set
// where another octet follows) and its items in the category's order. Every length is checked
// against what is left of the block before a byte is read:
//   - a block shorter than its 3 header bytes or claiming more than the datagram holds ends the
//     datagram (malformed: the next block cannot be found);
//   - a record whose FSPEC or an item runs past the block's end, or that names an item the
//     category does not define, ends its block (malformed; the records before it are kept, the
//     next block is found by the block's length);
//   - a block of another category is skipped whole and counted.
// Items decoded: CAT048 I048/010, 140, 020, 040, 070, 090, 130 (its SSR and PSR amplitudes),
// 220, 240, 250 (BDS 5,0), 161, 200; every other item is stepped over by its length. CAT034
// I034/010, 000, 030, 020; the rest stepped over.
#ifndef VELMORA_TOOLS_REPLAY_ASTERIX_DECODER_H
#define VELMORA_TOOLS_REPLAY_ASTERIX_DECODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "replay/asterix_report.h"

namespace velmora_replay {

// CAT034 message types (I034/000).
enum Cat034Type { cat034_north_marker = 1, cat034_sector_crossing = 2 };

struct ServiceMessage {
  int sac = -1, sic = -1;
  int type = 0;            // I034/000
  double tod_s = -1;       // I034/030
  double sector_deg = -1;  // I034/020, for a sector crossing
};

// What one datagram held. The counts add up over calls (decode_datagram appends).
struct DatagramContent {
  std::vector<AsterixReport> reports;   // CAT048, in datagram order
  std::vector<ServiceMessage> service;  // CAT034
  long blocks = 0;                      // data blocks framed
  long other_category_blocks = 0;       // framed, of neither category
  long malformed = 0;                   // blocks (or datagram tails) that ended early
};

// Appends the datagram's content to *out; false when any part of it was malformed.
bool decode_datagram(const std::uint8_t* data, std::size_t size, DatagramContent* out);

}  // namespace velmora_replay

#endif  // VELMORA_TOOLS_REPLAY_ASTERIX_DECODER_H
