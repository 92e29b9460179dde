// The coordinate frame and angle conventions shared by every stage.
//
// The radar sits at the origin of a flat horizontal x-y plane; azimuth runs from the x axis
// towards the y axis, in radians [0, 2*pi) inside the library and degrees in host records.
// pi and 2*pi are the single-precision values widened to double: the radar front end works in
// single precision, and every stage must use the same constants to reproduce the same numbers.
#ifndef VELMORA_PROCESSOR_CONVERSIONS_H
#define VELMORA_PROCESSOR_CONVERSIONS_H

namespace velmora {

constexpr float pi_single = 3.1415925f;
constexpr double pi = 3.141592502593994;      // == double(3.1415925f)
constexpr double two_pi = 6.283185005187988;  // == double(6.283185f)
static_assert(pi == static_cast<double>(pi_single), "pi is the widened single-precision value");
static_assert(two_pi == static_cast<double>(6.283185f), "2pi is the widened single value");

constexpr double rad_from_deg(double degrees) { return degrees / 180 * pi; }
constexpr double deg_from_rad(double radians) { return radians / pi * 180; }

// range = |(x, y)|, azimuth = atan2(y, x) moved into [0, 2*pi). (0, 0) gives (0, 0).
void polar_from_xy(double x, double y, double& range, double& azimuth);

// x = cos(azimuth) * range, y = sin(azimuth) * range.
void xy_from_polar(double range, double azimuth, double& x, double& y);

// Horizontal range [m] of an echo from its slant range and height, sqrt(range^2 - height^2),
// clamped at 0 (a height not below the range has no horizontal extent left); a NaN stays NaN.
double ground_range_of(double slant_range, double height);

// The range an echo's position is compared with a track's in: with ground_range the ground
// range from its height, otherwise the slant range as it is. The one place that choice is made.
inline double measured_range(double slant_range, double height, bool ground_range) {
  return ground_range ? ground_range_of(slant_range, height) : slant_range;
}

// Unambiguous radial-velocity interval [m/s]: 150000 / ((0.02 * freq_code + 16.8) * prt), with
// prt in microseconds and the carrier 16.8 + 0.02 * freq_code in GHz. A zero prt or carrier term
// gives infinity: such a report carries no ambiguity information, and the filters then leave the
// radial velocity unfolded.
double blind_speed(double prt, double freq_code);

// Rounds to the nearest float, as every single-precision field the host reads is filled.
// Doubles beyond the float range go to the largest float or to infinity, as the FPU rounds
// them, instead of through a conversion the language leaves undefined.
float to_single(double value);

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_CONVERSIONS_H
