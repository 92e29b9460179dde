// The simulator as a user runs it: a bad scenario file stops it with a message and leaves no
// output behind; a good one leaves the complete folder, with reports that match the geometry.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/profile_json.h"
#include "sim/radar_model.h"
#include "velmora_profile.h"

namespace {

namespace fs = std::filesystem;

// Starts the built velmora-sim binary as a child process and judges it by exit status, printed
// text and the files it leaves. The fixture gives each test its own temporary folder; a test
// writes scenario or profile JSON there, passes the paths to run(), and then checks the output
// folder. Small readers turn run.json and the CSV files back into values, which are compared with
// library profiles or with geometry worked out by hand. CSV cells are addressed by column number,
// so a change in the simulator's column order has to be followed here.
struct Result {
  int status;
  std::string output;
};

// The shell joins stderr to stdout, so a test can look for error text and usage in one string.
// Because args passes through that shell unquoted, a path with a space would split into two
// arguments.
Result run(const std::string& args) {
  const std::string command = std::string(VELMORA_SIM_BINARY) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  // Reads until the child closes its end, before pclose waits for it; a child with more output
  // than the pipe holds would otherwise block and never exit.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  // A child killed by a signal has no exit code. It becomes -1, which matches none of the statuses
  // 0, 1 and 2 the tests expect.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class SimCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique suffix over the X characters in place, so the pattern must be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/velmora-sim-test-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a later run() reads it.
    std::ofstream(p) << text;
    return p.string();
  }
  // Only names the folder and does not create it, so a test can tell whether the simulator did.
  fs::path out() const { return dir_ / "out"; }

  fs::path dir_;
};

TEST_F(SimCli, BadScenarioFilesStopWithTheProblemNamedAndLeaveNoOutput) {
  struct Case {
    const char* document;
    const char* message;
  };
  // Each document has one mistake, and the expected message gives its path inside the document: an
  // unknown field, a missing one, an action pointing at target 4 when only 1 exists, and a
  // negative time.
  const Case cases[] = {
      {R"({"name": "bad", "duration": 30, "targets": [{"id": 1, "position": [9000, 0, 500],
          "speed": 100, "colour": "red"}]})",
       "targets[0]: unknown field \"colour\""},
      {R"({"name": "bad", "duration": 30})", "missing field \"targets\""},
      {R"({"name": "bad", "duration": 30, "targets": [{"id": 1, "position": [9000, 0, 500],
          "speed": 100}], "actions": [{"time": 5, "type": "track_delete", "target": 4}]})",
       "actions[0].target: no target with id 4"},
      {R"({"name": "bad", "duration": 30, "targets": [{"id": 1, "position": [9000, 0, 500],
          "speed": 100, "end_time": -3}]})",
       "targets[0].end_time: negative time -3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string file = write("bad.json", c.document);
    const Result r = run("--scenario " + file + " --out " + out().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(file), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out() / "bad"));
    // The output root itself may or may not exist after a refusal, but it must hold nothing.
    // is_empty also counts hidden entries, so a leftover temporary folder fails here.
    if (fs::exists(out())) {
      EXPECT_TRUE(fs::is_empty(out())) << "no partial folder either";
    }
  }
  // One bad file among good ones stops the set before anything runs.
  const std::string good = write("good.json", R"({"name": "good", "duration": 5,
      "targets": [{"id": 1, "position": [9000, 0, 500], "speed": 100}]})");
  // The good file comes first on purpose: if scenarios were run as they were parsed, its folder
  // would exist by the time b.json is rejected.
  const Result r = run("--scenario " + good + " --scenario " + write("b.json", "{\"name\": 1}") +
                       " --out " + out().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("b.json.name: must be a string"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(out() / "good"));
}

TEST_F(SimCli, AnOutputFolderThatCannotBeWrittenFailsTheRun) {
  // With a regular file as the output root, no crossing folder can be made below it. The command
  // line itself is well formed, so the status is 1 and not 2.
  const std::string blocker = write("not-a-folder", "a file where the output folder should be");
  const Result r = run("--builtin crossing --quiet --out " + blocker);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("crossing"), std::string::npos) << r.output;
}

