/*
 * Feeds JSON scenario documents to parse_scenario and checks either the record that comes out or
 * the error that is thrown. Ordinary tests read fields of the returned Scenario, while the refusal
 * tests walk tables of bad input and look for a piece of text in the ScenarioError. The profile
 * tests build their documents on `minimal` through with_profile and compare whole profiles byte by
 * byte with ones the library computes. State is shared in one place: the last test installs a
 * process-wide profile and must put the defaults back when it ends.
 */
#include "sim/scenario.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/builtin_scenarios.h"
#include "sim/profile_json.h"

namespace velmora_sim {
namespace {

// Leaves out the "radar", "params", "profile" and "actions" members so that parsing it shows their
// defaults. Other tests add members to a copy of it, so a member added here would change what they
// start from as well.
const char* const minimal = R"({
  "name": "one", "duration": 60,
  "targets": [{"id": 3, "position": [10000, 0, 1000], "speed": 200, "course": 180}]
})";

TEST(Scenario, DefaultsAreThoseOfARealRadar) {
  const Scenario s = parse_scenario(minimal, "one.json");
  EXPECT_EQ(s.name, "one");
  ASSERT_EQ(s.targets.size(), 1u);
  EXPECT_EQ(s.targets[0].id, 3);
  EXPECT_DOUBLE_EQ(s.targets[0].end_time, 60) << "a target lives to the end by default";
  // The radar section holds the period as a double and the parameter record as a float, hence the
  // cast. With no "params" given, the record follows the radar's own antenna turn.
  EXPECT_FLOAT_EQ(s.params.revisit_period[0], static_cast<float>(s.radar.revisit_period));
  EXPECT_EQ(s.params.confirm_plot_count, 4);
  EXPECT_LT(s.params.init_speed_min, s.params.init_speed_max);
  // Only the order of the three noise intensities is checked, not their values, so they can be
  // retuned as long as each model stays noisier than the one before it.
  EXPECT_LT(s.params.q_model1, s.params.q_model2_fast);
  EXPECT_LT(s.params.q_model2_fast, s.params.q_model3_fast);
  EXPECT_EQ(s.params.init_zone_count, 0);
}

TEST(Scenario, EveryBuiltInParses) {
  for (const std::string& name : builtin_names()) {
    SCOPED_TRACE(name);
    const Scenario s = parse_scenario(builtin_document(name), name);
    // The name inside a built-in document must equal the name it is looked up by.
    EXPECT_EQ(s.name, name);
    EXPECT_FALSE(s.targets.empty());
  }
  EXPECT_EQ(parse_scenario(builtin_document("mass"), "mass").targets.size(), 100u);
  // An unknown name gives back an empty document and does not throw.
  EXPECT_TRUE(builtin_document("no-such").empty());
}

TEST(Scenario, ParamsZonesAndActionsReachTheRecord) {
  // The actions are listed out of order on purpose: set_params at 50 s stands before
  // tracking_start at 20 s. After parsing, index 0 must be the one at 20 s.
  const Scenario s = parse_scenario(R"({
    "name": "z", "duration": 100,
    "params": {"confirm_plot_count": 5, "revisit_period": [1, 2, 3],
               "beam_zones": [{"range_min": 1000, "range_max": 5000,
                               "azimuth_min": -10, "azimuth_max": 10}]},
    "targets": [{"id": 1, "position": [0, 5000, 0], "speed": 100}],
    "actions": [{"time": 50, "type": "set_params", "params": {"work_mode": 1}},
                {"time": 20, "type": "tracking_start", "target": 1}]
  })",
                                    "z.json");
  EXPECT_EQ(s.params.confirm_plot_count, 5);
  EXPECT_FLOAT_EQ(s.params.revisit_period[2], 3.0f);
  EXPECT_EQ(s.params.beam_zone_count, 1);
  // The azimuth arrives as the same number that was written, -10, so the zone fields of the record
  // take the document's unit with no conversion.
  EXPECT_FLOAT_EQ(s.params.beam_zone_azimuth_min[0], -10.0f);
  // A fatal assertion, because the next lines index the list and would read past its end if an
  // action were missing.
  ASSERT_EQ(s.actions.size(), 2u);
  EXPECT_EQ(s.actions[0].type, ActionType::tracking_start) << "actions run in time order";
  EXPECT_EQ(s.actions[1].type, ActionType::set_params);
}

