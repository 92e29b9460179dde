// The simulated world: target trajectories and what a rotating Ku-band radar at the origin
// reports about them. Frame as the library's: x, y horizontal with the radar at the origin,
// azimuth from the x axis towards the y axis, heights above the antenna.
#ifndef VELMORA_TOOLS_SIM_RADAR_MODEL_H
#define VELMORA_TOOLS_SIM_RADAR_MODEL_H

#include <vector>

#include "sim/scenario.h"
#include "velmora.h"

namespace velmora_sim {

constexpr double gravity = 9.80665;  // [m/s^2]

struct TruthState {
  double x = 0, y = 0, z = 0;     // [m]
  double vx = 0, vy = 0, vz = 0;  // [m/s]
};

// A target's path, integrated once at a fine step and read back by linear interpolation: over
// a 50 ms step the position error of a 6 g turn is a * h^2 / 8, about 2 cm. Paths longer than
// 5000 s keep 100000 samples with a longer step, so that a day-long run of many targets still
// fits in memory. A target given as a sampled trajectory keeps its samples and is read between
// them by cubic Hermite interpolation of position and velocity: the position is the cubic
// through both ends' positions and velocities, the velocity its derivative, so the two stay
// consistent (a smoothed aircraft track sampled once a scan of 4 s is followed to within the
// jerk's share, centimetres).
class Trajectory {
 public:
  static constexpr double fine_step = 0.05;  // [s]
  static constexpr double max_samples = 100000.0;

  explicit Trajectory(const TargetSpec& target);
  double start() const { return start_; }
  double end() const { return end_; }
  // False outside [start, end].
  bool state_at(double t, TruthState* out) const;

 private:
  double start_ = 0, end_ = 0;
  double step_ = fine_step;  // [s]
  std::vector<TruthState> samples_;
  std::vector<double> times_;  // a sampled trajectory's sample times; empty for legs
};

// What the radar measures of a target, before noise; the radial velocity is the true one,
// positive closing, along the slant line of sight.
struct Measurement {
  double range = 0;            // slant range [m]
  double azimuth = 0;          // [deg], 0 to below 360
  double elevation = 0;        // [deg]
  double radial_velocity = 0;  // [m/s]
};

Measurement measure(const TruthState& s);

// Unambiguous radial-velocity interval of a PRT [us] on the carrier 16.8 + 0.02 * freq_code GHz:
// half the wavelength times the PRF, in m/s.
double blind_speed(int prt_us, int freq_code);

// A measured radial velocity as the Doppler filter bank sees it: folded into [-V/2, V/2).
double fold_velocity(double v, double blind);

// Antenna azimuth at time t [deg, 0 to below 360]; the antenna turns towards increasing
// azimuth, once per revisit period.
double antenna_azimuth(const RadarSpec& radar, double t);

// The time in [t0, t1) at which the rotating beam crosses the moving target, if it does.
bool beam_crossing(
    const RadarSpec& radar, const Trajectory& path, double t0, double t1, double* t_cross);

// Echo amplitude [dB]: the radar equation, reference_snr at reference_range for 1 m^2.
double echo_amplitude(const RadarSpec& radar, double range, double rcs);

// The passthrough block of a simulated report: which target made it (0 for clutter) and the
// report's serial number, both little-endian 32-bit at bytes 0 and 4.
struct PlotOrigin {
  int truth_id = 0;
  int serial = 0;
};
PlotOrigin read_origin(const unsigned char* passthrough);

// A report with the given measured values; header fields zero.
DataRev make_report(const Measurement& m,
                    double amplitude,
                    int time_ms,
                    int prt_us,
                    int freq_code,
                    const PlotOrigin& origin);

}  // namespace velmora_sim

#endif  // VELMORA_TOOLS_SIM_RADAR_MODEL_H
