// Checks of the host programs' numeric command-line options: a value must be a plain number
// (no NaN, no infinity, nothing after it) within the bounds of what it measures, and a refusal
// names the unit, so that "--azimuth-sigma 1000" is refused as 1000 degrees rather than run
// into a profile that tracks nothing. CLI11 validators, header-only.
#ifndef VELMORA_TOOLS_COMMON_CLI_CHECKS_H
#define VELMORA_TOOLS_COMMON_CLI_CHECKS_H

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/antenna_turn.h"

namespace velmora_tools {

namespace cli_detail {

inline std::string number_text(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// The value of `text` when it is a whole finite number; false otherwise.
inline bool parse_number(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

inline std::string with_unit(double v, const std::string& unit) {
  return number_text(v) + (unit.empty() ? "" : " " + unit);
}

}  // namespace cli_detail

// A physical quantity in [lo, hi], in `unit` (for example "m", "deg", "s").
inline CLI::Validator quantity(double lo, double hi, const std::string& unit) {
  const std::string range = cli_detail::number_text(lo) + " .. " + cli_detail::with_unit(hi, unit);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double v = 0;
        if (!cli_detail::parse_number(text, &v)) return "'" + text + "' is not a number";
        if (v < lo || v > hi) {
          return cli_detail::with_unit(v, unit) + " is outside " + range;
        }
        return std::string();
      },
      "[" + range + "]");
}

// An antenna turn period [s] (antenna_turn.h), or 0 where zero_means says what 0 asks for.
inline CLI::Validator antenna_turn(const std::string& zero_means) {
  const std::string range = cli_detail::number_text(shortest_antenna_turn_s) + " .. " +
                            cli_detail::with_unit(longest_antenna_turn_s, "s");
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double v = 0;
        if (!cli_detail::parse_number(text, &v)) return "'" + text + "' is not a number";
        if (v == 0 && !zero_means.empty()) return std::string();
        if (!is_antenna_turn(v)) {
          return cli_detail::with_unit(v, "s") + " is no antenna turn: give " + range +
                 (zero_means.empty() ? "" : ", or 0 (" + zero_means + ")");
        }
        return std::string();
      },
      "[" + range + (zero_means.empty() ? "" : " or 0") + "]");
}

// A whole number in [lo, hi] (a count, a port, a seed), `what` naming what it counts.
inline CLI::Validator whole_number(double lo, double hi, const std::string& what) {
  const std::string range = cli_detail::number_text(lo) + " .. " + cli_detail::number_text(hi);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double v = 0;
        if (!cli_detail::parse_number(text, &v) || v != std::floor(v)) {
          return "'" + text + "' is not a whole number";
        }
        if (v < lo || v > hi) {
          return cli_detail::number_text(v) + " " + what + " is outside " + range;
        }
        return std::string();
      },
      "[" + range + (what.empty() ? "" : " " + what) + "]");
}

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_CLI_CHECKS_H
