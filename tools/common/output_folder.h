// An output folder written whole or not at all, that never takes a user's files with it.
//
// The files go into a fresh temporary sibling (".NAME.partial-PID-N") that replaces the
// destination only when the run is complete. The destination is checked before any work starts,
// and refused when it is
//   - the working folder or one that holds it (".", "..", "DIR/.."),
//   - the folder that holds an input, or any folder an input lies inside,
//   - an existing file or a symbolic link,
//   - a non-empty folder that is not an earlier output of the same tool.
// An earlier output is known by its marker, ".velmora-output": the tool's name on the first
// line, then the name of every file written into the folder, one a line (the tool's own and
// those its report scripts add with note_output). Such a folder is replaced only when it holds
// nothing but the files its marker names; anything else in it (a user's notes, a subfolder)
// refuses the run. An empty folder is replaced. A destination that cannot be written fails here
// too, naming the user's path: the temporary sibling is made at once.
//
// Replacing: the earlier folder is moved aside, the new one moved into place, and then only the
// files the marker names are deleted from the old one before its folder is removed; nothing is
// ever removed recursively but the temporary folder this run made.
#ifndef VELMORA_TOOLS_COMMON_OUTPUT_FOLDER_H
#define VELMORA_TOOLS_COMMON_OUTPUT_FOLDER_H

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora_tools {

// The marker file's name.
extern const char* const output_marker;

// A destination refused or unwritable; the message names the user's path.
class OutputRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFolder {
 public:
  // Checks `destination` for `tool` and makes the temporary folder; throws OutputRefused.
  // `inputs` are the files the run reads.
  OutputFolder(const std::string& destination,
               const std::string& tool,
               const std::vector<std::string>& inputs = {});
  // Removes the temporary folder when the run did not commit.
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // The temporary folder to fill.
  const std::filesystem::path& work() const { return work_; }
  // The destination, absolute, without a trailing separator.
  const std::filesystem::path& destination() const { return destination_; }

  // Writes the marker and moves the folder into place (replacing an earlier output).
  void commit();

  // The checks alone, for a program that checks every destination of a set before it runs
  // any; returns the destination as destination() gives it. Throws OutputRefused.
  static std::filesystem::path check(const std::string& destination,
                                     const std::string& tool,
                                     const std::vector<std::string>& inputs = {});

 private:
  static void check_replaceable(const std::filesystem::path& destination,
                                const std::string& given,
                                const std::string& tool);
  std::string given_;  // the destination as the user wrote it, for messages
  std::string tool_;
  std::filesystem::path destination_, work_;
  bool committed_ = false;
};

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_OUTPUT_FOLDER_H
