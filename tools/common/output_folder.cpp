/*
 * Builds a run's output in a temporary folder beside the destination and swaps it in by rename at
 * the end. The constructor runs check() and then claims the temporary folder; the caller fills it;
 * commit() writes the marker, repeats the test of the destination and does the swap. Without a
 * commit the destructor deletes the temporary folder. The marker ties one run to the next:
 * commit() writes it, and a later run reads it to decide what may be replaced and which old files
 * may be deleted.
 */
#include "common/output_folder.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define velmora_getpid _getpid
#else
#include <unistd.h>
#define velmora_getpid getpid
#endif

namespace velmora_tools {

namespace fs = std::filesystem;

const char* const output_marker = ".velmora-output";

namespace {

// True when `inner` is `outer` or lies inside it (both absolute and normal).
bool within(const fs::path& inner, const fs::path& outer) {
  // Compares whole components, not text: /a/b/c lies inside /a/b because the outer path runs out
  // first, while /a/bc does not, as bc differs from b.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// The absolute, normal form of a path, symbolic links of the existing part resolved, without a
// trailing separator ("DIR/" is "DIR").
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(fs::absolute(p), ec);
  // The fallback folds . and .. by text alone and leaves links unresolved.
  if (ec) r = fs::absolute(p).lexically_normal();
  // The second condition spares a bare root such as "/", which has no file name either.
  if (!r.has_filename() && r.has_relative_path()) r = r.parent_path();
  return r;
}

// The marker's tool and file names; false when the file is not a marker.
bool read_marker(const fs::path& folder, std::string* tool, std::set<std::string>* files) {
  std::ifstream in(folder / output_marker);
  // An empty file or an empty first line counts as no marker.
  if (!in || !std::getline(in, *tool) || tool->empty()) return false;
  std::string line;
  while (std::getline(in, line)) {
    // A name, never a path: a marker cannot point outside its folder.
    if (line.empty() || line == "." || line == ".." ||
        line.find_first_of("/\\") != std::string::npos) {
      continue;
    }
    files->insert(line);
  }
  return true;
}

}  // namespace

fs::path OutputFolder::check(const std::string& destination,
                             const std::string& tool,
                             const std::vector<std::string>& inputs) {
  if (destination.empty()) throw OutputRefused("no output folder given");
  const fs::path given(destination);
  // Two forms are kept. This one leaves a link at the destination unresolved, so that
  // check_replaceable can see and refuse it; the resolved one below serves the tests of what lies
  // inside what.
  fs::path normal = fs::absolute(given).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  const fs::path real = resolved(given);
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // From /home/u/run, a destination of ".." becomes /home/u, which holds the working folder and is
  // refused.
  if (within(resolved(cwd), real) || within(cwd, normal)) {
    throw OutputRefused(destination +
                        " is the working folder or holds it: give a folder of its own");
  }
  for (const std::string& input : inputs) {
    const fs::path in = resolved(input);
    // An input equal to the destination slips past this test but is caught by the next, since
    // within() counts equal paths.
    if (in.parent_path() == real) {
      throw OutputRefused(destination + " holds the input " + input + ": give a folder of its own");
    }
    if (within(in, real)) {
      throw OutputRefused("the input " + input + " lies inside " + destination +
                          ": give a folder of its own");
    }
  }
  check_replaceable(normal, destination, tool);
  return normal;
}

OutputFolder::OutputFolder(const std::string& destination,
                           const std::string& tool,
                           const std::vector<std::string>& inputs)
    : given_(destination), tool_(tool), destination_(check(destination, tool, inputs)) {
  std::error_code ec;
  const fs::path parent = destination_.parent_path();
  // Missing parents are made now, and the destructor leaves them in place if the run does not
  // commit.
  fs::create_directories(parent, ec);
  if (ec) throw OutputRefused("cannot write " + given_ + ": " + ec.message());
  // For out/run1 in process 4321 the first name tried is out/.run1.partial-4321-0. Sharing the
  // parent folder lets commit() move it with a plain rename.
  const std::string stem = "." + destination_.filename().string() + ".partial-" +
                           std::to_string(static_cast<long>(velmora_getpid()));
  for (int n = 0;; ++n) {
    const fs::path candidate = parent / (stem + "-" + std::to_string(n));
    // A folder already there gives false without an error, so the next number is tried; a real
    // error stops the search at once.
    if (fs::create_directory(candidate, ec)) {
      work_ = candidate;
      break;
    }
    if (ec || n > 1000) {
      throw OutputRefused("cannot write " + given_ + ": " +
                          (ec ? ec.message() : std::string("no free temporary name")));
    }
  }
}

OutputFolder::~OutputFolder() {
  if (committed_ || work_.empty()) return;
  std::error_code ignored;
  fs::remove_all(work_, ignored);  // made by this run, under a name no one else uses
}

void OutputFolder::check_replaceable(const fs::path& destination,
                                     const std::string& given,
                                     const std::string& tool_name) {
  std::error_code ec;
  // Looks at the link itself; following it would make a link to a folder pass for a folder.
  const fs::file_status st = fs::symlink_status(destination, ec);
  if (ec || !fs::exists(st)) return;
  if (fs::is_symlink(st)) {
    throw OutputRefused(given + " is a symbolic link: give the folder itself or a new one");
  }
  if (!fs::is_directory(st)) {
    throw OutputRefused(given + " exists and is not a folder");
  }
  std::string tool;
  std::set<std::string> listed;
  const bool marked = read_marker(destination, &tool, &listed);
  std::vector<std::string> foreign;
  for (const fs::directory_entry& e : fs::directory_iterator(destination, ec)) {
    const std::string name = e.path().filename().string();
    if (marked && name == output_marker) continue;
    // Without a marker every entry is foreign, so such a folder passes only when empty. With one,
    // a listed name must still be a regular file; is_regular_file follows links, hence the
    // separate link test.
    if (!marked || !e.is_regular_file() || e.is_symlink() || listed.count(name) == 0) {
      foreign.push_back(name);
    }
  }
  if (ec) throw OutputRefused("cannot read " + given + ": " + ec.message());
  // Another tool's output is reported as such only when it holds nothing foreign; otherwise the
  // message below names the foreign files.
  if (marked && tool != tool_name && foreign.empty()) {
    throw OutputRefused(given + " holds the output of " + tool + ", not of " + tool_name);
  }
  if (foreign.empty()) return;
  // Directory order is unspecified, so sorting makes the message repeatable: files a to e are
  // shown as "a, b, c, ...".
  std::sort(foreign.begin(), foreign.end());
  std::string names;
  for (std::size_t i = 0; i < foreign.size() && i < 3; ++i) names += (i ? ", " : "") + foreign[i];
  if (foreign.size() > 3) names += ", ...";
  throw OutputRefused(given + (marked
                                   ? " holds files " + tool_name + " did not write (" + names +
                                         "): give a new folder or move them"
                                   : " is a folder that " + tool_name + " did not make (it holds " +
                                         names + "): give a new or an empty folder"));
}

void OutputFolder::commit() {
  std::error_code ec;
  // The marker: what this run wrote.
  std::vector<std::string> names;
  // Gathered before the marker is created, so the marker does not list itself.
  for (const fs::directory_entry& e : fs::directory_iterator(work_)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  {
    std::ofstream marker(work_ / output_marker);
    marker << tool_ << "\n";
    for (const std::string& n : names) marker << n << "\n";
    // Closed by hand so that the final flush happens before the stream is tested; a failure in the
    // destructor would go unnoticed.
    marker.close();
    if (!marker) throw std::runtime_error("write failed: " + (work_ / output_marker).string());
  }
  // The destination may have changed while the run went on: checked again.
  check_replaceable(destination_, given_, tool_);
  const fs::file_status st = fs::symlink_status(destination_, ec);
  if (!fs::exists(st)) {
    fs::rename(work_, destination_);
    committed_ = true;
    return;
  }
  std::string tool;
  std::set<std::string> listed;
  read_marker(destination_, &tool, &listed);
  // Built from the temporary name, as in .run1.partial-4321-0.old, so it stays in the same parent
  // folder.
  const fs::path old = fs::path(work_.string() + ".old");
  fs::rename(destination_, old);
  try {
    fs::rename(work_, destination_);
  } catch (...) {
    fs::rename(old, destination_, ec);  // the earlier output back in its place
    throw;
  }
  // Set before the clean-up: the new output is in place, and the removals below report into ec, so
  // a failure there does not fail the run.
  committed_ = true;
  // Only what the earlier run's marker names, then the folder if that emptied it.
  for (const std::string& n : listed) fs::remove(old / n, ec);
  fs::remove(old / output_marker, ec);
  // Unlike remove_all, this fails on a folder that is not empty, so a file the marker does not
  // name survives in the .old folder.
  fs::remove(old, ec);
}

}  // namespace velmora_tools
