#include "estimation/chi_square.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Beyond h = x / 2 = 700, exp(-h) is below 1e-304 and every tail up to the largest k is below
// 1e-250: 0 is as good an answer, and the sums' terms (h^(k/2)) stay far from overflow.
constexpr double negligible_tail_h = 700.0;

// 2 / sqrt(pi): 1 / Gamma(3/2).
constexpr double two_over_sqrt_pi = 1.1283791670955126;

}  // namespace

double chi_square_upper_tail(double x, int k) {
  if (std::isnan(x)) return x;
  if (x <= 0) return 1.0;
  const double h = 0.5 * x;
  if (h > negligible_tail_h) return 0.0;
  const double decay = std::exp(-h);
  if (k % 2 == 0) {
    double term = 1, sum = 1;  // h^0 / 0!
    for (int r = 1; r < k / 2; ++r) {
      term *= h / r;
      sum += term;
    }
    return decay * sum;
  }
  const double root = std::sqrt(h);
  double term = root * two_over_sqrt_pi;  // h^(1/2) / Gamma(3/2)
  double sum = 0;
  for (int r = 1; r <= (k - 1) / 2; ++r) {
    if (r > 1) term *= h / (r - 0.5);  // Gamma(r + 1/2) = (r - 1/2) Gamma(r - 1/2)
    sum += term;
  }
  return std::erfc(root) + decay * sum;
}

double chi_square_quantile(double p, int k) {
  if (!(p > 0 && p < 1)) return std::numeric_limits<double>::quiet_NaN();
  const double tail = 1 - p;
  // Bracket: the tail falls from 1 at 0; double the upper end until it lies below.
  double lo = 0, hi = k + 1.0;
  while (chi_square_upper_tail(hi, k) > tail) {
    lo = hi;
    hi *= 2;
  }
  // Bisection down to adjacent doubles (at most some 1100 halvings; about 60 in practice).
  for (;;) {
    const double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    if (chi_square_upper_tail(mid, k) > tail) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return hi;
}

}  // namespace velmora
