// The in-process decoder: field by field against tshark's decoding of a whole recording (when
// the recording and tshark are there), and a table of malformed datagrams.
#include "replay/asterix_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replay/asterix.h"
#include "replay/test_recording.h"

namespace {

using velmora_replay::AsterixReport;
using velmora_replay::DatagramContent;
using velmora_replay::decode_datagram;
namespace rt = velmora_replay_test;

// Runs decode_datagram over the bytes of a string and returns what it filled in. The call's
// success goes to whole only when the caller passes a pointer, so a test that needs just the
// content can leave it out.
DatagramContent decode(const std::string& bytes, bool* whole = nullptr) {
  DatagramContent out;
  const bool ok =
      decode_datagram(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &out);
  if (whole) *whole = ok;
  return out;
}

// The environment variable wins over the path fixed at build time, so another recording can be
// tested without rebuilding.
std::string recording_path() {
  const char* env = std::getenv("VELMORA_ASTERIX_RECORDING");
  return env ? env : VELMORA_ASTERIX_RECORDING;
}

// Both sides in SI units: a field equals tshark's within half the item's least significant bit
// (tshark prints decimals; the decoder scales integers).
TEST(AsterixDecoder, EveryFieldOfTheRecordingEqualsTsharksDecoding) {
  const std::string path = recording_path();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no recording at " << path;
  if (std::system("tshark -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
  velmora_replay::DecodeOptions options;
  const velmora_replay::Recording by_tshark = velmora_replay::decode_recording(path, options);

  std::ifstream in(path, std::ios::binary);
  // The whole file goes to the decoder as if it were one datagram: a raw recording is data blocks
  // end to end, which is also what a datagram holds. The extra parentheses around the first
  // iterator keep the line from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool whole = false;
  const DatagramContent own = decode(bytes, &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(own.blocks, by_tshark.blocks);
  // Fatal, unlike the checks above it, because the loop indexes both report lists with the same i.
  ASSERT_EQ(own.reports.size(), by_tshark.reports.size());
  // One step of each item in SI units: 1/256 NM is about 7.23 m, 1/65536 of a turn about 0.0055
  // degrees, and 1/16384 NM/s about 0.113 m/s. The loop allows half of each.
  const double range_lsb = 1852.0 / 256.0, angle_lsb = 360.0 / 65536.0;
  const double speed_lsb = 1852.0 / 16384.0;
  // How many reports carried each item. The floors after the loop use them: two decoders that both
  // missed an item would agree in every report, and only these counts would show it.
  long long positions = 0, levels = 0, codes = 0, addresses = 0, callsigns = 0, bds50 = 0,
            velocities = 0, tracks = 0;
  for (std::size_t i = 0; i < own.reports.size(); ++i) {
    const AsterixReport& a = own.reports[i];
    const AsterixReport& b = by_tshark.reports[i];
    SCOPED_TRACE("report " + std::to_string(i) + ", block " + std::to_string(b.block));
    // Fatal, because once the two lists are out of step every later field would be compared with
    // another report's.
    ASSERT_EQ(a.block, b.block);
    EXPECT_EQ(a.category, 48);
    EXPECT_NEAR(a.tod_s, b.tod_s, 0.5 / 128.0);
    EXPECT_EQ(a.report_type, b.report_type);
    EXPECT_EQ(a.detection, b.detection);
    ASSERT_EQ(a.has_position, b.has_position);
    if (a.has_position) {
      ++positions;
      EXPECT_NEAR(a.range_m, b.range_m, range_lsb / 2);
      EXPECT_NEAR(a.azimuth_deg, b.azimuth_deg, angle_lsb / 2);
    }
    ASSERT_EQ(a.has_flight_level, b.has_flight_level);
    if (a.has_flight_level) {
      ++levels;
      // Half of the item's step of a quarter flight level.
      EXPECT_NEAR(a.flight_level, b.flight_level, 0.125);
    }
    EXPECT_EQ(a.mode3a, b.mode3a);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.callsign, b.callsign);
    EXPECT_EQ(a.track_number, b.track_number);
    ASSERT_EQ(a.has_track_velocity, b.has_track_velocity);
    if (a.has_track_velocity) {
      ++velocities;
      EXPECT_NEAR(a.track_speed_mps, b.track_speed_mps, speed_lsb / 2);
      EXPECT_NEAR(a.track_heading_deg, b.track_heading_deg, angle_lsb / 2);
    }
    ASSERT_EQ(a.has_bds50, b.has_bds50);
    if (a.has_bds50) {
      ++bds50;
      // Speed and track must agree to within a few units in the last place of a double, not merely
      // within half a step as the fields above.
      EXPECT_DOUBLE_EQ(a.bds50_speed_mps, b.bds50_speed_mps);
      EXPECT_DOUBLE_EQ(a.bds50_track_deg, b.bds50_track_deg);
      // NaN equals nothing, itself included, so the two sides must first agree on whether there is
      // a roll angle; the values are compared only when there is one.
      EXPECT_EQ(std::isnan(a.bds50_roll_deg), std::isnan(b.bds50_roll_deg));
      if (!std::isnan(a.bds50_roll_deg)) {
        EXPECT_DOUBLE_EQ(a.bds50_roll_deg, b.bds50_roll_deg);
      }
    }
    // Each comparison adds 0 or 1. Absent numbers are -1, so a code of 0 still counts as present.
    codes += a.mode3a >= 0;
    addresses += a.address >= 0;
    callsigns += !a.callsign.empty();
    tracks += a.track_number >= 0;
    // Checked against fixed values rather than b, since only the in-process decoder fills in the
    // radar's identification.
    EXPECT_EQ(a.sac, 20);
    EXPECT_EQ(a.sic, 129);
    if (::testing::Test::HasFailure()) return;  // the first report that differs is enough
  }
  // The recording exercises every item compared.
  EXPECT_GT(positions, 40000);
  EXPECT_GT(levels, 1000);
  EXPECT_GT(codes, 1000);
  EXPECT_GT(addresses, 1000);
  EXPECT_GT(callsigns, 1000);
  EXPECT_GT(bds50, 1000);
  EXPECT_GT(velocities, 1000);
  EXPECT_GT(tracks, 1000);
}

// A record with every optional item set, shared by the hand-made datagram and the malformed ones.
// Some values lie exactly on an item's step (28800.5 s is 3686464 steps of 1/128 s, FL -1.25 is -5
// quarter levels) and can be tested for equality; others, such as the range, are rounded when
// encoded and need a tolerance.
rt::Cat048 full_report() {
  rt::Cat048 r;
  r.tod_s = 28800.5;
  r.range_m = 55000;
  r.azimuth_deg = 123.4;
  // Octal, the way Mode 3/A codes are written: 04004 is 2052 in decimal.
  r.mode3a = 04004;
  r.has_fl = true;
  r.fl = -1.25;
  r.address = 0x3c6dd4;
  r.callsign = "DLH4AB";
  r.has_bds50 = true;
  r.bds50_speed_mps = 230;
  r.bds50_track_deg = 271;
  r.bds50_roll_deg = -12;
  r.track_number = 1234;
  r.has_velocity = true;
  r.speed_mps = 231;
  r.heading_deg = 270.5;
  return r;
}

TEST(AsterixDecoder, ItemsOfAHandMadeRecordAndServiceMessages) {
  const std::string datagram =
      rt::block(34, {rt::encode_cat034(1, 28800.0, 0)}) +
      rt::block(48, {rt::encode(full_report()), rt::encode(full_report())}) +
      rt::block(34, {rt::encode_cat034(2, 28801.0, 90)});
  bool whole = false;
  const DatagramContent c = decode(datagram, &whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(c.blocks, 3);
  ASSERT_EQ(c.reports.size(), 2u);
  // The second of two equal records: it comes out right only if the first was consumed to exactly
  // its last byte.
  const AsterixReport& r = c.reports[1];
  EXPECT_DOUBLE_EQ(r.tod_s, 28800.5);
  // Half a step again: 55000 m is 7602.59 steps of 7.234 m, and the nearest whole step, 7603,
  // gives about 55002.95 m, inside the 3.62 m allowed.
  EXPECT_NEAR(r.range_m, 55000, 1852.0 / 512);
  EXPECT_NEAR(r.azimuth_deg, 123.4, 360.0 / 131072);
  EXPECT_EQ(r.mode3a, 04004);
  EXPECT_TRUE(r.has_flight_level);
  EXPECT_DOUBLE_EQ(r.flight_level, -1.25);  // two's complement
  EXPECT_EQ(r.address, 0x3c6dd4);
  EXPECT_EQ(r.callsign, "DLH4AB");
  EXPECT_TRUE(r.has_bds50);
  EXPECT_NEAR(r.bds50_roll_deg, -12, 45.0 / 512);
  EXPECT_EQ(r.track_number, 1234);
  EXPECT_NEAR(r.track_speed_mps, 231, 1852.0 / 32768);
  EXPECT_NEAR(r.track_heading_deg, 270.5, 360.0 / 131072);
  EXPECT_EQ(r.report_type, 5);
  ASSERT_EQ(c.service.size(), 2u);
  EXPECT_EQ(c.service[0].type, velmora_replay::cat034_north_marker);
  EXPECT_DOUBLE_EQ(c.service[0].tod_s, 28800.0);
  EXPECT_EQ(c.service[1].type, velmora_replay::cat034_sector_crossing);
  // Exact, because 90 degrees is 64 steps of 360/256 degrees.
  EXPECT_DOUBLE_EQ(c.service[1].sector_deg, 90.0);
  EXPECT_EQ(c.service[1].sac, 20);
}

// Datagrams that lie: each is decoded without reading past its end, and says what it kept.
TEST(AsterixDecoder, MalformedDatagramsAreCountedAndNeverReadPastTheirEnd) {
  const std::string rec = rt::encode(full_report());
  const std::string good = rt::block(48, {rec});
  // Overwrites the block's length, the two bytes after the category, high byte first. It counts
  // the three header bytes too. The string is taken by value, so the caller's block stays as it
  // was.
  auto with_length = [](std::string b, std::size_t len) {
    b[1] = static_cast<char>(len >> 8);
    b[2] = static_cast<char>(len & 0xff);
    return b;
  };
  // A block whose record is cut short, its length telling the truth about the cut block.
  std::string cut = good.substr(0, good.size() - 2);
  // Without the new length this would be one more block that runs past its datagram; with it, the
  // decoder gets as far as the record and has to notice the cut there.
  cut = with_length(cut, cut.size());
  // The rows pin what survives: empty input is whole, a block of another category is skipped and
  // counted without making the datagram less than whole, and a broken record costs neither the
  // reports before it nor a good block after it. Literals with zero bytes give their length, since
  // a plain C string would end at the first zero.
  const struct {
    const char* name;
    std::string bytes;
    bool whole;
    std::size_t reports;
    long malformed, other;
  } cases[] = {
      {"empty", "", true, 0, 0, 0},
      {"two bytes, no block header", std::string("\x30\x00", 2), false, 0, 1, 0},
      {"length below the header", with_length(good, 2), false, 0, 1, 0},
      {"length past the datagram", with_length(good, good.size() + 1), false, 0, 1, 0},
      {"datagram cut inside the block", good.substr(0, good.size() - 1), false, 0, 1, 0},
      {"record cut, block length true", cut, false, 0, 1, 0},
      {"cut block, then a good one", cut + good, false, 1, 1, 0},
      {"second record cut", with_length(good + rec.substr(0, 5), good.size() + 5), false, 1, 1, 0},
      {"FSPEC past the end", std::string("\x30\x00\x05\xff\xff", 5), false, 0, 1, 0},
      {"FSPEC of five octets", std::string("\x30\x00\x09\x01\x01\x01\x01\x01\x00\x00", 9), false, 0,
       1, 0},
      {"wrong category, skipped whole", rt::block(62, {rec}) + good, true, 1, 0, 1},
      {"category 0", rt::block(0, {rec}), true, 0, 0, 1},
      {"MB data repetition past the end", std::string("\x30\x00\x07\x01\x20\x05\x00", 7), false, 0,
       1, 0},
      {"SP length of zero", std::string("\x30\x00\x09\x01\x01\x01\x04\x00", 8), false, 0, 1, 0},
      {"CAT034 item beyond its 14", std::string("\x22\x00\x06\x01\x01\x40", 6), false, 0, 1, 0},
      {"CAT034 spare subfield of I034/050", std::string("\x22\x00\x06\x04\x40\x00", 6), false, 0, 1,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of exactly the datagram's bytes on the heap, so that the sanitizers see any read
    // past it.
    std::vector<std::uint8_t> heap(c.bytes.begin(), c.bytes.end());
    // A fresh result for each row, so counts cannot carry over. The decode helper is not used here
    // because a std::string keeps a terminating zero after its data, and a read one byte too far
    // would land on it unnoticed.
    DatagramContent out;
    const bool whole = decode_datagram(heap.data(), heap.size(), &out);
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(out.reports.size(), c.reports);
    EXPECT_EQ(out.malformed, c.malformed);
    EXPECT_EQ(out.other_category_blocks, c.other);
  }
}

}  // namespace
