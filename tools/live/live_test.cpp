// The live tracker in process: its CAT062 through Debian's tshark item by item, the geodetic
// position, and a feed that misbehaves (out of order, late, flooded, restarted, jumping clocks,
// strays, garbage, midnight).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/gate_messages.h"
#include "live/cat062.h"
#include "live/live_tracker.h"
#include "replay/test_recording.h"

namespace {

namespace rt = velmora_replay_test;
using velmora_live::LiveOptions;
using velmora_live::LiveTracker;
using velmora_live::SystemTrack;

constexpr double turn = 4.0;

// Airliners 20 to 80 km out, one report each a turn.
std::vector<rt::Cat048> airliners(int turns, double start_tod) {
  return rt::scans({{0x400001, 20000, 5000, -150, 120, 300},
                    {0x400002, -30000, 40000, 200, 50, 350},
                    {0x400003, 60000, -50000, 0, 230, 280},
                    {0x400004, -45000, -45000, 160, 160, 120}},
                   turns, turn, start_tod, 30.0);
}

std::string block_of(const rt::Cat048& r) { return rt::block(48, {rt::encode(r)}); }

struct Session {
  std::vector<std::string> datagrams;
  std::vector<SystemTrack> records;
  std::vector<std::vector<SystemTrack>> cycles;
  velmora_live::LiveCounters counters;
};

LiveOptions options() {
  LiveOptions o;
  o.turn_period_s = turn;
  o.source.site = {41.297, 2.078, 30.0};
  o.source.sac = 7;
  o.source.sic = 9;
  return o;
}

Session run(const std::vector<std::string>& feed, LiveOptions o = options()) {
  velmora_tools::install_message_counter();  // the library's per-pair message, not printed
  Session r;
  {
    LiveTracker live(
        o, [&](const std::string& d) { r.datagrams.push_back(d); },
        [&](const std::vector<SystemTrack>& lib, const std::vector<SystemTrack>&, double) {
          r.cycles.push_back(lib);
        },
        [&](const std::vector<SystemTrack>& recs) {
          r.records.insert(r.records.end(), recs.begin(), recs.end());
        });
    for (const std::string& d : feed) {
      live.datagram(reinterpret_cast<const std::uint8_t*>(d.data()), d.size());
    }
    live.finish();
    r.counters = live.counters();
  }
  return r;
}

std::vector<std::string> feed_of(const std::vector<rt::Cat048>& reports) {
  std::vector<std::string> feed;
  for (const rt::Cat048& r : reports) feed.push_back(block_of(r));
  return feed;
}

// A point on the tangent plane against the closed forms of the ellipsoid.
TEST(Cat062, TangentPlaneToWgs84) {
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double deg = 180.0 / 3.14159265358979323846;
  double lat, lon, h;
  // At the equator and the prime meridian: north along the meridian's curvature, east along
  // the equator's, up straight up.
  const velmora_live::Site origin{0, 0, 0};
  velmora_live::tangent_to_wgs84(origin, 0, 0, 10000, &lat, &lon, &h);
  EXPECT_NEAR(lat, 0, 1e-12);
  EXPECT_NEAR(lon, 0, 1e-12);
  EXPECT_NEAR(h, 10000, 1e-6);
  velmora_live::tangent_to_wgs84(origin, 1000, 0, 0, &lat, &lon, &h);
  EXPECT_NEAR(lon, std::atan(1000 / a) * deg, 1e-9);
  EXPECT_NEAR(h, std::hypot(a, 1000) - a, 1e-6);
  velmora_live::tangent_to_wgs84(origin, 0, 100, 0, &lat, &lon, &h);
  const double meridian_radius = a * (1 - e2);  // at the equator
  EXPECT_NEAR(lat, 100 / meridian_radius * deg, 1e-9);
  // At the pole every east is a longitude of 90 degrees.
  velmora_live::tangent_to_wgs84({90, 0, 0}, 500, 0, 0, &lat, &lon, &h);
  EXPECT_NEAR(lon, 90, 1e-9);
  // Barcelona: 10 km north, 5 km east, 3 km up lands where the geodetic round trip says.
  velmora_live::tangent_to_wgs84({41.297, 2.078, 30}, 5000, 10000, 3000, &lat, &lon, &h);
  EXPECT_NEAR(lat, 41.297 + 10000 / 111100.0, 0.005);
  EXPECT_NEAR(lon, 2.078 + 5000 / (111320.0 * std::cos(41.297 / deg)), 0.005);
  EXPECT_NEAR(h, 3030 + (10000.0 * 10000 + 5000.0 * 5000) / (2 * 6371000.0), 1.0);
}

const nlohmann::json* item(const nlohmann::json& m, const char* name) {
  auto it = m.find(std::string("asterix.062_") + name);
  return it == m.end() ? nullptr : &*it;
}
double num(const nlohmann::json& j, const char* key) {
  return std::stod(j.at(key).get<std::string>());
}
long long integer(const nlohmann::json& j, const char* key) {
  return std::stoll(j.at(key).get<std::string>(), nullptr, 0);
}

// Every record of a session, decoded by tshark: each item equals what the tracker meant to send
// within the item's least significant bit.
TEST(Cat062, EveryItemThroughTshark) {
  if (std::system("tshark -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
  // Aircraft 3 goes unseen for turns 15 and 16 (it coasts) and is gone after turn 30 (the
  // library deletes it); the rest end with the feed.
  std::vector<rt::Cat048> reports;
  for (const rt::Cat048& r : airliners(40, 30000.0)) {
    const int k = static_cast<int>((r.tod_s - 30000.0) / turn);
    if (r.address == 0x400003 && (k == 15 || k == 16 || k > 30)) continue;
    reports.push_back(r);
  }
  reports.back().callsign = "";  // a record without I062/245
  const Session r = run(feed_of(reports));
  ASSERT_FALSE(r.records.empty());

  const std::string dir = testing::TempDir() + "/cat062_tshark";
  std::filesystem::create_directories(dir);
  std::vector<std::vector<std::string>> datagrams;
  for (const std::string& d : r.datagrams) datagrams.push_back({d});
  rt::write_pcap(dir + "/out.pcap", datagrams);
  const std::string json_file = dir + "/out.json";
  const std::string cmd = "tshark -n -r " + dir +
                          "/out.pcap -T json --no-duplicate-keys -J asterix > " + json_file +
                          " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(json_file);
  const nlohmann::json packets = nlohmann::json::parse(in);
  std::vector<nlohmann::json> messages;
  for (const auto& p : packets) {
    const auto& ast = p.at("_source").at("layers").at("asterix");
    for (const auto& block : ast.is_array() ? ast : nlohmann::json::array({ast})) {
      EXPECT_EQ(block.at("asterix.category"), "62");
      const auto& m = block.at("asterix.message");
      for (const auto& msg : m.is_array() ? m : nlohmann::json::array({m})) messages.push_back(msg);
    }
  }
  ASSERT_EQ(messages.size(), r.records.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const nlohmann::json& m = messages[i];
    const SystemTrack& t = r.records[i];
    SCOPED_TRACE("record " + std::to_string(i) + ", track " + std::to_string(t.track_number));
    EXPECT_EQ(integer(*item(m, "010"), "asterix.062_010_SAC"), 7);
    EXPECT_EQ(integer(*item(m, "010"), "asterix.062_010_SIC"), 9);
    EXPECT_EQ(integer(*item(m, "015"), "asterix.062_015_VALUE"), 1);
    EXPECT_NEAR(num(*item(m, "070"), "asterix.062_070_VALUE"), std::fmod(t.tod_s, 86400.0),
                velmora_live::cat062_time_lsb_s / 2 + 1e-9);
    EXPECT_EQ(integer(*item(m, "040"), "asterix.062_040_VALUE"), t.track_number);
    double lat, lon, h;
    velmora_live::tangent_to_wgs84(options().source.site, t.east_m, t.north_m, t.height_m, &lat,
                                   &lon, &h);
    const double wgs = velmora_live::cat062_wgs84_lsb_deg / 2 + 1e-9;
    EXPECT_NEAR(num(*item(m, "105"), "asterix.062_105_LAT"), lat, wgs);
    EXPECT_NEAR(num(*item(m, "105"), "asterix.062_105_LON"), lon, wgs);
    const double pos = velmora_live::cat062_position_lsb_m / 2 + 1e-6;
    EXPECT_NEAR(num(*item(m, "100"), "asterix.062_100_X"), t.east_m, pos);  // X east
    EXPECT_NEAR(num(*item(m, "100"), "asterix.062_100_Y"), t.north_m, pos);
    const double vel = velmora_live::cat062_velocity_lsb_mps / 2 + 1e-6;
    EXPECT_NEAR(num(*item(m, "185"), "asterix.062_185_VX"), t.v_east, vel);
    EXPECT_NEAR(num(*item(m, "185"), "asterix.062_185_VY"), t.v_north, vel);
    const nlohmann::json& status = *item(m, "080");
    EXPECT_EQ(integer(status, "asterix.062_080_MON"), 1);
    EXPECT_EQ(integer(status, "asterix.062_080_CNF"), t.tentative ? 1 : 0);
    EXPECT_EQ(integer(status, "asterix.062_080_TSB"), t.first ? 1 : 0);
    EXPECT_EQ(integer(status, "asterix.062_080_TSE"), t.ended ? 1 : 0);
    EXPECT_EQ(integer(status, "asterix.062_080_CST"), t.coasting ? 1 : 0);
    ASSERT_EQ(item(m, "060") != nullptr, t.mode3a >= 0);
    if (t.mode3a >= 0) {
      EXPECT_EQ(integer(*item(m, "060"), "asterix.062_060_MODE3A"), t.mode3a);
    }
    ASSERT_EQ(item(m, "245") != nullptr, !t.callsign.empty());
    if (!t.callsign.empty()) {
      std::string c = item(m, "245")->at("asterix.062_245_CHR").get<std::string>();
      while (!c.empty() && c.back() == ' ') c.pop_back();
      EXPECT_EQ(c, t.callsign);
    }
    ASSERT_EQ(item(m, "380") != nullptr, t.address >= 0);
    if (t.address >= 0) {
      EXPECT_EQ(integer(item(m, "380")->at("asterix.062_380_ADR"), "asterix.062_380_ADR_VALUE"),
                t.address);
    }
    ASSERT_EQ(item(m, "136") != nullptr, t.has_flight_level);
    if (t.has_flight_level) {
      EXPECT_NEAR(num(*item(m, "136"), "asterix.062_136_VALUE"), t.flight_level,
                  velmora_live::cat062_flight_level_lsb / 2);
    }
    if (t.first) seen.insert("first");
    if (t.coasting) seen.insert("coasting");
    if (t.ended && t.tod_s < 30000 + 38 * turn) seen.insert("deleted");
    if (t.ended) seen.insert("ended");
    if (t.callsign.empty()) seen.insert("no callsign");
    if (::testing::Test::HasFailure()) return;
  }
  // The session shows every status a display must tell apart.
  EXPECT_EQ(seen, (std::set<std::string>{"first", "coasting", "deleted", "ended", "no callsign"}));
  EXPECT_EQ(r.counters.end_records, 4);  // every track ends exactly once
}

// The feed's faults against the clean feed's output.
TEST(LiveFeed, OrderLateFloodRestartJumpStraysGarbageMidnight) {
  const std::vector<rt::Cat048> clean = airliners(30, 30000.0);
  const Session base = run(feed_of(clean));
  ASSERT_GT(base.counters.track_records, 80);
  ASSERT_EQ(base.counters.sent, static_cast<long long>(clean.size()));

  {  // Reports shuffled within half a second of feed time: the same output.
    std::vector<rt::Cat048> shuffled = clean;
    std::mt19937 random(7);
    for (std::size_t i = 0; i + 1 < shuffled.size(); ++i) {
      if (random() % 2 && std::fabs(shuffled[i + 1].tod_s - shuffled[i].tod_s) < 0.5) {
        std::swap(shuffled[i], shuffled[i + 1]);
      }
    }
    ASSERT_NE(feed_of(shuffled), feed_of(clean));
    const Session r = run(feed_of(shuffled));
    EXPECT_EQ(r.datagrams, base.datagrams);
    EXPECT_EQ(r.counters.late_dropped, 0);
  }
  {  // A report two seconds late is past the window: dropped and counted, nothing else moves.
    std::vector<std::string> feed = feed_of(clean);
    rt::Cat048 late = clean[40];
    feed.insert(feed.begin() + 60, block_of(late));
    const Session r = run(feed);
    EXPECT_EQ(r.counters.late_dropped, 1);
    EXPECT_EQ(r.datagrams, base.datagrams);
  }
  {  // A flood: 3000 more reports in the third turn (the batches' turns start at the first
     // report); a turn holds max_waiting_reports, the rest of it is dropped and counted.
    double t0 = 1e300;
    for (const rt::Cat048& c : clean) t0 = std::min(t0, c.tod_s);
    const double from = t0 + 2 * turn, to = t0 + 3 * turn;
    long long in_turn = 0;
    for (const rt::Cat048& c : clean) in_turn += c.tod_s >= from && c.tod_s < to;
    std::vector<rt::Cat048> flood = clean;
    for (int k = 0; k < 3000; ++k) {
      rt::Cat048 c = clean[0];
      c.tod_s = from + 0.01 + k * (0.9 * turn / 3000.0);
      c.address = 0x500000 + k;
      c.range_m = 5000 + k;
      flood.push_back(c);
    }
    std::stable_sort(flood.begin(), flood.end(),
                     [](const rt::Cat048& a, const rt::Cat048& b) { return a.tod_s < b.tod_s; });
    const Session r = run(feed_of(flood));
    EXPECT_EQ(r.counters.flood_dropped, 3000 + in_turn - VelmoraLimits::max_waiting_reports);
    EXPECT_EQ(r.counters.sent + r.counters.flood_dropped, static_cast<long long>(flood.size()));
  }
  {  // The sender restarts: the same feed again. Every track ends, and the second pass tracks
     // as the first did from a fresh processor.
    std::vector<std::string> feed = feed_of(clean);
    const std::vector<std::string> again = feed_of(clean);
    feed.insert(feed.end(), again.begin(), again.end());
    const Session r = run(feed);
    EXPECT_EQ(r.counters.timeline_restarts, 1);
    ASSERT_EQ(r.datagrams.size(), 2 * base.datagrams.size());
    EXPECT_TRUE(std::equal(base.datagrams.begin(), base.datagrams.end(), r.datagrams.begin()));
    EXPECT_TRUE(std::equal(base.datagrams.begin(), base.datagrams.end(),
                           r.datagrams.begin() + static_cast<long>(base.datagrams.size())));
  }
  {  // The radar's clock jumps two hours on: the same, on the new timeline.
    std::vector<rt::Cat048> jumped = clean;
    for (rt::Cat048 r : clean) {
      r.tod_s += 7200;
      jumped.push_back(r);
    }
    const Session r = run(feed_of(jumped));
    EXPECT_EQ(r.counters.timeline_restarts, 1);
    EXPECT_EQ(r.counters.end_records, 2 * base.counters.end_records);
    EXPECT_EQ(r.counters.track_records, 2 * base.counters.track_records);
  }
  {  // Strays: three reports an hour off, between good ones, and garbage datagrams.
    std::vector<std::string> feed = feed_of(clean);
    for (int k = 0; k < 3; ++k) {
      rt::Cat048 stray = clean[50];
      stray.tod_s += 3600;
      feed.insert(feed.begin() + 50 + 10 * k, block_of(stray));
    }
    feed.insert(feed.begin() + 20, std::string("\x30\x00\x40garbage", 10));
    feed.insert(feed.begin() + 30, std::string("\x3e\x00\x04\x00", 4));
    const Session r = run(feed);
    EXPECT_EQ(r.counters.strays, 3);
    EXPECT_EQ(r.counters.timeline_restarts, 0);
    EXPECT_EQ(r.counters.malformed_datagrams, 1);
    EXPECT_EQ(r.counters.other_category_blocks, 1);
    EXPECT_EQ(r.datagrams, base.datagrams);
  }
  {  // Across midnight: no restart, one track per aircraft from start to end.
    const Session r = run(feed_of(airliners(30, 86400.0 - 60.0)));
    EXPECT_EQ(r.counters.timeline_restarts, 0);
    EXPECT_EQ(r.counters.end_records, 4);
    std::set<int> ids;
    for (const SystemTrack& t : r.records) ids.insert(t.track_number);
    EXPECT_EQ(ids.size(), 4u);
  }
}

// Without a turn period the tracker takes it from the radar's north markers.
TEST(LiveFeed, TurnPeriodFromNorthMarkers) {
  LiveOptions o = options();
  o.turn_period_s = 0;
  std::vector<std::string> feed;
  feed.push_back(rt::block(34, {rt::encode_cat034(1, 29996.0, 0)}));
  feed.push_back(rt::block(34, {rt::encode_cat034(1, 30000.0, 0)}));
  for (const std::string& d : feed_of(airliners(20, 30000.0))) feed.push_back(d);
  velmora_tools::install_message_counter();
  LiveTracker live(o, [](const std::string&) {});
  for (const std::string& d : feed) {
    live.datagram(reinterpret_cast<const std::uint8_t*>(d.data()), d.size());
  }
  EXPECT_DOUBLE_EQ(live.turn_period(), 4.0);
  live.finish();
  EXPECT_EQ(live.counters().north_markers, 2);
  EXPECT_GT(live.counters().track_records, 0);
}

}  // namespace