// The output folder's rules (tools/common/output_folder.h) hold for the simulator's
// DIR/<name>: an earlier run's folder is replaced, DIR/ is DIR, a folder with a user's file in it
// or a file in its place stops the whole set before any scenario runs, and nothing is touched.
TEST_F(SimCli, AnEarlierRunIsReplacedAndNothingElse) {
  const std::string scenario = write("s.json", R"({"name": "s", "duration": 5,
      "targets": [{"id": 1, "position": [9000, 0, 500], "speed": 100}]})");
  // An ASSERT, since the rest of the test needs this first run's folder as the earlier output to
  // replace.
  ASSERT_EQ(run("--scenario " + scenario + " --quiet --out " + out().string()).status, 0);
  EXPECT_EQ(run("--scenario " + scenario + " --quiet --out " + out().string() + "/").status, 0);
  EXPECT_TRUE(fs::exists(out() / "s" / "rows.csv"));
  struct Case {
    const char* name;
    const char* file;  // a user's file, in the folder or in its place
    const char* message;
  };
  // The first case puts a foreign file inside s, which the run would replace. The second leaves s
  // replaceable but blocks crossing, the later scenario, so it shows that the whole set is checked
  // first.
  for (const Case& c : {Case{"notes in the folder", "s/notes.txt", "did not write (notes.txt)"},
                        Case{"a file in the folder's place", "crossing", "is not a folder"}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(out() / c.file) << "mine";
    const Result r =
        run("--scenario " + scenario + " --builtin crossing --quiet --out " + out().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    std::ifstream in(out() / c.file);
    // Reads one whitespace-delimited word, which is enough because the content is the single word
    // "mine".
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "mine");
    // Clears the obstacle so the next case meets only its own, and so the final listing should
    // hold just s.
    fs::remove(out() / c.file);
  }
  // Only the earlier run's files and the marker, no temporary folder beside it.
  std::vector<std::string> names;
  // The iterator also returns hidden names, so a leftover temporary folder would show up beside s,
  // as would a crossing folder from a set that had started.
  for (const auto& e : fs::directory_iterator(out())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"s"});
}

TEST_F(SimCli, BadCommandLinesExitWithUsage) {
  // Every element is built as a std::string because the loop deduces one element type from the
  // braces; a bare literal among them would not compile.
  for (const std::string& args :
       {"--builtin nothing --out " + out().string(), std::string("--all"), std::string(""),
        std::string("--frobnicate"), std::string("--builtin"), "--out " + out().string(),
        "--all --profile --out " + out().string(), std::string("--list --print crossing"),
        "--list --all --out " + out().string()}) {
    SCOPED_TRACE(args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("Usage: velmora-sim"), std::string::npos) << r.output;
  }
  EXPECT_FALSE(fs::exists(out()));
  // These two command lines parse correctly and fail only when a file is opened, so they give 1
  // where the ones above give 2.
  EXPECT_EQ(run("--scenario /no/such/file.json --out " + out().string()).status, 1);
  EXPECT_EQ(run("--builtin crossing --profile /no/such/p.json --out " + out().string()).status, 1);
}

TEST_F(SimCli, HelpListsEveryOptionAndSucceeds) {
  const Result r = run("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--all", "--builtin", "--scenario", "--out", "--profile",
                             "default|radar|FILE", "--quiet", "--list", "--print", "secondary"}) {
    EXPECT_NE(r.output.find(option), std::string::npos) << option << "\n" << r.output;
  }
}

// A missing or malformed file makes parse throw, which gtest reports as a failure of the calling
// test.
nlohmann::json read_json(const fs::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

// The profile a run used, from run.json, and where it came from: the command line replaces a
// scenario's own "profile" whole; a profile file is read like that object.
TEST_F(SimCli, TheCommandLineProfileReplacesTheScenarioOne) {
  const std::string scenario = write("own.json", R"({"name": "own", "duration": 4,
      "radar": {"range_noise": 30, "azimuth_noise": 0.004, "doppler": false},
      "profile": {"search_miss_limit": 7},
      "targets": [{"id": 1, "position": [9000, 0, 500], "speed": 100}]})");
  VelmoraProfile defaults, radar;
  velmora_profile_defaults(&defaults);
  // The noise figures must equal those in the scenario's radar block above, 30 and 0.004, since
  // the simulator derives its radar profile from that block.
  velmora_profile_for_radar(&radar, 30, 0.004, -1);
  // A profile object without a base starts from the library defaults, so the scenario's own
  // profile differs from them in one field only.
  VelmoraProfile own = defaults;
  own.search_miss_limit = 7;
  // The file names radar as its base, so the expected profile is the one derived from this
  // scenario's noise with beam_miss_limit then overridden. The file's search_miss_limit is not 7:
  // nothing of the scenario's own profile carries over.
  VelmoraProfile from_file = radar;
  from_file.beam_miss_limit = 3;
  const std::string file = write("mine.json", R"({"base": "radar", "beam_miss_limit": 3})");
  struct Case {
    std::string option, source;
    VelmoraProfile expected{};
  };
  // The source is recorded as the option was typed, so a profile file appears by its path; with no
  // option it reads "scenario".
  const Case cases[] = {{"", "scenario", own},
                        {"--profile default", "default", defaults},
                        {"--profile radar", "radar", radar},
                        {"--profile " + file, file, from_file}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const Result r =
        run("--scenario " + scenario + " " + c.option + " --quiet --out " + out().string());
    ASSERT_EQ(r.status, 0) << r.output;
    const nlohmann::json j = read_json(out() / "own" / "run.json");
    EXPECT_EQ(j["profile_source"], c.source);
    // Dumping and parsing again gives the expected side the same JSON type and number form as the
    // value read from disk, so key order does not matter.
    EXPECT_EQ(j["profile"], nlohmann::json::parse(velmora_sim::profile_to_json(c.expected).dump()));
  }
  // run.json's record is itself a profile file that gives the same run.
  const std::string recorded =
      write("recorded.json", read_json(out() / "own" / "run.json")["profile"].dump());
  // The recorded profile is that of the loop's last case, the file with beam_miss_limit 3. The
  // rerun writes under another root, so both run.json files exist for the comparison.
  ASSERT_EQ(run("--scenario " + scenario + " --profile " + recorded + " --quiet --out " +
                (out() / "again").string())
                .status,
            0);
  EXPECT_EQ(read_json(out() / "again" / "own" / "run.json")["profile"],
            read_json(out() / "own" / "run.json")["profile"]);
}

