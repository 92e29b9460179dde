// velmora_profile_tables: prints the tracking profile's field tables of README.md and
// interface/velmora_profile.h from the field table (processor/profile_fields.h), and checks or
// rewrites the committed copies.
//
//   velmora_profile_tables --check ROOT   exit 1, naming the file, where a copy differs
//   velmora_profile_tables --write ROOT   rewrite both copies in place
//   velmora_profile_tables                print both tables
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "processor/profile_fields.h"

namespace {

using velmora::FieldRule;
using velmora::profile_fields;
using velmora::ProfileField;
using velmora::Validity;

// Powers of ten from 1e4 up print in short form, so 10000 gives "1e4" while 1000 and 12000 keep
// plain digits. Zero, whose log10 is minus infinity, fails the v >= 1e4 test and prints as "0".
std::string number(double v) {
  // These two limits are matched before the general format, which would round 2^40 to ten digits
  // as 1.099511628e+12.
  if (v == 2147483647.0) return "2^31 - 1";
  if (v == 1099511627776.0) return "2^40";
  const double exponent = std::log10(v);
  if (v >= 1e4 && exponent == std::floor(exponent)) {
    return "1e" + std::to_string(static_cast<int>(exponent));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// The value is used directly as the index into names, so it must lie from 0 to name_count - 1.
std::string enumerated(const FieldRule& rule, int value) {
  return std::to_string(value) + " (" + rule.names[value] + ")";
}

// The wording follows the rule's kind, so a new Validity needs its own case here or its row gets
// the empty string at the end.
std::string valid_values(const ProfileField& field) {
  const FieldRule& r = field.rule;
  const bool bounded = std::isfinite(r.high);
  switch (r.kind) {
    case Validity::record_size:
      return number(field.default_value) + ", or an earlier size";
    case Validity::flag:
      return "0 or 1";
    case Validity::positive:
      return bounded ? "above 0, at most " + number(r.high) : "finite, above 0";
    case Validity::non_negative:
      return bounded ? "0 to " + number(r.high) : "finite, 0 or above";
    case Validity::int_range:
      return number(r.low) + " to " + number(r.high);
    case Validity::enumeration: {
      std::string s;
      for (int k = 0; k < r.name_count; ++k) {
        // The first name is tested before the last, so a single name gets no joiner; three read "0
        // (exact), 1 (all) or 2 (turn_and_sign)".
        s += (k == 0 ? "" : k + 1 == r.name_count ? " or " : ", ") + enumerated(r, k);
      }
      return s;
    }
    case Validity::probability:
      return "0, or above 0 and below 1";
    case Validity::finite:
      return "any finite value";
    case Validity::zero:
      return "0";
    case Validity::model_noise:
      return "0 with set 0; with set 1, 0 to " + number(r.high);
    case Validity::clock_period:
      // The factor 2000 doubles the step and turns seconds into milliseconds: a 100 s step needs a
      // period above 200000 ms. The 25 is literal text and must change if max_prediction_step_s
      // moves in the record.
      return "0, or above 2000 x max(field 25, " + number(velmora::min_clock_step_s) +
             "), at most " + number(r.high);
  }
  return "";
}

std::string default_text(const ProfileField& field) {
  if (field.rule.kind == Validity::enumeration) {
    return enumerated(field.rule, static_cast<int>(field.default_value));
  }
  return number(field.default_value);
}

// The header is plain ASCII.
std::string ascii(std::string s) {
  const char* const pairs[][2] = {{"²", "^2"}, {"³", "^3"}, {"⁵", "^5"}};
  for (const auto& p : pairs) {
    // No replacement contains the text it replaces, so the loop ends; strlen covers the whole
    // multi-byte character. "m²/s³" becomes "m^2/s^3".
    for (std::size_t at; (at = s.find(p[0])) != std::string::npos;) {
      s.replace(at, std::strlen(p[0]), p[1]);
    }
  }
  return s;
}

// Fills lines greedily; a word longer than width stays whole on its own line. Starting with one
// empty line means that even empty text yields a line, so header_table still prints the row.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines(1);
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    if (!lines.back().empty() && lines.back().size() + 1 + w.size() > width) lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + w;
  }
  return lines;
}

// Taking the larger size keeps an over-long text whole but pushes later columns right. Widths
// count bytes, so header_table converts units with ascii first.
std::string pad(std::string s, std::size_t width) {
  s.resize(std::max(width, s.size()), ' ');
  return s;
}

// The markers must match the committed copies byte for byte, since splice finds the tables by
// them. Each generated table includes its own markers, so the next run can find it again.
const char* const readme_begin =
    "<!-- The field table: velmora_profile_tables prints it from processor/profile_fields.h. -->";
const char* const readme_end = "<!-- End of the field table. -->";
const char* const header_begin =
    " * The fields (velmora_profile_tables prints this table from the library's field table):";
const char* const header_end = " * End of the field table.";

std::string readme_table() {
  std::string s = std::string(readme_begin) + "\n\n";
  s += "| # | field | unit | default | valid | radar profile | what it changes |\n";
  s += "|---|---|---|---|---|---|---|\n";
  int n = 0;
  for (const ProfileField& f : profile_fields) {
    // Rows count from 1 in table order, the numbering that texts such as "field 25" rely on. A
    // vertical bar inside a text would split its cell.
    s += "| " + std::to_string(++n) + " | `" + f.name + "` | " + f.unit + " | " + default_text(f) +
         " | " + valid_values(f) + " | " + f.radar + " | " + f.doc + " |\n";
  }
  return s + "\n" + readme_end;
}

std::string header_table() {
  std::string s = std::string(header_begin) + "\n";
  const auto columns = [](const std::string& number, const std::string& name,
                          const std::string& unit, const std::string& value) {
    return " *  " + pad(number, 3) + pad(name, 31) + pad(unit, 9) + pad(value, 17);
  };
  s += " *\n" + columns("#", "field", "unit", "default") + "valid\n";
  constexpr std::size_t width = 99;
  int n = 0;
  for (const ProfileField& f : profile_fields) {
    const std::string lead = columns(std::to_string(++n), f.name, ascii(f.unit), default_text(f));
    const std::size_t valid_column = lead.size();
    bool first = true;
    // With no over-long column the lead is 4 + 3 + 31 + 9 + 17 = 64 characters, leaving 35 of 99
    // for the rule. The lead must stay shorter than width, because the difference is unsigned.
    for (const std::string& line : wrap(valid_values(f), width - valid_column)) {
      s += (first ? lead : pad(" *", valid_column)) + line + "\n";
      first = false;
    }
  }
  return s + " *\n" + header_end;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, which main reports as having no table
  // between its markers. Binary mode keeps line endings as stored, so they count in the
  // comparison.
  text << in.rdbuf();
  return text.str();
}

// Replaces the text from begin to end (both included) with the table; false without markers.
bool splice(std::string& text,
            const std::string& begin,
            const std::string& end,
            const std::string& table) {
  const std::size_t from = text.find(begin);
  if (from == std::string::npos) return false;
  const std::size_t to = text.find(end, from);
  if (to == std::string::npos) return false;
  // The length includes the end marker: from 100, to 500 and a 32-character marker replace 432
  // characters.
  text.replace(from, to + end.size() - from, table);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode.empty()) {
    std::cout << readme_table() << "\n\n" << header_table() << "\n";
    return 0;
  }
  if ((mode != "--check" && mode != "--write") || argc != 3) {
    std::cerr << "usage: velmora_profile_tables [--check ROOT | --write ROOT]\n";
    return 2;
  }
  const std::string root = argv[2];
  struct Copy {
    std::string path, begin, end, table;
  };
  const Copy copies[] = {
      {root + "/README.md", readme_begin, readme_end, readme_table()},
      {root + "/interface/velmora_profile.h", header_begin, header_end, header_table()}};
  int status = 0;
  for (const Copy& c : copies) {
    const std::string text = read(c.path);
    std::string generated = text;
    if (!splice(generated, c.begin, c.end, c.table)) {
      std::cerr << c.path << ": no field table between its markers\n";
      return 1;
    }
    // A copy that already matches is not written again, so its modification time stays.
    if (generated == text) continue;
    if (mode == "--write") {
      std::ofstream(c.path, std::ios::binary) << generated;
      std::cout << "rewrote " << c.path << "\n";
    } else {
      std::cerr << c.path << ": the field table differs from processor/profile_fields.h; "
                << "regenerate both copies with\n"
                << "  cmake --build --preset dev --target velmora_profile_tables && "
                << "build/dev/processor/velmora_profile_tables --write .\n";
      // The loop carries on after a difference, so one check can name both copies; missing markers
      // return at once.
      status = 1;
    }
  }
  return status;
}
