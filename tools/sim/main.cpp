// velmora-sim: a simulated radar host for libvelmora.
//
//   velmora-sim --all --out DIR             run the built-in scenario set
//   velmora-sim --builtin NAME --out DIR    run one built-in scenario
//   velmora-sim --scenario FILE --out DIR   run a scenario file (format in tools/README.md)
//   velmora-sim ... --profile default|radar|FILE   the tracking profile of every run
//   velmora-sim --list                      list the built-in scenarios
//   velmora-sim --print NAME                print a built-in scenario's document
//   velmora-sim ... --no-view               no view.html
//   velmora-sim --help
//
// Every run writes DIR/<scenario name>/ (see sim/host.h) and then, unless --no-view, its
// view.html (view/view_page.h: a Python page writer run as a child process). Exit status 0 on
// success and for --help, 1 on a bad scenario or profile, a failed run or a page that could not
// be written, 2 on a bad command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "common/output_folder.h"
#include "common/profile_json.h"
#include "sim/builtin_scenarios.h"
#include "sim/host.h"
#include "sim/profile_json.h"
#include "sim/scenario.h"
#include "view/view_page.h"

namespace {

struct Job {
  std::string document;
  std::string origin;
};

bool read_file(const std::string& file, std::string* text) {
  std::ifstream in(file);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// --profile for one scenario. Replaces the scenario's own "profile" object whole: the command
// line is the later, more specific choice, and a mix of two records would be neither.
void choose_profile(velmora_sim::Scenario& s,
                    const std::string& origin,
                    const std::string& choice,
                    const nlohmann::json& file_document) {
  if (choice == "default") {
    s.profile = velmora_sim::library_default_profile();
  } else if (choice == "radar") {
    s.profile = velmora_sim::radar_profile(s.radar, origin + " with --profile radar");
  } else {
    s.profile = velmora_sim::parse_profile(file_document, choice, s.radar);
  }
  s.profile_source = choice;
}

// What the command line asked for.
struct CommandLine {
  std::vector<Job> jobs;  // scenario documents in command-line order
  std::vector<std::string> files;
  std::string out, print, profile;
  bool list = false, quiet = false, no_view = false;
};

// Declares and parses the command line into c; returns the exit status for a bad one (0 for
// --help), or -1 to go on.
int parse_command_line(int argc,
                       char** argv,
                       const std::vector<std::string>& names,
                       CommandLine& c) {
  CLI::App app{
      "velmora-sim: a simulated radar host for libvelmora. Every run writes "
      "DIR/<scenario name>/ (rows.csv, truth.csv, plots.csv, run.json, scenario.json; "
      "tools/README.md).",
      "velmora-sim"};
  app.failure_message(CLI::FailureMessage::help);
  // The scenarios are kept in the order given, so they run and print in that order.
  auto* all_opt = app.add_flag_callback(
                         "--all",
                         [&] {
                           for (const auto& n : names) {
                             c.jobs.push_back({velmora_sim::builtin_document(n), "builtin:" + n});
                           }
                         },
                         "run every built-in scenario")
                      ->trigger_on_parse();
  auto* builtin_opt = app.add_option_function<std::string>(
                             "--builtin",
                             [&](const std::string& n) {
                               c.jobs.push_back({velmora_sim::builtin_document(n), "builtin:" + n});
                             },
                             "run a built-in scenario (repeatable)")
                          ->type_name("NAME")
                          ->check(CLI::IsMember(names))
                          ->trigger_on_parse();
  auto* scenario_opt = app.add_option_function<std::string>(
                              "--scenario",
                              [&](const std::string& f) {
                                c.jobs.push_back({"", f});
                                c.files.push_back(f);
                              },
                              "run a scenario file (repeatable)")
                           ->type_name("FILE")
                           ->trigger_on_parse();
  auto* out_opt =
      app.add_option("--out", c.out, "the folder the runs write into")->type_name("DIR");
  auto* profile_opt =
      app.add_option("--profile", c.profile,
                     "the tracking profile of every run, in place of a scenario's own: default, "
                     "radar (velmora_profile_for_radar with the scenario's noise) or a JSON file "
                     "like a scenario's \"profile\" object")
          ->type_name("default|radar|FILE");
  app.add_flag("--quiet", c.quiet, "print nothing but errors");
  app.add_flag("--no-view", c.no_view,
               "write no view.html (the interactive page, written by velmora_view.py with "
               "Debian's python3 and python3-plotly)");
  auto* list_opt = app.add_flag("--list", c.list, "list the built-in scenarios");
  auto* print_opt = app.add_option("--print", c.print, "print a built-in scenario's document")
                        ->type_name("NAME")
                        ->check(CLI::IsMember(names));
  for (CLI::Option* run_opt : {all_opt, builtin_opt, scenario_opt}) {
    run_opt->needs(out_opt);
    run_opt->excludes(list_opt)->excludes(print_opt);
  }
  profile_opt->needs(out_opt);
  list_opt->excludes(print_opt);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;  // 0 for --help
  }
  if (c.jobs.empty() && !c.list && c.print.empty()) {
    std::fprintf(stderr,
                 "velmora-sim: nothing to do: give --all, --builtin, --scenario, --list "
                 "or --print\n%s",
                 app.help().c_str());
    return 2;
  }
  return -1;
}

// Reads the scenario files and the --profile file; false (after saying why) when one cannot be
// read.
bool read_inputs(CommandLine& c, nlohmann::json* profile_document) {
  std::size_t next_file = 0;
  for (Job& job : c.jobs) {
    if (!job.document.empty()) continue;
    if (!read_file(c.files[next_file++], &job.document)) {
      std::fprintf(stderr, "velmora-sim: cannot read %s\n", job.origin.c_str());
      return false;
    }
  }
  if (!c.profile.empty() && c.profile != "default" && c.profile != "radar") {
    try {
      *profile_document = velmora_tools::read_profile_file(c.profile);
    } catch (const velmora_tools::ProfileError& e) {
      std::fprintf(stderr, "velmora-sim: %s\n", e.what());
      return false;
    }
  }
  return true;
}

// Checks every scenario, its profile and its output folder before running any, so one bad file
// or one folder the simulator may not replace stops the set before it writes; false (after
// saying why) on the first bad one.
bool parse_scenarios(const CommandLine& c,
                     const nlohmann::json& profile_document,
                     std::vector<velmora_sim::Scenario>* scenarios) {
  for (const Job& job : c.jobs) {
    try {
      scenarios->push_back(velmora_sim::parse_scenario(job.document, job.origin));
      if (!c.profile.empty()) {
        choose_profile(scenarios->back(), job.origin, c.profile, profile_document);
      }
      velmora_sim::check_output(scenarios->back(), c.out);
    } catch (const velmora_sim::ScenarioError& e) {
      std::fprintf(stderr, "velmora-sim: %s\n", e.what());
      return false;
    } catch (const velmora_tools::OutputRefused& e) {
      std::fprintf(stderr, "velmora-sim: %s\n", e.what());
      return false;
    }
  }
  return true;
}

// Runs one scenario into its folder and prints its line; false (after saying why) on a failed
// run. Everything a run writes is written here.
bool run_one(const velmora_sim::Scenario& s, const CommandLine& c) {
  const bool tty = isatty(fileno(stderr)) && !c.quiet;
  try {
    auto progress = [&](double f) {
      if (tty) std::fprintf(stderr, "\r  %-10s %3.0f%%", s.name.c_str(), f * 100.0);
    };
    const auto summary = velmora_sim::run_scenario(s, c.out, progress);
    if (tty) std::fprintf(stderr, "\r%*s\r", 40, "");
    if (!c.quiet) {
      std::printf("%-10s %5d search cycles %5d dwells %8lld reports %9.3f ms/cycle -> %s\n",
                  s.name.c_str(), summary.search_cycles, summary.dwells, summary.reports,
                  summary.search_cycle_ms, summary.folder.c_str());
      std::fflush(stdout);
    }
    // Several scenarios' pages share one plotly.js beside their folders.
    if (!c.no_view && !velmora_view::write_page(summary.folder, "velmora-sim", c.jobs.size() > 1)) {
      return false;
    }
  } catch (const std::exception& e) {
    // Interrupted: the run's temporary folder is gone; die of the signal.
    velmora_tools::die_if_interrupted();
    std::fprintf(stderr, "\nvelmora-sim: %s: %s\n", s.name.c_str(), e.what());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> names = velmora_sim::builtin_names();
  CommandLine c;
  const int refused = parse_command_line(argc, argv, names, c);
  if (refused >= 0) return refused;

  if (c.list) {
    for (const auto& n : names) std::printf("%s\n", n.c_str());
    return 0;
  }
  if (!c.print.empty()) {
    std::printf("%s\n", velmora_sim::builtin_document(c.print).c_str());
    return 0;
  }

  velmora_tools::catch_interrupts();
  nlohmann::json profile_document;
  if (!read_inputs(c, &profile_document)) return 1;
  std::vector<velmora_sim::Scenario> scenarios;
  if (!parse_scenarios(c, profile_document, &scenarios)) return 1;
  for (const auto& s : scenarios) {
    if (!run_one(s, c)) return 1;
  }
  velmora_tools::die_if_interrupted();
  return 0;
}