TEST_F(SimCli, BadProfilesStopTheSetWithTheFieldNamed) {
  const std::string good = write("good.json", R"({"name": "good", "duration": 4,
      "targets": [{"id": 1, "position": [9000, 0, 500], "speed": 100}]})");
  // Zero range noise is accepted in a scenario, but no radar profile can be derived from it, so
  // this file fails only together with --profile radar.
  const std::string silent = write("silent.json", R"({"name": "silent", "duration": 4,
      "radar": {"range_noise": 0},
      "targets": [{"id": 1, "position": [9000, 0, 500], "speed": 100}]})");
  struct Case {
    std::string args, message;
  };
  const std::string bad_value = write("p1.json", R"({"search_gate_limit": -3})");
  const std::string unknown = write("p2.json", R"({"gate": 3})");
  const std::string not_json = write("p3.json", "{");
  const Case cases[] = {
      {"--profile " + bad_value, bad_value + ".search_gate_limit: invalid value -3"},
      {"--profile " + unknown, unknown + ": unknown field \"gate\""},
      {"--profile " + not_json, not_json + ": not valid JSON"},
      {"--profile radar --scenario " + silent,
       silent + " with --profile radar: the radar profile of this radar's noise is invalid: "
                "range_sigma_m 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The good scenario leads each command, so its missing folder shows that the whole set was
    // checked before the first run.
    const Result r = run("--scenario " + good + " " + c.args + " --out " + out().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out() / "good")) << "nothing runs";
  }
}