// Each bad document must be refused with a message that names the field and the problem.
TEST(Scenario, BadDocumentsAreRefusedWithTheProblemNamed) {
  // `message` is a fragment that must occur somewhere in the error, not the whole text, so a case
  // can leave out details such as the JSON parser's own explanation.
  struct Case {
    const char* document;
    const char* message;
  };
  // Some documents hold two faults, and the expected text then fixes which check comes first. With
  // duration -5 and an empty target list the duration must be reported, and the name "../x" is
  // likewise reported before its empty list. In the last case the clock starts at 2147480000 ms,
  // 3647 ms below the signed 32-bit maximum of 2147483647, so a 10 s run cannot fit.
  const Case cases[] = {
      {"{", "bad.json: not valid JSON"},
      {R"({"name": "a", "duration": 10, "targets": [], "colour": 1})",
       "bad.json: unknown field \"colour\""},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "position": [1000, 0, 0],
          "speed": 100, "legs": [{"duration": 5, "trun_g": 2}]}]})",
       "bad.json.targets[0].legs[0]: unknown field \"trun_g\""},
      {R"({"name": "a", "duration": 10})", "bad.json: missing field \"targets\""},
      {R"({"name": "a", "duration": 10, "targets": []})", "bad.json.targets: no target"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "speed": 100}]})",
       "bad.json.targets[0]: missing field \"position\""},
      {R"({"name": "a", "duration": -5, "targets": []})", "bad.json.duration: negative time -5"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "start_time": -1,
          "position": [1000, 0, 0], "speed": 100}]})",
       "bad.json.targets[0].start_time: negative time -1"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "position": [1000, 0, 0],
          "speed": 100}], "actions": [{"time": -2, "type": "tracking_start", "target": 1}]})",
       "bad.json.actions[0].time: negative time -2"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "position": [1000, 0, 0],
          "speed": 100}], "actions": [{"time": 2, "type": "tracking_start", "target": 9}]})",
       "bad.json.actions[0].target: no target with id 9"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "position": [1000, 0, 0],
          "speed": 100}, {"id": 1, "position": [2000, 0, 0], "speed": 100}]})",
       "bad.json.targets[1].id: id 1 is used twice"},
      {R"({"name": "a", "duration": 10, "params": {"confirm_plot_count": 2},
          "targets": [{"id": 1, "position": [1000, 0, 0], "speed": 100}]})",
       "bad.json.params.confirm_plot_count: must lie in 3 .. 10"},
      // A coasting step or a turn that is no antenna turn, before accepted down to 1e-30 s.
      {R"({"name": "a", "duration": 10, "params": {"revisit_period": 1e-30},
          "targets": [{"id": 1, "position": [1000, 0, 0], "speed": 100}]})",
       "bad.json.params.revisit_period: must hold antenna turns of 0.16 .. 60 s"},
      {R"({"name": "a", "duration": 10, "params": {"revisit_period": [2, 2, 61]},
          "targets": [{"id": 1, "position": [1000, 0, 0], "speed": 100}]})",
       "bad.json.params.revisit_period: must hold antenna turns of 0.16 .. 60 s"},
      {R"({"name": "a", "duration": 10, "radar": {"revisit_period": 0.1},
          "targets": [{"id": 1, "position": [1000, 0, 0], "speed": 100}]})",
       "bad.json.radar.revisit_period: must be an antenna turn of 0.16 .. 60 s"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "position": [1000, 0, 0],
          "speed": "fast"}]})",
       "bad.json.targets[0].speed: must be a number"},
      {R"({"name": "../x", "duration": 10, "targets": []})", "bad.json.name: must be letters"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "position": [1000, 0, 0],
          "trajectory": [[0, 1000, 0, 0, 1, 0, 0], [5, 1005, 0, 0, 1, 0, 0]]}]})",
       "bad.json.targets[0]: give trajectory or position, not both"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1,
          "trajectory": [[0, 1000, 0, 0, 1, 0, 0], [0, 1005, 0, 0, 1, 0, 0]]}]})",
       "bad.json.targets[0].trajectory[1]: times must increase"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1,
          "trajectory": [[0, 1000, 0, 0, 1, 0], [5, 1005, 0, 0, 1, 0, 0]]}]})",
       "bad.json.targets[0].trajectory[0]: must be [t, x, y, z, vx, vy, vz]"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1,
          "trajectory": [[0, 1000, 0, 0, 1, 0, 0]]}]})",
       "bad.json.targets[0].trajectory: must be a list of at least two samples"},
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "start_time": 1,
          "trajectory": [[2, 1000, 0, 0, 1, 0, 0], [5, 1005, 0, 0, 1, 0, 0]]}]})",
       "bad.json.targets[0]: start_time and end_time must lie within the trajectory's samples"},
      {R"({"name": "a", "duration": 10, "radar": {"clock_start_ms": 2147480000},
          "targets": [{"id": 1, "position": [1000, 0, 0], "speed": 100}]})",
       "overflows the 32-bit millisecond clock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    try {
      parse_scenario(c.document, "bad.json");
      // Reached only when parsing did not throw. It records a failure without leaving the loop, so
      // the remaining cases still run. An exception of a type other than ScenarioError is not
      // caught here and ends the test as failed.
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Scenario, ASampledTrajectoryLivesOverItsSamplesWithinTheScenario) {
  // The first target has samples at 4, 8 and 40 s in a 30 s scenario, so its life becomes 4 .. 30
  // s. The second gives 5 and 6 s itself, inside its samples' span of 4 .. 8 s, and these must be
  // kept as given.
  const Scenario s = parse_scenario(R"({"name": "t", "duration": 30, "targets": [
    {"id": 2, "pd": 0.8, "trajectory": [[4, 1000, 0, 500, 10, 0, 0], [8, 1040, 0, 500, 10, 0, 0],
                                        [40, 1360, 0, 500, 10, 0, 0]]},
    {"id": 3, "start_time": 5, "end_time": 6,
     "trajectory": [[4, 1000, 0, 500, 10, 0, 0], [8, 1040, 0, 500, 10, 0, 0]]}]})",
                                    "t.json");
  ASSERT_EQ(s.targets.size(), 2u);
  // The sample at 40 s stays although the target ends at 30 s: the path between 8 and 30 s is
  // interpolated towards it.
  ASSERT_EQ(s.targets[0].trajectory.size(), 3u);
  EXPECT_DOUBLE_EQ(s.targets[0].trajectory[1].x, 1040);
  EXPECT_DOUBLE_EQ(s.targets[0].start_time, 4) << "from its first sample";
  EXPECT_DOUBLE_EQ(s.targets[0].end_time, 30) << "to its last, cut at the scenario's end";
  EXPECT_DOUBLE_EQ(s.targets[0].pd, 0.8);
  EXPECT_DOUBLE_EQ(s.targets[1].start_time, 5);
  EXPECT_DOUBLE_EQ(s.targets[1].end_time, 6);
}

