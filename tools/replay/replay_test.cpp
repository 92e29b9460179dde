// The replay host on small recordings the tests write themselves: decoding through tshark
// (every item the host reads, tshark's printing quirks, raw files and captures alike), the
// errors for files that are not recordings, and whole replays through the library.
#include "replay/replay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "replay/asterix.h"
#include "replay/test_recording.h"
#include "velmora.h"

namespace {

namespace fs = std::filesystem;
using velmora_replay::AsterixReport;
using velmora_replay::decode_recording;
using velmora_replay::DecodeOptions;
using velmora_replay::RecordingError;
using namespace velmora_replay_test;

class Folder {
 public:
  Folder() {
    std::string base = fs::temp_directory_path().string() + "/replay-test-XXXXXX";
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp");
    path_ = base;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

DecodeOptions tshark() {
  DecodeOptions o;
  o.tshark = VELMORA_TSHARK;
  return o;
}

// Records covering every item the host reads, a record with only time, type and position, a
// no-detection report, and the flight levels tshark prints unsigned.
std::vector<Cat048> item_cases() {
  std::vector<Cat048> v;
  Cat048 full;
  full.tod_s = 30000.5;
  full.typ = 7;
  full.range_m = 48.65234375 * 1852.0;
  full.azimuth_deg = 261.84814453125;
  full.mode3a = 04004;
  full.has_fl = true;
  full.fl = 370;
  full.address = 0x4a08eb;
  full.callsign = "ROT415";
  full.has_bds50 = true;
  full.bds50_speed_mps = 408 * 1852.0 / 3600.0;
  full.bds50_track_deg = 260.68359375;
  full.track_number = 1923;
  full.has_velocity = true;
  full.speed_mps = 0.1134033203125 * 1852.0;
  full.heading_deg = 260.694580078125;
  v.push_back(full);
  Cat048 bare;  // time, type and position only
  bare.tod_s = 30000.75;
  bare.range_m = 10 * 1852.0;
  bare.azimuth_deg = 45;
  v.push_back(bare);
  for (double fl : {-1.25, -12.0, 0.0, 1270.0}) {
    Cat048 r = bare;
    r.has_fl = true;
    r.fl = fl;
    r.address = 0x123456;
    v.push_back(r);
  }
  Cat048 none = bare;  // the radar's tracker coasting: no detection
  none.typ = 0;
  v.push_back(none);
  return v;
}

void expect_items(const std::vector<AsterixReport>& got) {
  ASSERT_EQ(got.size(), 7u);
  const AsterixReport& f = got[0];
  EXPECT_EQ(f.category, 48);
  EXPECT_DOUBLE_EQ(f.tod_s, 30000.5);
  EXPECT_EQ(f.report_type, 7);
  EXPECT_TRUE(f.detection);
  EXPECT_TRUE(f.has_position);
  EXPECT_NEAR(f.range_m, 48.65234375 * 1852.0, 1e-6);
  EXPECT_NEAR(f.azimuth_deg, 261.84814453125, 1e-9);
  EXPECT_EQ(f.mode3a, 04004);  // tshark prints 2052
  ASSERT_TRUE(f.has_flight_level);
  EXPECT_DOUBLE_EQ(f.flight_level, 370);
  EXPECT_EQ(f.address, 0x4a08eb);
  EXPECT_EQ(f.callsign, "ROT415");
  EXPECT_EQ(f.track_number, 1923);
  ASSERT_TRUE(f.has_track_velocity);
  EXPECT_NEAR(f.track_speed_mps, 0.1134033203125 * 1852.0, 1e-9);
  EXPECT_NEAR(f.track_heading_deg, 260.694580078125, 1e-9);
  ASSERT_TRUE(f.has_bds50);
  EXPECT_NEAR(f.bds50_speed_mps, 408 * 1852.0 / 3600.0, 1e-9);
  EXPECT_NEAR(f.bds50_track_deg, 260.68359375, 1e-9);
  EXPECT_TRUE(std::isnan(f.bds50_roll_deg));

  const AsterixReport& b = got[1];
  EXPECT_TRUE(b.has_position && b.detection);
  EXPECT_FALSE(b.has_flight_level);
  EXPECT_EQ(b.mode3a, -1);
  EXPECT_EQ(b.address, -1);
  EXPECT_EQ(b.track_number, -1);
  EXPECT_FALSE(b.has_track_velocity);
  EXPECT_FALSE(b.has_bds50);
  EXPECT_TRUE(b.callsign.empty());

  const double fls[] = {-1.25, -12.0, 0.0, 1270.0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(got[2 + i].has_flight_level);
    EXPECT_DOUBLE_EQ(got[2 + i].flight_level, fls[i]) << "case " << i;
  }
  EXPECT_FALSE(got[6].detection);
  EXPECT_EQ(got[6].report_type, 0);
}

TEST(Decode, RawFileAndCaptureGiveEveryItem) {
  Folder dir;
  std::vector<std::string> records;
  for (const Cat048& r : item_cases()) records.push_back(encode(r));
  // Several records in one block, and a block of another category in between.
  const std::vector<std::string> blocks = {
      block(48, {records[0], records[1]}), block(34, {std::string("\x80\x14\x81", 3)}),
      block(48, {records[2], records[3], records[4], records[5]}), block(48, {records[6]})};
  write_raw(dir / "items.ast", blocks);
  write_pcap(dir / "items.pcap", {{blocks[0], blocks[1]}, {blocks[2]}, {blocks[3]}});
  write_pcapng(dir / "items.pcapng", {{blocks[0], blocks[1]}, {blocks[2]}, {blocks[3]}});

  const auto raw = decode_recording(dir / "items.ast", tshark());
  EXPECT_EQ(raw.format, "raw");
  EXPECT_EQ(raw.blocks, 4);
  EXPECT_EQ(raw.other_category_records, 1);
  expect_items(raw.reports);
  EXPECT_EQ(raw.reports[0].block, 1);
  EXPECT_EQ(raw.reports[2].block, 3);

  for (const char* format : {"pcap", "pcapng"}) {
    SCOPED_TRACE(format);
    const auto cap = decode_recording(dir / (std::string("items.") + format), tshark());
    EXPECT_EQ(cap.format, format);
    EXPECT_EQ(cap.blocks, 3);
    expect_items(cap.reports);
    EXPECT_EQ(cap.reports[2].block, 2);
  }

  // Only the chosen port is ASTERIX.
  DecodeOptions other = tshark();
  other.udp_port = 8601;
  try {
    decode_recording(dir / "items.pcap", other);
    ADD_FAILURE() << "no error";
  } catch (const RecordingError& e) {
    EXPECT_NE(std::string(e.what()).find("UDP port 8601"), std::string::npos) << e.what();
  }
}

TEST(Decode, Cat001PlotsAndTheTrackRecordsTsharkCannotRead) {
  Folder dir;
  // The truncated time of day wraps every 512 s: 511.5, then 0.5 is one second later.
  const std::vector<std::string> blocks = {
      block(1, {encode_cat001_plot(511.5, 20000, 90, -2.0, 01234),
                encode_cat001_track(511.5, 20000, 90, 7),
                encode_cat001_plot(511.6, 30000, 91, 100, 01235)}),
      block(1, {encode_cat001_plot(512.5, 20100, 90.5, 250.25, 01234)})};
  write_raw(dir / "cat001.ast", blocks);
  const auto rec = decode_recording(dir / "cat001.ast", tshark());
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(rec.cat001_blocks_cut, 1);  // the plot after the track record is lost with it
  EXPECT_TRUE(rec.truncated_time);
  const AsterixReport& a = rec.reports[0];
  EXPECT_EQ(a.category, 1);
  EXPECT_TRUE(a.detection);
  EXPECT_NEAR(a.range_m, 20000, 1852.0 / 128);
  EXPECT_NEAR(a.azimuth_deg, 90, 0.01);
  EXPECT_DOUBLE_EQ(a.flight_level, -2.0);
  EXPECT_EQ(a.mode3a, 01234);
  EXPECT_EQ(a.address, -1);
  EXPECT_DOUBLE_EQ(rec.reports[1].flight_level, 250.25);
  EXPECT_NEAR(rec.reports[1].tod_s - a.tod_s, 1.0, 1e-9);
}

TEST(Decode, Bds50FieldsAndSigns) {
  // Track angles across north and the sign bit; speed in 2-knot steps.
  Folder dir;
  std::vector<std::string> records;
  const double tracks[] = {0.0, 89.82421875, 180.0, 269.82421875, 359.82421875};
  const double rolls[] = {0.0, 25.13671875, -25.13671875, -89.82421875, 1e9};  // 1e9: not valid
  for (int i = 0; i < 5; ++i) {
    Cat048 r;
    r.tod_s = 100;
    r.range_m = 10000;
    r.has_bds50 = true;
    r.bds50_speed_mps = 250 * 2 * 1852.0 / 3600.0;
    r.bds50_track_deg = tracks[i];
    r.bds50_roll_deg = rolls[i];
    records.push_back(encode(r));
  }
  write_raw(dir / "bds.ast", {block(48, records)});
  const auto rec = decode_recording(dir / "bds.ast", tshark());
  ASSERT_EQ(rec.reports.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(rec.reports[i].has_bds50);
    EXPECT_NEAR(rec.reports[i].bds50_track_deg, tracks[i], 1e-9);
    EXPECT_NEAR(rec.reports[i].bds50_speed_mps, 500 * 1852.0 / 3600.0, 1e-9);
    if (i < 4) {
      EXPECT_NEAR(rec.reports[i].bds50_roll_deg, rolls[i], 1e-9);
    } else {
      EXPECT_TRUE(std::isnan(rec.reports[i].bds50_roll_deg));
    }
  }
  double speed = 0, track = 0, roll = 0;
  EXPECT_FALSE(velmora_replay::decode_bds50(0, &speed, &track, &roll));  // status bits clear
}

// ---- files that are no recording ----

struct BadFile {
  const char* name;
  std::string bytes;
  std::string message;  // expected in the error, after the file name
};

std::string good_block(double tod) {
  Cat048 r;
  r.tod_s = tod;
  r.range_m = 10000;
  r.has_fl = true;
  r.fl = 100;
  return block(48, {encode(r)});
}

std::vector<BadFile> bad_files() {
  const std::string a = good_block(10), b = good_block(11);
  std::string wrong_fspec = good_block(12);
  wrong_fspec[3] = static_cast<char>(0xff);  // FSPEC asks for items the block does not hold
  wrong_fspec[4] = static_cast<char>(0xfe);
  std::string pcap_cut;
  {
    Folder d;
    write_pcap(d / "x.pcap", {{a}, {b}});
    std::ifstream in(d / "x.pcap", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    pcap_cut = s.str().substr(0, s.str().size() - 5);
  }
  return {
      {"empty.ast", "", ": empty recording"},
      {"text.ast", "this is not a radar recording\n", ": block 1 (byte 0): not ASTERIX"},
      {"zeros.ast", std::string(64, '\0'), ": block 1 (byte 0): not ASTERIX"},
      {"cut.ast", a + b + b.substr(0, b.size() - 4),
       ": block 3 (byte " + std::to_string(2 * a.size()) + "): truncated"},
      {"cut-header.ast", a + b.substr(0, 2),
       ": block 2 (byte " + std::to_string(a.size()) + "): truncated"},
      {"malformed.ast", a + wrong_fspec + b, ": block 2: malformed ASTERIX"},
      {"cut.pcap", pcap_cut, ": bad after packet 1: tshark:"},
      {"header-only.pcap", pcap_cut.substr(0, 24), ": empty recording (no packet)"},
  };
}

TEST(Decode, BadFilesNameTheFileAndTheFirstBadBlock) {
  Folder dir;
  for (const BadFile& c : bad_files()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    write_file(path, c.bytes);
    try {
      decode_recording(path, tshark());
      ADD_FAILURE() << "no error";
    } catch (const RecordingError& e) {
      const std::string msg = e.what();
      EXPECT_EQ(msg.rfind(path + c.message, 0), 0u) << msg;
    }
  }
}

// ---- the command line ----

// Runs velmora-replay (in the folder `cwd` when given); returns its exit status.
int run(const std::vector<std::string>& args,
        std::string* out,
        std::string* err,
        const std::string& cwd = "") {
  Folder logs;
  std::string cmd = cwd.empty() ? std::string() : "cd '" + cwd + "' && ";
  cmd += std::string("'") + VELMORA_REPLAY_BINARY + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " >'" + (logs / "out") + "' 2>'" + (logs / "err") + "'";
  const int status = std::system(cmd.c_str());
  auto slurp = [](const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  if (out) *out = slurp(logs / "out");
  if (err) *err = slurp(logs / "err");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLine, HelpAndBadOptions) {
  std::string out;
  EXPECT_EQ(run({"--help"}, &out, nullptr), 0);
  for (const char* opt : {"--out", "--profile", "--range-sigma", "--azimuth-sigma",
                          "--radar-height", "--turn-period", "--udp-port"}) {
    EXPECT_NE(out.find(opt), std::string::npos) << opt;
  }
  Folder dir;
  write_raw(dir / "r.ast", {good_block(1)});
  EXPECT_EQ(run({dir / "r.ast", "--out", dir / "o", "--profile", "fast"}, nullptr, nullptr), 2);
  EXPECT_EQ(run({dir / "r.ast"}, nullptr, nullptr), 2);
  EXPECT_FALSE(fs::exists(dir / "o"));
}

TEST(CommandLine, BadRecordingWritesNothing) {
  Folder dir;
  write_file(dir / "bad.ast", "not asterix at all");
  std::string err;
  EXPECT_EQ(run({dir / "bad.ast", "--out", dir / "o", "--tshark", VELMORA_TSHARK}, nullptr, &err),
            1);
  EXPECT_NE(err.find(dir / "bad.ast" + ": block 1 (byte 0): not ASTERIX"), std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(dir / "o"));
}

// Numeric options that cannot be physical are refused with the unit named, and a value that is
// not a number is called one, for the replay and (when built) the long-run programs; the
// command line stops before anything runs (a bounded sliver of a run follows otherwise).
TEST(CommandLine, ValuesThatCannotBePhysicalAreRefusedWithTheUnit) {
  Folder dir;
  write_raw(dir / "r.ast", {good_block(1)});
  const std::string replay = std::string("'") + VELMORA_REPLAY_BINARY + "' '" + dir / "r.ast" +
                             "' --out '" + dir / "o" + "' --tshark /nonexistent";
  struct Case {
    std::string command;  // the program and its other options
    std::string option, value, message;
  };
  std::vector<Case> cases = {
      {replay, "--azimuth-sigma", "1000", "1000 deg is outside"},
      {replay, "--range-sigma", "1e308", "1e+308 m is outside"},
      {replay, "--airborne-fl", "nan", "'nan' is not a number"},
      {replay, "--radar-height", "inf", "'inf' is not a number"},
      {replay, "--turn-period", "4s", "'4s' is not a number"},
      // A period that is no antenna turn: before, 1e-300 ran no cycle, 1e-6 ran for ever and
      // 0.001 ran 3.6 million cycles that tracked nothing.
      {replay, "--turn-period", "1e-300", "1e-300 s is no antenna turn: give 0.16 .. 60 s, or 0"},
      {replay, "--turn-period", "0.001", "0.001 s is no antenna turn"},
      {replay, "--turn-period", "61", "61 s is no antenna turn"},
      {replay, "--turn-period", "-4", "-4 s is no antenna turn"},
      {replay, "--compare-range", "-5", "-5 m is outside"},
      {replay, "--udp-port", "8600.5", "'8600.5' is not a whole number"},
      {replay, "--airborne-min-plots", "0", "0 plots is outside"},
  };
#ifdef VELMORA_SOAK_BINARY
  const std::string soak = std::string(VELMORA_SOAK_BINARY) + " --days 1e-5";
  cases.push_back({soak, "--turn", "nan", "'nan' is not a number"});
  cases.push_back({soak, "--turn", "1e308", "1e+308 s is no antenna turn: give 0.16 .. 60 s"});
  cases.push_back({soak, "--targets", "many", "'many' is not a whole number"});
#endif
#ifdef VELMORA_DENSE_CLUTTER_BINARY
  const std::string dense = std::string(VELMORA_DENSE_CLUTTER_BINARY) + " --minutes 0.01";
  cases.push_back({dense, "--confirm", "99", "99 plots is outside"});
  cases.push_back({dense, "--stop-cycle-s", "-1", "-1 s is outside"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.value);
    const std::string cmd = "timeout 60 " + c.command + " " + c.option + " '" + c.value + "' >'" +
                            dir / "log" + "' 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream in(dir / "log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << log.str();
    EXPECT_NE(log.str().find(c.option + ": " + c.message), std::string::npos) << log.str();
  }
  EXPECT_FALSE(fs::exists(dir / "o"));
}

// ---- whole replays ----// ---- whole replays ----

nlohmann::json read_json(const std::string& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

std::vector<std::vector<std::string>> csv(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

int column(const std::vector<std::string>& header, const std::string& name) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Five aircraft at different speeds, headings and levels, 40 turns of 4.8 s from a minute
// before midnight.
const std::vector<Aircraft> fleet = {
    {0x400001, 30000, 5000, -150, 120, 350},  {0x400002, -20000, 40000, 200, 20, 120},
    {0x400003, 60000, -30000, 10, -230, 390}, {0x400004, -45000, -45000, 140, 140, 80},
    {0x400005, 8000, 70000, -90, -200, 240},
};
constexpr double fleet_period = 4.8;
constexpr int fleet_turns = 40;
constexpr double fleet_start = 86400.0 - 60.0;

void write_fleet(const std::string& raw, const std::string& pcap) {
  std::vector<std::string> blocks;
  const std::vector<Cat048> reports = scans(fleet, fleet_turns, fleet_period, fleet_start, 30.0);
  for (const Cat048& r : reports) blocks.push_back(block(48, {encode(r)}));
  // The last report before midnight arrives after the first one past it, as sector order may
  // send it.
  for (std::size_t i = 1; i < reports.size(); ++i) {
    if (reports[i].tod_s < reports[i - 1].tod_s) {
      std::swap(blocks[i - 1], blocks[i]);
      break;
    }
  }
  write_raw(raw, blocks);
  std::vector<std::vector<std::string>> grams;
  for (std::size_t i = 0; i < blocks.size(); i += 3) {  // a few blocks per datagram
    std::vector<std::string> g(blocks.begin() + static_cast<long>(i),
                               blocks.begin() + static_cast<long>(std::min(i + 3, blocks.size())));
    grams.push_back(g);
  }
  write_pcap(pcap, grams);
}

TEST(Replay, HostDrivesTheLibraryAsARadarHost) {
  Folder dir;
  write_fleet(dir / "fleet.ast", dir / "fleet.pcap");
  for (const char* profile : {"radar", "default"}) {
    for (const char* file : {"fleet.ast", "fleet.pcap"}) {
      SCOPED_TRACE(std::string(profile) + " " + file);
      const std::string out = dir / (std::string("out-") + profile + "-" + file);
      std::string text, err;
      ASSERT_EQ(run({dir / file, "--out", out, "--profile", profile, "--tshark", VELMORA_TSHARK},
                    &text, &err),
                0)
          << err;
      EXPECT_NE(text.find("airborne aircraft within range tracked"), std::string::npos);
      const auto runj = read_json(out + "/run.json");
      EXPECT_NEAR(runj["turn_period_s"].get<double>(), fleet_period, 0.01);
      EXPECT_EQ(runj["reports_sent"].get<int>(), 5 * fleet_turns);
      // Whole turns of 16 batches, each turn's last asking for the cycle.
      EXPECT_EQ(runj["search_batches"].get<int>() % 16, 0);
      EXPECT_EQ(runj["search_cycles"].get<int>(), runj["search_batches"].get<int>() / 16);
      EXPECT_EQ(runj["profile"]["radial_velocity_measured"].get<int>(),
                std::string(profile) == "radar" ? 0 : 1);
      EXPECT_EQ(runj["profile"]["clock_period_ms"].get<long long>(),
                std::string(profile) == "radar" ? 86400000 : 0);

      // The reports as sent: time of day on the radar's clock (wrapping at midnight) or counted
      // on past it; azimuth as recorded (x north, y east); elevation from the flight level.
      const auto plots = csv(out + "/plots.csv");
      ASSERT_EQ(plots.size(), 5u * fleet_turns + 1);
      const int c_ms = column(plots[0], "time_ms"), c_tod = column(plots[0], "tod_s");
      const int c_el = column(plots[0], "elevation"), c_r = column(plots[0], "range");
      const int c_fl = column(plots[0], "flight_level"), c_id = column(plots[0], "identity");
      long long last_ms = -1, first_ms = -1;
      bool wrapped = false;
      for (std::size_t i = 1; i < plots.size(); ++i) {
        const long long ms = std::stoll(plots[i][c_ms]);
        const double tod = std::stod(plots[i][c_tod]);
        if (std::string(profile) == "radar") {
          EXPECT_EQ(ms, std::llround(tod * 1000.0));
          if (ms < last_ms) wrapped = true;
        } else {
          EXPECT_GE(ms, last_ms);
          EXPECT_EQ(ms % 86400000, std::llround(tod * 1000.0) % 86400000);
        }
        last_ms = ms;
        if (first_ms < 0) first_ms = ms;
        const double el = std::stod(plots[i][c_el]);
        EXPECT_NEAR(el,
                    velmora_replay::elevation_from_flight_level(std::stod(plots[i][c_fl]),
                                                                std::stod(plots[i][c_r]), 30.0),
                    1e-4);
        EXPECT_EQ(plots[i][c_id].substr(0, 4), "4000");
      }
      EXPECT_EQ(wrapped, std::string(profile) == "radar");
      if (std::string(profile) == "default") {
        EXPECT_LT(last_ms - first_ms, fleet_turns * fleet_period * 1000);  // one night, no day
      }

      const auto report = read_json(out + "/report.json");
      EXPECT_EQ(report["identities"].get<int>(), 5);
      EXPECT_EQ(report["radar"]["airborne_aircraft_in_range"].get<int>(), 5);
      EXPECT_EQ(report["radar"]["tracked"].get<int>(), 5);
      EXPECT_DOUBLE_EQ(report["radar"]["track_ids_per_aircraft_mean"].get<double>(), 1.0);
      EXPECT_DOUBLE_EQ(report["radar"]["purity"].get<double>(), 1.0);
      // The encoder gives the radar's tracker the true velocity, in the items' steps.
      EXPECT_LT(report["radar"]["speed_error_p90_mps"].get<double>(), 1.1);
      EXPECT_LT(report["radar"]["course_error_p90_deg"].get<double>(), 0.2);
      EXPECT_TRUE(fs::exists(out + "/rows.csv"));
    }
  }
  // The table and picture script reads these folders, whatever the library made of them.
  if (std::string(VELMORA_REPLAY_PYTHON).empty()) return;
  const std::string cmd = std::string(VELMORA_REPLAY_PYTHON) + " " + VELMORA_REPLAY_REPORT + " '" +
                          (dir / "out-radar-fleet.ast") + "' '" + (dir / "out-default-fleet.ast") +
                          "' > '" + (dir / "table.md") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream table(dir / "table.md");
  std::stringstream text;
  text << table.rdbuf();
  EXPECT_NE(text.str().find("| airborne aircraft within range tracked |"), std::string::npos);
  EXPECT_NE(text.str().find("| 5/5 |"), std::string::npos);  // the radar's tracker
  EXPECT_TRUE(fs::exists(dir / "out-radar-fleet.ast/tracks.png"));
}

TEST(Replay, AFullSixteenthGoesAsSeveralBatchesAndOneCycle) {
  // 200 aircraft in one 20-degree sector: every turn one sixteenth holds 200 reports.
  std::vector<Aircraft> crowd;
  for (int i = 0; i < 200; ++i) {
    const double az = (30.0 + 0.1 * i) * 3.14159265358979 / 180;
    const double r = 20000 + 300.0 * i;
    crowd.push_back({0x500000 + i, r * std::cos(az), r * std::sin(az), 100, 100, 300});
  }
  const int turns = 4;
  Folder dir;
  std::vector<std::string> blocks;
  for (const Cat048& r : scans(crowd, turns, 4.0, 3600, 30.0))
    blocks.push_back(block(48, {encode(r)}));
  write_raw(dir / "crowd.ast", blocks);
  std::string err;
  ASSERT_EQ(run({dir / "crowd.ast", "--out", dir / "o", "--tshark", VELMORA_TSHARK}, nullptr, &err),
            0)
      << err;
  const auto runj = read_json(dir / "o/run.json");
  EXPECT_EQ(runj["reports_sent"].get<int>(), 200 * turns);
  EXPECT_EQ(runj["batches_split_over_150"].get<int>(), turns);
  EXPECT_EQ(runj["search_batches"].get<int>(), 16 * turns + turns);
  EXPECT_EQ(runj["search_cycles"].get<int>(), turns);
}

// The library with the radar profile tracks every aircraft of the fleet with one track each,
// through midnight, and its velocities agree with the aircraft's own. (With the profile's
// defaults a radar without Doppler starts no track: a zero radial velocity fails initiation's
// sign tests.)
TEST(Replay, RadarProfileTracksEveryAircraftThroughMidnight) {
  Folder dir;
  write_fleet(dir / "fleet.ast", dir / "fleet.pcap");
  const std::string out = dir / "out";
  std::string err;
  ASSERT_EQ(run({dir / "fleet.ast", "--out", out, "--tshark", VELMORA_TSHARK}, nullptr, &err), 0)
      << err;
  // The library's debug message per gated pair is counted, not printed.
  EXPECT_EQ(err.find(velmora_gate_message()), std::string::npos);
  EXPECT_GT(read_json(out + "/run.json")["gate_messages"].get<long long>(), 0);
  const auto lib = read_json(out + "/report.json")["library"];
  EXPECT_EQ(lib["tracked"].get<int>(), 5);
  EXPECT_DOUBLE_EQ(lib["track_ids_per_aircraft_mean"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(lib["purity"].get<double>(), 1.0);
  EXPECT_EQ(lib["tracks_without_identity"].get<int>(), 0);
  EXPECT_LT(lib["speed_error_p90_mps"].get<double>(), 2.0);
  EXPECT_LT(lib["course_error_p90_deg"].get<double>(), 3.0);
  // The fastest aircraft flies at 230 m/s: every row of its track is near that, and none comes
  // near the 700 m/s of init_speed_max.
  const auto radar = read_json(out + "/report.json")["radar"];
  EXPECT_NEAR(radar["speed_max_mps"].get<double>(), 230.2, 1.0);
  EXPECT_NEAR(lib["speed_max_mps"].get<double>(), 230.2, 20.0);
  EXPECT_EQ(lib["tracks_above_init_speed_max"].get<int>(), 0);
}

// A profile file is its base, as --profile names it under the same options (the radar's
// accuracy, and the clock that decides how times are sent), with its own fields on top; run.json
// and report.json name it by its file name.
TEST(Replay, AProfileFileIsItsBaseWithItsFields) {
  Folder dir;
  write_fleet(dir / "fleet.ast", dir / "fleet.pcap");
  for (const char* base : {"radar", "default"}) {
    SCOPED_TRACE(base);
    const std::string file = dir / (std::string(base) + "-mine.json");
    write_file(file, std::string("{\"base\": \"") + base + "\", \"search_miss_limit\": 6}");
    const std::string named = dir / (std::string("named-") + base);
    const std::string mine = dir / (std::string("file-") + base);
    std::string err;
    for (const auto& [profile, out] : {std::pair{std::string(base), named}, {file, mine}}) {
      ASSERT_EQ(run({dir / "fleet.ast", "--out", out, "--profile", profile, "--range-sigma", "50",
                     "--azimuth-sigma", "0.1", "--tshark", VELMORA_TSHARK},
                    nullptr, &err),
                0)
          << err;
    }
    nlohmann::json expected = read_json(named + "/run.json")["profile"];
    ASSERT_NE(expected["search_miss_limit"].get<int>(), 6);
    expected["search_miss_limit"] = 6;
    const auto runj = read_json(mine + "/run.json");
    EXPECT_EQ(runj["profile"], expected);
    const std::string file_name = std::string(base) + "-mine.json";
    EXPECT_EQ(runj["profile_name"].get<std::string>(), file_name);
    EXPECT_EQ(read_json(mine + "/report.json")["profile_name"].get<std::string>(), file_name);
    const auto named_plots = csv(named + "/plots.csv"), file_plots = csv(mine + "/plots.csv");
    ASSERT_EQ(file_plots.size(), named_plots.size());
    const int c_ms = column(named_plots[0], "time_ms");
    for (std::size_t i = 1; i < named_plots.size(); ++i) {
      ASSERT_EQ(file_plots[i][c_ms], named_plots[i][c_ms]) << "plot " << i;
    }
  }
}

// A profile file that cannot be used stops the replay before the decode (the tshark given does
// not exist) with the file and the field named, and leaves no output.
TEST(CommandLine, AProfileFileThatCannotBeUsedIsNamedWithItsField) {
  Folder dir;
  write_raw(dir / "r.ast", {good_block(1)});
  struct Case {
    std::string document, message;
  };
  const Case cases[] = {
      {R"({"base": "radar", "no_such_field": 1})", ": unknown field \"no_such_field\""},
      {R"({"search_gate_limit": 0})", ".search_gate_limit: invalid value 0"},
      {R"({"motion_test": 0.5})", ".motion_test: must be an integer"},
      {R"({"base": "doppler"})", ".base: unknown base \"doppler\""},
      {"{", ": not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const std::string file = dir / "p.json";
    write_file(file, c.document);
    std::string err;
    EXPECT_EQ(
        run({dir / "r.ast", "--out", dir / "o", "--profile", file, "--tshark", "/nonexistent"},
            nullptr, &err),
        1);
    EXPECT_NE(err.find("velmora-replay: " + file + c.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "o"));
  }
}

// ---- output folders ----

// Every entry of a folder, recursively, relative to it: what a refused run must leave as it was.
std::vector<std::string> tree(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(e.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The output-path cases. Each case starts from a folder holding the recording (fleet.ast), an
// earlier replay of it in first/ and a file; a refused run is given a tshark that does not exist,
// so its message shows that it stopped before any decoding started, and must leave every file
// where it was.
TEST(OutputFolder, RefusedOrReplacedBeforeAnyDecoding) {
  Folder dir;
  write_fleet(dir / "fleet.ast", dir / "fleet.pcap");
  ASSERT_EQ(run({dir / "fleet.ast", "--out", dir / "first", "--tshark", VELMORA_TSHARK}, nullptr,
                nullptr),
            0);
  const std::vector<std::string> earlier = tree(dir / "first");
  write_file(dir / "file.txt", "a user's file");
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string recording, out, cwd;
    int status;
    std::string message;  // what stderr says (a replaced folder: empty)
  };
  const std::string missing_tshark = dir / "no-tshark";
  const std::vector<Case> cases = {
      {"DIR/ replaces an earlier replay", [] {}, dir / "fleet.ast", "first/", dir / "", 0, ""},
      {"an earlier replay with a user's notes in it",
       [&] { write_file(dir / "first/notes.txt", "mine"); }, dir / "fleet.ast", dir / "first/", "",
       1, dir / "first/ holds files velmora-replay did not write (notes.txt)"},
      {"the working folder", [] {}, dir / "fleet.ast", ".", dir / "first", 1,
       ". is the working folder or holds it"},
      {"a folder that holds the working folder", [] {}, dir / "fleet.ast", "..", dir / "first", 1,
       ".. is the working folder or holds it"},
      {"a folder of foreign files",
       [&] {
         fs::create_directories(dir / "mine");
         write_file(dir / "mine/notes.txt", "keep");
       },
       dir / "fleet.ast", dir / "mine", "", 1,
       dir / "mine is a folder that velmora-replay did not make (it holds notes.txt)"},
      {"the folder that holds the recording", [] {}, dir / "fleet.ast", dir / "", "", 1,
       dir / " holds the input " + dir / "fleet.ast"},
      {"a recording stored inside an earlier replay",
       [&] { fs::copy_file(dir / "fleet.ast", dir / "first/fleet.ast"); }, dir / "first/fleet.ast",
       dir / "first", "", 1, dir / "first holds the input " + dir / "first/fleet.ast"},
      {"a recording deeper inside the destination",
       [&] {
         fs::create_directories(dir / "first/sub");
         fs::copy_file(dir / "fleet.ast", dir / "first/sub/fleet.ast");
       },
       dir / "first/sub/fleet.ast", dir / "first", "", 1,
       "the input " + dir / "first/sub/fleet.ast" + " lies inside " + dir / "first"},
      {"an existing file", [] {}, dir / "fleet.ast", dir / "file.txt", "", 1,
       dir / "file.txt exists and is not a folder"},
      // Root writes anywhere: a folder under a file is one no one can make.
      {"an unwritable destination", [] {}, dir / "fleet.ast", dir / "file.txt/out", "", 1,
       "cannot write " + dir / "file.txt/out: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    const std::vector<std::string> before = tree(dir / "");
    std::string err;
    const std::string tshark = c.status == 0 ? std::string(VELMORA_TSHARK) : missing_tshark;
    EXPECT_EQ(
        run({c.recording, "--out", c.out, "--tshark", tshark, "--quiet"}, nullptr, &err, c.cwd),
        c.status)
        << err;
    if (c.status == 0) {
      EXPECT_EQ(tree(dir / "first"), earlier);
      EXPECT_EQ(tree(dir / ""), before);  // no temporary sibling, no old folder left
    } else {
      EXPECT_EQ(err.find("velmora-replay: " + c.message), 0u) << err;
      EXPECT_EQ(tree(dir / ""), before);
    }
    // Back to the earlier replay alone, for the next case.
    std::error_code ignored;
    fs::remove(dir / "first/notes.txt", ignored);
    fs::remove(dir / "first/fleet.ast", ignored);
    fs::remove_all(dir / "first/sub", ignored);
  }
}

// SIGINT and SIGTERM while tshark decodes: the replay ends by the signal and leaves neither its
// temporary output folder nor the temporary pcap (TMPDIR is a folder of the test's).
TEST(OutputFolder, SignalRemovesEveryTemporaryFile) {
  Folder dir;
  write_fleet(dir / "fleet.ast", dir / "fleet.pcap");
  write_file(dir / "slow-tshark", "#!/bin/sh\nexec sleep 30\n");
  fs::permissions(dir / "slow-tshark", fs::perms::owner_all);
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const std::string tmp = dir / ("tmp-" + std::to_string(signal_number));
    fs::create_directories(tmp);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TMPDIR", tmp.c_str(), 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      const std::string rec = dir / "fleet.ast", out = dir / "o", tshark = dir / "slow-tshark";
      execl(VELMORA_REPLAY_BINARY, VELMORA_REPLAY_BINARY, rec.c_str(), "--out", out.c_str(),
            "--tshark", tshark.c_str(), "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Mid-run: the temporary pcap written and tshark started.
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
      for (const auto& e : fs::recursive_directory_iterator(tmp)) {
        started = started || e.path().filename() == "tshark.err";
      }
      if (!started) usleep(10000);
    }
    EXPECT_TRUE(started);
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_TRUE(fs::is_empty(tmp));
    fs::remove(tmp);
    EXPECT_EQ(tree(dir / ""), (std::vector<std::string>{"fleet.ast", "fleet.pcap", "slow-tshark"}));
  }
}

TEST(Geometry, ElevationFromFlightLevel) {
  // The same triangle built from vectors: radar and target on circles of the 4/3 earth, the
  // target at the angle about the centre that makes their distance the slant range; elevation is
  // the line of sight's angle above the radar's horizontal.
  const double re = 6371000.0 * 4 / 3, pi = 3.14159265358979323846;
  struct Case {
    double fl, range, height;
  };
  for (const Case c : {Case{100, 10000, 0}, Case{350, 180000, 27.3}, Case{-1.25, 3000, 27.3},
                       Case{1, 100000, 30}}) {
    const double a = re + c.height, b = re + c.fl * 30.48;
    const double phi = std::acos((a * a + b * b - c.range * c.range) / (2 * a * b));
    const double dx = b * std::sin(phi), dy = b * std::cos(phi) - a;
    EXPECT_NEAR(velmora_replay::elevation_from_flight_level(c.fl, c.range, c.height),
                std::atan2(dy, dx) * 180 / pi, 1e-7)
        << c.fl << " " << c.range;
  }
  // Far off at the radar's own height a target lies below the horizontal by about r / (2 R').
  EXPECT_NEAR(velmora_replay::elevation_from_flight_level(30 / 30.48, 100000, 30),
              -100000 / (2 * re) * 180 / pi, 1e-3);
}

}  // namespace
