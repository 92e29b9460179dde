// velmora-sim: a simulated radar host for libvelmora.
//
//   velmora-sim --all --out DIR             run the built-in scenario set
//   velmora-sim --builtin NAME --out DIR    run one built-in scenario
//   velmora-sim --scenario FILE --out DIR   run a scenario file (format in tools/README.md)
//   velmora-sim --list                      list the built-in scenarios
//   velmora-sim --print NAME                print a built-in scenario's document
//
// Every run writes DIR/<scenario name>/ (see sim/host.h). Exit status 0 on success, 1 on a bad
// scenario or a failed run, 2 on a bad command line.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/builtin_scenarios.h"
#include "sim/host.h"
#include "sim/scenario.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: velmora-sim (--all | --builtin NAME | --scenario FILE)... --out DIR "
               "[--quiet]\n"
               "       velmora-sim --list | --print NAME\n");
  return 2;
}

struct Job {
  std::string document;
  std::string origin;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Job> jobs;
  std::string out;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    try {
      if (arg == "--list") {
        for (const auto& n : velmora_sim::builtin_names()) std::printf("%s\n", n.c_str());
        return 0;
      } else if (arg == "--print") {
        const std::string doc = velmora_sim::builtin_document(value());
        if (doc.empty()) {
          std::fprintf(stderr, "velmora-sim: no built-in scenario \"%s\"\n", argv[i]);
          return 2;
        }
        std::printf("%s\n", doc.c_str());
        return 0;
      } else if (arg == "--all") {
        for (const auto& n : velmora_sim::builtin_names()) {
          jobs.push_back({velmora_sim::builtin_document(n), "builtin:" + n});
        }
      } else if (arg == "--builtin") {
        const std::string name = value();
        const std::string doc = velmora_sim::builtin_document(name);
        if (doc.empty()) {
          std::fprintf(stderr, "velmora-sim: no built-in scenario \"%s\"\n", name.c_str());
          return 2;
        }
        jobs.push_back({doc, "builtin:" + name});
      } else if (arg == "--scenario") {
        const std::string file = value();
        std::ifstream in(file);
        if (!in) {
          std::fprintf(stderr, "velmora-sim: cannot read %s\n", file.c_str());
          return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        jobs.push_back({text.str(), file});
      } else if (arg == "--out") {
        out = value();
      } else if (arg == "--quiet") {
        quiet = true;
      } else {
        std::fprintf(stderr, "velmora-sim: unknown option %s\n", arg.c_str());
        return usage();
      }
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "velmora-sim: %s\n", e.what());
      return usage();
    }
  }
  if (jobs.empty() || out.empty()) return usage();

  // Check every scenario before running any, so one bad file stops the set before it writes.
  std::vector<velmora_sim::Scenario> scenarios;
  for (const Job& job : jobs) {
    try {
      scenarios.push_back(velmora_sim::parse_scenario(job.document, job.origin));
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
    } catch (const std::exception& e) {
      std::fprintf(stderr, "\nvelmora-sim: %s: %s\n", s.name.c_str(), e.what());
      return 1;
    }
  }
  return 0;
}