TEST(Scenario, MoreThanThirtyZonesAreRefused) {
  nlohmann::json doc = nlohmann::json::parse(minimal);
  // A braced list of pairs that each begin with a string becomes a JSON object, not an array of
  // arrays.
  nlohmann::json zone = {
      {"range_min", 1}, {"range_max", 2}, {"azimuth_min", 0}, {"azimuth_max", 1}};
  doc["params"]["init_zones"] = nlohmann::json::array();
  // 31 zones are one too many. Erasing one below leaves 30, which must be accepted, so the limit
  // is tested from both sides with otherwise equal documents.
  for (int i = 0; i < 31; ++i) doc["params"]["init_zones"].push_back(zone);
  EXPECT_THROW(parse_scenario(doc.dump(), "z.json"), ScenarioError);
  doc["params"]["init_zones"].erase(0);
  EXPECT_EQ(parse_scenario(doc.dump(), "z.json").params.init_zone_count, 30);
}

// Comparing bytes covers a field added to VelmoraProfile without a change here. It is stricter
// than comparing values: 0.0 and -0.0 count as different, and so would differing padding bytes.
bool same_profile(const VelmoraProfile& a, const VelmoraProfile& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A scenario with the given "radar" and "profile" members.
Scenario with_profile(const std::string& radar, const std::string& profile) {
  // An empty argument leaves its member out of the document, which is not the same as giving an
  // empty object. The texts must be valid JSON themselves: a parse error here is the JSON
  // library's exception, not a ScenarioError.
  nlohmann::json doc = nlohmann::json::parse(minimal);
  if (!radar.empty()) doc["radar"] = nlohmann::json::parse(radar);
  if (!profile.empty()) doc["profile"] = nlohmann::json::parse(profile);
  return parse_scenario(doc.dump(), "p.json");
}

TEST(ScenarioProfile, TheProfileObjectReplacesFieldsOfItsBase) {
  // The expected profiles come from the library itself, so the test holds no copy of its numbers.
  // The arguments after the record are the range, azimuth and radial velocity noise, and a
  // negative last one stands for a radar without Doppler.
  VelmoraProfile defaults, radar, no_doppler;
  velmora_profile_defaults(&defaults);
  velmora_profile_for_radar(&radar, 25, 0.004, 1.5);
  velmora_profile_for_radar(&no_doppler, 25, 0.004, -1);

  const Scenario plain = parse_scenario(minimal, "one.json");
  EXPECT_TRUE(same_profile(plain.profile, defaults));
  EXPECT_EQ(plain.profile_source, "default");

  // These must stay the same three numbers as in the velmora_profile_for_radar call above, or the
  // byte comparison fails.
  const std::string noise =
      R"({"range_noise": 25, "azimuth_noise": 0.004, "radial_velocity_noise": 1.5})";
  const Scenario r = with_profile(noise, R"({"base": "radar"})");
  EXPECT_TRUE(same_profile(r.profile, radar)) << "the radar base takes the scenario's noise";
  EXPECT_EQ(r.profile_source, "scenario");
  const Scenario blind = with_profile(
      R"({"range_noise": 25, "azimuth_noise": 0.004, "doppler": false})", R"({"base": "radar"})");
  EXPECT_TRUE(same_profile(blind.profile, no_doppler)) << "no Doppler: a negative sigma";

  const Scenario changed =
      with_profile(noise, R"({"base": "radar", "search_miss_limit": 7, "motion_test": true,
                 "elevation_limit_deg": 0, "clock_period_ms": 86400000})");
  // Starting from the radar profile and changing just the named fields also proves that the others
  // keep their base values. The JSON true is stored as 1, and 86400000 ms is 24 * 3600 * 1000, one
  // day.
  VelmoraProfile expected = radar;
  expected.search_miss_limit = 7;
  expected.motion_test = 1;
  expected.elevation_limit_deg = 0;
  expected.clock_period_ms = 86400000;
  EXPECT_TRUE(same_profile(changed.profile, expected));
  VelmoraProfile on_defaults = defaults;
  on_defaults.beam_gate_limit = 4.5;
  EXPECT_TRUE(same_profile(with_profile("", R"({"beam_gate_limit": 4.5})").profile, on_defaults))
      << "without a base the fields replace the defaults";
}

