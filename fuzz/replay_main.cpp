// Runs the fuzz target without libFuzzer: on the files named on the command line, or, with no
// argument, on a fixed set of pseudo-random inputs, so that every sanitizer build exercises it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  // The library's per-pair debug message would flood the test log.
#ifdef _WIN32
  if (std::getenv("QT_LOGGING_RULES") == nullptr) _putenv_s("QT_LOGGING_RULES", "*.debug=false");
#else
  setenv("QT_LOGGING_RULES", "*.debug=false", 0);
#endif
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream file(argv[i], std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 2;
      }
      std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    return 0;
  }
  std::mt19937 random(20261222);
  constexpr int inputs = 600;
  for (int i = 0; i < inputs; ++i) {
    std::vector<std::uint8_t> data(64 + random() % 4096);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("%d pseudo-random host sessions ran\n", inputs);
  return 0;
}
