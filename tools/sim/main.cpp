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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> names = velmora_sim::builtin_names();
  std::vector<Job> jobs;  // scenario documents in command-line order
  std::vector<std::string> files;
  std::string out, print, profile;
  bool list = false, quiet = false, no_view = false;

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
                             jobs.push_back({velmora_sim::builtin_document(n), "builtin:" + n});
                           }
                         },
                         "run every built-in scenario")
                      ->trigger_on_parse();
  auto* builtin_opt = app.add_option_function<std::string>(
                             "--builtin",
                             [&](const std::string& n) {
                               jobs.push_back({velmora_sim::builtin_document(n), "builtin:" + n});
                             },
                             "run a built-in scenario (repeatable)")
                          ->type_name("NAME")
                          ->check(CLI::IsMember(names))
                          ->trigger_on_parse();
  auto* scenario_opt = app.add_option_function<std::string>(
                              "--scenario",
                              [&](const std::string& f) {
                                jobs.push_back({"", f});
                                files.push_back(f);
                              },
                              "run a scenario file (repeatable)")
                           ->type_name("FILE")
                           ->trigger_on_parse();
  auto* out_opt = app.add_option("--out", out, "the folder the runs write into")->type_name("DIR");
  auto* profile_opt =
      app.add_option("--profile", profile,
                     "the tracking profile of every run, in place of a scenario's own: default, "
                     "radar (velmora_profile_for_radar with the scenario's noise) or a JSON file "
                     "like a scenario's \"profile\" object")
          ->type_name("default|radar|FILE");
  app.add_flag("--quiet", quiet, "print nothing but errors");
  app.add_flag("--no-view", no_view,
               "write no view.html (the interactive page, written by velmora_view.py with "
               "Debian's python3 and python3-plotly)");
  auto* list_opt = app.add_flag("--list", list, "list the built-in scenarios");
  auto* print_opt = app.add_option("--print", print, "print a built-in scenario's document")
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
  if (jobs.empty() && !list && print.empty()) {
    std::fprintf(stderr,
                 "velmora-sim: nothing to do: give --all, --builtin, --scenario, --list "
                 "or --print\n%s",
                 app.help().c_str());
    return 2;
  }

  if (list) {
    for (const auto& n : names) std::printf("%s\n", n.c_str());
    return 0;
  }
  if (!print.empty()) {
    std::printf("%s\n", velmora_sim::builtin_document(print).c_str());
    return 0;
  }

  std::size_t next_file = 0;
  for (Job& job : jobs) {
    if (!job.document.empty()) continue;
    if (!read_file(files[next_file++], &job.document)) {
      std::fprintf(stderr, "velmora-sim: cannot read %s\n", job.origin.c_str());
      return 1;
    }
  }
  nlohmann::json profile_document;
  if (!profile.empty() && profile != "default" && profile != "radar") {
    std::string text;
    if (!read_file(profile, &text)) {
      std::fprintf(stderr, "velmora-sim: cannot read %s\n", profile.c_str());
      return 1;
    }
    try {
      profile_document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      std::fprintf(stderr, "velmora-sim: %s: not valid JSON: %s\n", profile.c_str(), e.what());
      return 1;
    }
  }

  // Check every scenario and its profile before running any, so one bad file stops the set
  // before it writes.
  std::vector<velmora_sim::Scenario> scenarios;
  for (const Job& job : jobs) {
    try {
      scenarios.push_back(velmora_sim::parse_scenario(job.document, job.origin));
      if (!profile.empty()) choose_profile(scenarios.back(), job.origin, profile, profile_document);
    } catch (const velmora_sim::ScenarioError& e) {
      std::fprintf(stderr, "velmora-sim: %s\n", e.what());
      return 1;
    }
  }

  const bool tty = isatty(fileno(stderr)) && !quiet;
  for (const auto& s : scenarios) {
    try {
      auto progress = [&](double f) {
        if (tty) std::fprintf(stderr, "\r  %-10s %3.0f%%", s.name.c_str(), f * 100.0);
      };
      const auto summary = velmora_sim::run_scenario(s, out, progress);
      if (tty) std::fprintf(stderr, "\r%*s\r", 40, "");
      if (!quiet) {
        std::printf("%-10s %5d search cycles %5d dwells %8lld reports %9.3f ms/cycle -> %s\n",
                    s.name.c_str(), summary.search_cycles, summary.dwells, summary.reports,
                    summary.search_cycle_ms, summary.folder.c_str());
        std::fflush(stdout);
      }
      if (!no_view && !velmora_view::write_page(summary.folder, "velmora-sim")) return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "\nvelmora-sim: %s: %s\n", s.name.c_str(), e.what());
      return 1;
    }
  }
  return 0;
}
