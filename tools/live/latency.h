// Latencies in a fixed histogram (no allocation per sample): 1 us bins to 20 ms, 1 ms bins
// from there to 10 s.
#ifndef VELMORA_TOOLS_LIVE_LATENCY_H
#define VELMORA_TOOLS_LIVE_LATENCY_H

#include <algorithm>
#include <vector>

namespace velmora_live {

class LatencyHistogram {
 public:
  LatencyHistogram() : bins_(fine_bins + coarse_bins, 0) {}
  void add(double seconds) {
    const double us = std::max(0.0, seconds * 1e6);
    std::size_t b;
    if (us < fine_bins) {
      b = static_cast<std::size_t>(us);
    } else {
      b = fine_bins + std::min<std::size_t>(static_cast<std::size_t>((us - fine_bins) / 1000.0),
                                            coarse_bins - 1);
    }
    ++bins_[b];
    ++count_;
    max_s_ = std::max(max_s_, seconds);
  }
  long long count() const { return count_; }
  double max_s() const { return max_s_; }
  // The q quantile [s], to the bin's upper edge; 0 without samples.
  double quantile(double q) const {
    if (count_ == 0) return 0;
    const long long rank =
        std::max(1ll, static_cast<long long>(q * static_cast<double>(count_) + 0.5));
    long long seen = 0;
    for (std::size_t b = 0; b < bins_.size(); ++b) {
      seen += bins_[b];
      if (seen >= rank) {
        return b < fine_bins
                   ? (static_cast<double>(b) + 1) * 1e-6
                   : (fine_bins + (static_cast<double>(b - fine_bins) + 1) * 1000.0) * 1e-6;
      }
    }
    return max_s_;
  }

 private:
  static constexpr std::size_t fine_bins = 20000;
  static constexpr std::size_t coarse_bins = 10000;
  std::vector<long long> bins_;
  long long count_ = 0;
  double max_s_ = 0;
};

}  // namespace velmora_live

#endif  // VELMORA_TOOLS_LIVE_LATENCY_H
