// Runs a fuzz target without libFuzzer, so that every build (and so every sanitizer) exercises
// it: first `--random N` fixed pseudo-random inputs (600 by default), then every file named on
// the command line, folders taken file by file in name order (the seed corpus and the inputs of
// past findings, which must stay fixed).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    return false;
  }
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The library's per-pair debug message would flood the test log.
#ifdef _WIN32
  if (std::getenv("QT_LOGGING_RULES") == nullptr) _putenv_s("QT_LOGGING_RULES", "*.debug=false");
#else
  setenv("QT_LOGGING_RULES", "*.debug=false", 0);
#endif
  int inputs = 600;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--random" && i + 1 < argc) {
      inputs = std::atoi(argv[++i]);
    } else {
      paths.emplace_back(arg);
    }
  }

  std::mt19937 random(20261222);
  for (int i = 0; i < inputs; ++i) {
    std::vector<std::uint8_t> data(64 + random() % 4096);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("%d pseudo-random inputs ran\n", inputs);

  int files = 0;
  for (const auto& path : paths) {
    std::vector<std::filesystem::path> entries;
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) entries.push_back(entry.path());
      }
      std::sort(entries.begin(), entries.end());
    } else {
      entries.push_back(path);
    }
    for (const auto& entry : entries) {
      if (!replay_file(entry)) return 2;
      ++files;
    }
  }
  if (!paths.empty()) std::printf("%d corpus and regression inputs ran\n", files);
  return 0;
}
