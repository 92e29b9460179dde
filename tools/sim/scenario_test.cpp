#include "sim/scenario.h"

#include <gtest/gtest.h>

#include "sim/builtin_scenarios.h"

namespace velmora_sim {
namespace {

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
  EXPECT_FLOAT_EQ(s.params.revisit_period[0], static_cast<float>(s.radar.revisit_period));
  EXPECT_EQ(s.params.confirm_plot_count, 4);
  EXPECT_LT(s.params.init_speed_min, s.params.init_speed_max);
  EXPECT_LT(s.params.q_model1, s.params.q_model2_fast);
  EXPECT_LT(s.params.q_model2_fast, s.params.q_model3_fast);
  EXPECT_EQ(s.params.init_zone_count, 0);
}

TEST(Scenario, EveryBuiltInParses) {
  for (const std::string& name : builtin_names()) {
    SCOPED_TRACE(name);
    const Scenario s = parse_scenario(builtin_document(name), name);
    EXPECT_EQ(s.name, name);
    EXPECT_FALSE(s.targets.empty());
  }
  EXPECT_EQ(parse_scenario(builtin_document("mass"), "mass").targets.size(), 100u);
  EXPECT_TRUE(builtin_document("no-such").empty());
}

TEST(Scenario, ParamsZonesAndActionsReachTheRecord) {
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
  EXPECT_FLOAT_EQ(s.params.beam_zone_azimuth_min[0], -10.0f);
  ASSERT_EQ(s.actions.size(), 2u);
  EXPECT_EQ(s.actions[0].type, ActionType::tracking_start) << "actions run in time order";
  EXPECT_EQ(s.actions[1].type, ActionType::set_params);
}

// Each bad document must be refused with a message that names the field and the problem.
TEST(Scenario, BadDocumentsAreRefusedWithTheProblemNamed) {
  struct Case {
    const char* document;
    const char* message;
  };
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
      {R"({"name": "a", "duration": 10, "targets": [{"id": 1, "position": [1000, 0, 0],
          "speed": "fast"}]})",
       "bad.json.targets[0].speed: must be a number"},
      {R"({"name": "../x", "duration": 10, "targets": []})", "bad.json.name: must be letters"},
      {R"({"name": "a", "duration": 10, "radar": {"clock_start_ms": 2147480000},
          "targets": [{"id": 1, "position": [1000, 0, 0], "speed": 100}]})",
       "overflows the 32-bit millisecond clock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    try {
      parse_scenario(c.document, "bad.json");
      ADD_FAILURE() << "accepted";
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Scenario, MoreThanThirtyZonesAreRefused) {
  nlohmann::json doc = nlohmann::json::parse(minimal);
  nlohmann::json zone = {
      {"range_min", 1}, {"range_max", 2}, {"azimuth_min", 0}, {"azimuth_max", 1}};
  doc["params"]["init_zones"] = nlohmann::json::array();
  for (int i = 0; i < 31; ++i) doc["params"]["init_zones"].push_back(zone);
  EXPECT_THROW(parse_scenario(doc.dump(), "z.json"), ScenarioError);
  doc["params"]["init_zones"].erase(0);
  EXPECT_EQ(parse_scenario(doc.dump(), "z.json").params.init_zone_count, 30);
}

}  // namespace
}  // namespace velmora_sim
