// The chi-square distribution of a fit's weighted sum of squared residuals: its upper tail and its
// quantiles, for whole degrees of freedom.
//
// For k degrees of freedom the upper tail Q(x; k) = P(X > x) is a finite sum (Abramowitz and
// Stegun 26.4.4 and 26.4.5, with h = x / 2):
//   k even:  Q = exp(-h) * sum_{r=0}^{k/2-1} h^r / r!
//   k odd:   Q = erfc(sqrt(h)) + exp(-h) * sum_{r=1}^{(k-1)/2} h^(r-1/2) / Gamma(r + 1/2)
// so it is exact up to the rounding of exp, erfc and a few positive terms (a few units in the last
// place); the quantile is found by bisection on it down to adjacent doubles. The tail is accurate
// where a test needs it, far out in the tail, because it is summed directly rather than as
// 1 - P.
#ifndef VELMORA_ESTIMATION_CHI_SQUARE_H
#define VELMORA_ESTIMATION_CHI_SQUARE_H

namespace velmora {

// The largest k served: the sums' terms stay far from overflow up to it. A chain's fit has at
// most 26 (ten plots of three components, less four parameters).
constexpr int max_chi_square_degrees = 60;

// Q(x; k) = P(X > x) for k in 1..max_chi_square_degrees: 1 for x <= 0, NaN for a NaN x.
double chi_square_upper_tail(double x, int k);

// The p-quantile of a chi-square with k degrees of freedom, p in (0, 1): the x with
// Q(x; k) = 1 - p.
double chi_square_quantile(double p, int k);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_CHI_SQUARE_H