TEST(ScenarioProfile, WrittenRecordReadsBackAsTheSameProfile) {
  VelmoraProfile radar{};
  velmora_profile_for_radar(&radar, 30, 0.002, -1);
  // The ordered JSON type keeps fields in the order they were written. The checks on the first and
  // last key depend on that, since the plain type sorts its keys.
  const nlohmann::ordered_json j = profile_to_json(radar);
  EXPECT_EQ(j.begin().key(), "size");
  EXPECT_EQ(j["azimuth_sigma_rad"], 0.002);
  // The negative radial velocity sigma passed above shows up in the record as a cleared flag.
  EXPECT_EQ(j["radial_velocity_measured"], 0);
  // Goes through text, as a written file would, so it also shows that the printed numbers read
  // back to the same bits.
  const VelmoraProfile back = parse_profile(nlohmann::json::parse(j.dump()), "run.json", {});
  EXPECT_TRUE(same_profile(back, radar));
  // Every field is written: the record has as many as its numbers reach.
  EXPECT_EQ(profile_field_name(static_cast<int>(j.size())), std::prev(j.end()).key());
  // Field numbers run from 1 to the number of fields. Both 0 and the number after the last give an
  // empty name, which keeps 0 free to mean that no field is invalid.
  EXPECT_EQ(profile_field_name(static_cast<int>(j.size()) + 1), "");
  EXPECT_EQ(profile_field_name(0), "");
}

