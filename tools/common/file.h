// Checked file output for the host programs: a failed write (a full disc, a removed folder, a
// lost mount) is an error that names the file, never a short file that looks complete.
#ifndef VELMORA_TOOLS_COMMON_FILE_H
#define VELMORA_TOOLS_COMMON_FILE_H

#include <cstdio>
#include <filesystem>
#include <string>

namespace velmora_tools {

#if defined(__GNUC__) && !defined(__MINGW32__)
#define VELMORA_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define VELMORA_PRINTF_FORMAT(f, a)
#endif

// A text file opened for writing. Every write is checked, and so are the stream's error flag
// and the close: each failure throws std::runtime_error naming the path. A file destroyed
// without close() is closed unchecked (the run that wrote it failed already).
class File {
 public:
  explicit File(const std::filesystem::path& path);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void print(const char* format, ...) VELMORA_PRINTF_FORMAT(2, 3);
  void put(const std::string& text);
  void close();
  const std::filesystem::path& path() const { return path_; }

 private:
  [[noreturn]] void fail();
  std::FILE* f_;
  std::filesystem::path path_;
};

// Writes text and a newline as the whole file (a JSON document).
void write_text_file(const std::filesystem::path& path, const std::string& text);

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_FILE_H
