/*
 * Wraps a C output stream so that a failed write surfaces as an exception carrying the path.
 * close() and fail() both null f_ once they have released the stream, which is how the destructor
 * knows whether one is left to close.
 */
#include "common/file.h"

#include <cstdarg>
#include <stdexcept>

namespace velmora_tools {

File::File(const std::filesystem::path& path)
    : f_(std::fopen(path.string().c_str(), "w")), path_(path) {
  if (f_ == nullptr) throw std::runtime_error("cannot write " + path_.string());
}

File::~File() {
  if (f_ != nullptr) std::fclose(f_);
}

void File::print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int written = std::vfprintf(f_, format, args);
  va_end(args);
  if (written < 0) fail();
}

void File::put(const std::string& text) {
  if (std::fputs(text.c_str(), f_) < 0) fail();
}

void File::close() {
  if (f_ == nullptr) return;
  // The error flag is read first because fclose ends the stream's life; fclose then runs even when
  // the flag is set, so the handle is released on both paths.
  const bool failed = std::ferror(f_) != 0;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  if (failed || !closed) throw std::runtime_error("write failed: " + path_.string());
}

void File::fail() {
  std::fclose(f_);
  f_ = nullptr;
  throw std::runtime_error("write failed: " + path_.string());
}

void write_text_file(const std::filesystem::path& path, const std::string& text) {
  File f(path);
  f.put(text);
  f.put("\n");
  f.close();
}

}  // namespace velmora_tools