TEST(ScenarioProfile, BadProfilesAreRefusedWithTheFieldNamed) {
  struct Case {
    const char* radar;
    const char* profile;
    const char* message;
  };
  // The table mixes refusals by the parser, such as a wrong type or range, with refusals by the
  // library, whose field number is turned into a name. 4294967296 is 2^32, which would become 0 if
  // cut to 32 bits, so the range must be checked before narrowing. An azimuth noise of 0 gets past
  // the radar section and is reported only where the radar profile is built from it.
  const Case cases[] = {
      {"", R"({"serach_gate_limit": 9})", "p.json.profile: unknown field \"serach_gate_limit\""},
      {"", R"([1, 2])", "p.json.profile: must be an object"},
      {"", R"({"search_gate_limit": "wide"})",
       "p.json.profile.search_gate_limit: must be a number"},
      {"", R"({"search_miss_limit": 2.5})", "p.json.profile.search_miss_limit: must be an integer"},
      {"", R"({"search_miss_limit": 4294967296})",
       "p.json.profile.search_miss_limit: out of the field's integer range"},
      {"", R"({"size": -1})", "p.json.profile.size: out of the field's integer range"},
      // Values of the right type that the library refuses: its field number, by name.
      {"", R"({"search_gate_limit": 0})", "p.json.profile.search_gate_limit: invalid value 0"},
      {"", R"({"motion_test": 2})", "p.json.profile.motion_test: invalid value 2"},
      {"", R"({"initiation_turn_limit_deg": 181})",
       "p.json.profile.initiation_turn_limit_deg: invalid value 181"},
      {"", R"({"beam_miss_limit": 0})", "p.json.profile.beam_miss_limit: invalid value 0"},
      {"", R"({"size": 64})", "p.json.profile.size: invalid value 64"},
      {"", R"({"base": "airport"})", "p.json.profile.base: unknown base \"airport\""},
      {"", R"({"base": 1})", "p.json.profile.base: must be"},
      {R"({"azimuth_noise": 0})", R"({"base": "radar"})",
       "p.json.profile.base: the radar profile of this radar's noise is invalid: "
       "azimuth_sigma_rad 0"},
      {R"({"doppler": 1})", "", "p.json.radar.doppler: must be true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    try {
      with_profile(c.radar, c.profile);
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ScenarioProfile, CheckingAProfileLeavesTheProcessProfileAlone) {
  VelmoraProfile mine, other, now;
  velmora_profile_defaults(&mine);
  mine.search_miss_limit = 9;
  // Installed before the checks so that one of them leaving another profile in force would show
  // when it is read back. Fatal, because the comparison means nothing if this profile was refused.
  ASSERT_EQ(velmora_set_profile(&mine), 0);
  velmora_profile_for_radar(&other, 10, 0.01, 1);
  // The result is 0 for a valid profile and otherwise the number of the offending field, which
  // profile_field_name turns into its name.
  EXPECT_EQ(invalid_profile_field(other), 0);
  other.beam_gate_limit = -1;
  EXPECT_EQ(profile_field_name(invalid_profile_field(other)), "beam_gate_limit");
  // Called only for its side effects: parsing with a radar base builds and checks a profile, and
  // the result is dropped.
  with_profile("", R"({"base": "radar"})");
  velmora_get_profile(&now);
  EXPECT_TRUE(same_profile(now, mine));
  // The profile belongs to the whole process, so the defaults go back for whatever runs next. The
  // checks above are non-fatal, so a failed comparison still reaches this point.
  velmora_profile_defaults(&mine);
  velmora_set_profile(&mine);
}

}  // namespace
}  // namespace velmora_sim