// Splits on bare commas with no quoting. Row 0 is the header, an empty cell at the end of a line
// is dropped, and a file that cannot be opened gives no rows.
std::vector<std::vector<std::string>> read_csv(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// A noise-free radar and one target flying straight at it: every report must carry the
// target's exact range, azimuth and folded radial velocity at the time the beam crossed it.
TEST_F(SimCli, ReportsCarryTheTargetGeometryAtTheBeamCrossing) {
  // The start point is 10 km out at azimuth 50 degrees: 10000 cos 50 = 6427.876 and 10000 sin 50 =
  // 7660.444. Course 230 is 50 + 180, so the target flies straight in, and 8 s hold five turns of
  // 1.6 s.
  const std::string file = write("exact.json", R"({
    "name": "exact", "duration": 8, "seed": 3,
    "radar": {"revisit_period": 1.6, "range_noise": 0, "azimuth_noise": 0,
              "elevation_noise": 0, "radial_velocity_noise": 0, "prt_us": [100, 120],
              "clock_start_ms": 5000},
    "targets": [{"id": 7, "position": [6427.876, 7660.444, 1000], "speed": 150,
                 "course": 230, "pd": 1}]
  })");
  const Result r = run("--scenario " + file + " --out " + out().string() + " --quiet");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* f : {"rows.csv", "truth.csv", "plots.csv", "run.json", "scenario.json"}) {
    EXPECT_TRUE(fs::exists(out() / "exact" / f)) << f;
  }
  const auto plots = read_csv(out() / "exact" / "plots.csv");
  ASSERT_EQ(plots[0][5], "range");
  // The size includes the header row, so this bound asks for at least four reports.
  ASSERT_GE(plots.size(), 5u) << "one report a turn, five turns";
  constexpr double pi = 3.14159265358979323846;
  for (std::size_t i = 1; i < plots.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& p = plots[i];
    EXPECT_EQ(p[1], "0");
    EXPECT_EQ(p[3], "7") << "truth id from the passthrough";
    // Report times are in milliseconds on a host clock that starts at 5000, so a time of 5222
    // means 0.222 s into the scenario.
    const double t = (std::stod(p[2]) - 5000) / 1000.0;
    // At 150 m/s towards the radar from 10 km at azimuth 50 degrees, the target is still on
    // the 50-degree line and the beam meets it there once per 1.6 s turn.
    EXPECT_NEAR(std::fmod(t, 1.6), 50.0 / 360 * 1.6, 0.0015);
    // At t = 0.222 the ground distance is 10000 - 33.3 = 9966.7 m, and with 1000 m of height the
    // slant range is about 10016.7 m.
    const double ground = 10000 - 150 * t;
    EXPECT_NEAR(std::stod(p[5]), std::hypot(ground, 1000.0), 0.5);
    EXPECT_NEAR(std::stod(p[6]), 50.0, 1e-3);
    EXPECT_NEAR(std::stod(p[7]), std::atan2(1000.0, ground) * 180 / pi, 1e-3);
    // Only the part of the speed along the line of sight counts: 150 * 9966.7 / 10016.7 is about
    // 149.25 m/s. Approaching is positive.
    const double closing = 150 * ground / std::hypot(ground, 1000.0);
    const int prt = std::stoi(p[10]);
    // Column 12 holds the unfolded velocity and column 8 the measured one, folded by the blind
    // speed of the PRT in that same row, as the radar has two PRTs.
    EXPECT_NEAR(std::stod(p[12]), closing, 1e-2);
    EXPECT_NEAR(std::stod(p[8]),
                velmora_sim::fold_velocity(closing, velmora_sim::blind_speed(prt, 0)), 1e-2);
  }
  const auto rows = read_csv(out() / "exact" / "rows.csv");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0][0], "call");
  EXPECT_FALSE(fs::exists(out() / ".exact.partial-0"));
}

TEST_F(SimCli, ATargetGivenAsSampledTrajectoryIsReportedAsTheSameTargetByLegs) {
  // The straight path of the test above as three hand-made samples, 4 s apart: the cubic
  // between them is that line, so every report is the same (time, range, angles, Doppler).
  const char* const radar = R"("radar": {"revisit_period": 1.6, "range_noise": 0,
      "azimuth_noise": 0, "elevation_noise": 0, "radial_velocity_noise": 0,
      "prt_us": [100, 120], "clock_start_ms": 5000})";
  const std::string by_legs = write("legs.json", std::string(R"({"name": "legs",
    "duration": 8, "seed": 3, )") + radar + R"(,
    "targets": [{"id": 7, "position": [6427.876, 7660.444, 1000], "speed": 150,
                 "course": 230, "pd": 1}]})");
  // Each sample is time, position, velocity. The velocity is 150 m/s along course 230, and the
  // positions follow from it: 6427.876 - 4 * 96.41814 = 6042.20344.
  const std::string sampled = write("sampled.json", std::string(R"({"name": "sampled",
    "duration": 8, "seed": 3, )") + radar + R"(,
    "targets": [{"id": 7, "pd": 1, "trajectory": [
      [0, 6427.876, 7660.444, 1000, -96.41814, -114.90666, 0],
      [4, 6042.20344, 7200.81736, 1000, -96.41814, -114.90666, 0],
      [8, 5656.53088, 6741.19072, 1000, -96.41814, -114.90666, 0]]}]})");
  for (const std::string& file : {by_legs, sampled}) {
    const Result r = run("--scenario " + file + " --out " + out().string() + " --quiet --no-view");
    ASSERT_EQ(r.status, 0) << r.output;
  }
  const auto a = read_csv(out() / "legs" / "plots.csv");
  const auto b = read_csv(out() / "sampled" / "plots.csv");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GE(a.size(), 5u);
  for (std::size_t i = 1; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    // Compared as text, so the times must agree to the last digit; the measured columns below get
    // a small tolerance instead.
    EXPECT_EQ(a[i][2], b[i][2]) << "report time";
    EXPECT_EQ(b[i][3], "7");
    for (int col : {5, 6, 7, 8}) EXPECT_NEAR(std::stod(a[i][col]), std::stod(b[i][col]), 0.011);
  }
  const auto truth = read_csv(out() / "sampled" / "truth.csv");
  ASSERT_GE(truth.size(), 3u);
  // The velocity is constant along the path, so the last truth line can be checked without knowing
  // its time.
  EXPECT_NEAR(std::stod(truth.back()[5]), -96.41814, 1e-3) << "velocity of the samples";
}

}  // namespace
