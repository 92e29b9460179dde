#include "sim/radar_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora_sim {
namespace {

constexpr double pi = 3.14159265358979323846;

double deg(double rad) { return rad * 180.0 / pi; }
double rad(double d) { return d * pi / 180.0; }

// Wraps an angle difference into (-180, 180].
double wrap180(double a) {
  a = std::fmod(a, 360.0);
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

// Horizontal kinematics of a leg: position, horizontal speed v and course psi.
struct Kin {
  double x, y, z, v, psi;
};

Kin derivative(const Kin& k, const Leg& leg) {
  const double omega =
      leg.has_turn_rate ? rad(leg.turn_rate) : (k.v > 1.0 ? leg.turn_g * gravity / k.v : 0.0);
  return {k.v * std::cos(k.psi), k.v * std::sin(k.psi), leg.climb_rate, leg.accel, omega};
}

Kin add(const Kin& a, const Kin& d, double h) {
  return {a.x + h * d.x, a.y + h * d.y, a.z + h * d.z, a.v + h * d.v, a.psi + h * d.psi};
}

// One fourth-order Runge-Kutta step under a fixed leg.
Kin rk4(const Kin& k, const Leg& leg, double h) {
  const Kin d1 = derivative(k, leg);
  const Kin d2 = derivative(add(k, d1, h / 2), leg);
  const Kin d3 = derivative(add(k, d2, h / 2), leg);
  const Kin d4 = derivative(add(k, d3, h), leg);
  Kin out = k;
  out.x += h / 6 * (d1.x + 2 * d2.x + 2 * d3.x + d4.x);
  out.y += h / 6 * (d1.y + 2 * d2.y + 2 * d3.y + d4.y);
  out.z += h / 6 * (d1.z + 2 * d2.z + 2 * d3.z + d4.z);
  out.v += h / 6 * (d1.v + 2 * d2.v + 2 * d3.v + d4.v);
  out.psi += h / 6 * (d1.psi + 2 * d2.psi + 2 * d3.psi + d4.psi);
  return out;
}

TruthState to_truth(const Kin& k, const Leg& leg) {
  return {k.x, k.y, k.z, k.v * std::cos(k.psi), k.v * std::sin(k.psi), leg.climb_rate};
}

}  // namespace

Trajectory::Trajectory(const TargetSpec& target)
    : start_(target.start_time), end_(target.end_time) {
  if (!target.trajectory.empty()) {
    samples_.reserve(target.trajectory.size());
    times_.reserve(target.trajectory.size());
    for (const TrajectorySample& s : target.trajectory) {
      times_.push_back(s.t);
      samples_.push_back({s.x, s.y, s.z, s.vx, s.vy, s.vz});
    }
    return;
  }
  // Leg boundaries relative to the start; after the last leg the target flies straight and level.
  std::vector<std::pair<double, Leg>> legs;
  double t_leg = 0;
  for (const Leg& leg : target.legs) {
    legs.emplace_back(t_leg, leg);
    t_leg += leg.duration;
  }
  legs.emplace_back(t_leg, Leg{});
  auto leg_at = [&](double t) -> std::size_t {
    std::size_t i = 0;
    while (i + 1 < legs.size() && legs[i + 1].first <= t) ++i;
    return i;
  };

  Kin k{target.x, target.y, target.z, target.speed, rad(target.course)};
  step_ = std::max(fine_step, (end_ - start_) / max_samples);
  const std::size_t n = static_cast<std::size_t>(std::ceil((end_ - start_) / step_)) + 1;
  samples_.reserve(n);
  samples_.push_back(to_truth(k, legs[leg_at(0)].second));
  double t = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const double t_next = static_cast<double>(i) * step_;
    // Integrate up to t_next, stopping at every leg boundary inside the step.
    while (t < t_next - 1e-12) {
      const std::size_t li = leg_at(t);
      double t_stop = t_next;
      if (li + 1 < legs.size()) t_stop = std::min(t_stop, legs[li + 1].first);
      k = rk4(k, legs[li].second, t_stop - t);
      if (k.v < 1.0) k.v = 1.0;  // a decelerating leg stops short of hovering
      if (k.z < 0) k.z = 0;      // a descent ends on the ground
      t = t_stop;
    }
    samples_.push_back(to_truth(k, legs[leg_at(t)].second));
  }
}

bool Trajectory::state_at(double t, TruthState* out) const {
  if (!(t >= start_ && t <= end_) || samples_.empty()) return false;
  if (!times_.empty()) {
    // The interval [t0, t1] holding t (the parser guarantees at least two samples).
    std::size_t i = static_cast<std::size_t>(std::upper_bound(times_.begin(), times_.end(), t) -
                                             times_.begin());
    i = std::min(std::max<std::size_t>(i, 1), times_.size() - 1);
    const double h = times_[i] - times_[i - 1];
    const double u = (t - times_[i - 1]) / h;
    const TruthState& a = samples_[i - 1];
    const TruthState& b = samples_[i];
    // Hermite basis of position and its derivative (per unit u; velocities scaled by h).
    const double h00 = (1 + 2 * u) * (1 - u) * (1 - u), h10 = u * (1 - u) * (1 - u);
    const double h01 = u * u * (3 - 2 * u), h11 = u * u * (u - 1);
    const double d00 = 6 * u * (u - 1), d10 = (1 - u) * (1 - 3 * u);
    const double d01 = -d00, d11 = u * (3 * u - 2);
    auto pos = [&](double pa, double va, double pb, double vb) {
      return h00 * pa + h10 * h * va + h01 * pb + h11 * h * vb;
    };
    auto vel = [&](double pa, double va, double pb, double vb) {
      return (d00 * pa + d01 * pb) / h + d10 * va + d11 * vb;
    };
    out->x = pos(a.x, a.vx, b.x, b.vx);
    out->y = pos(a.y, a.vy, b.y, b.vy);
    out->z = pos(a.z, a.vz, b.z, b.vz);
    out->vx = vel(a.x, a.vx, b.x, b.vx);
    out->vy = vel(a.y, a.vy, b.y, b.vy);
    out->vz = vel(a.z, a.vz, b.z, b.vz);
    return true;
  }
  const double u = (t - start_) / step_;
  std::size_t i = static_cast<std::size_t>(u);
  if (i + 1 >= samples_.size()) {
    *out = samples_.back();
    return true;
  }
  const double f = u - static_cast<double>(i);
  const TruthState& a = samples_[i];
  const TruthState& b = samples_[i + 1];
  out->x = a.x + f * (b.x - a.x);
  out->y = a.y + f * (b.y - a.y);
  out->z = a.z + f * (b.z - a.z);
  out->vx = a.vx + f * (b.vx - a.vx);
  out->vy = a.vy + f * (b.vy - a.vy);
  out->vz = a.vz + f * (b.vz - a.vz);
  return true;
}

Measurement measure(const TruthState& s) {
  Measurement m;
  const double ground = std::hypot(s.x, s.y);
  m.range = std::sqrt(ground * ground + s.z * s.z);
  double az = deg(std::atan2(s.y, s.x));
  if (az < 0) az += 360;
  if (az >= 360) az -= 360;
  m.azimuth = az;
  m.elevation = deg(std::atan2(s.z, ground));
  m.radial_velocity = m.range > 0 ? -(s.x * s.vx + s.y * s.vy + s.z * s.vz) / m.range : 0;
  return m;
}

double blind_speed(int prt_us, int freq_code) {
  // V = lambda / (2 * PRT) = c / (2 f PRT); with f in GHz and PRT in us, c / 2 = 150000 m/s
  // over the product.
  return 150000.0 / ((0.02 * freq_code + 16.8) * prt_us);
}

double fold_velocity(double v, double blind) { return v - blind * std::floor(v / blind + 0.5); }

double antenna_azimuth(const RadarSpec& radar, double t) {
  double a = std::fmod(radar.start_azimuth + 360.0 * t / radar.revisit_period, 360.0);
  if (a < 0) a += 360;
  return a;
}

bool beam_crossing(
    const RadarSpec& radar, const Trajectory& path, double t0, double t1, double* t_cross) {
  // g(t): how far the target lies ahead of the beam. It falls by 360 degrees per turn while a
  // target's own azimuth changes slowly, so it crosses zero at most once in a 1/16 turn.
  auto ahead = [&](double t, double* g) {
    TruthState s;
    if (!path.state_at(t, &s)) return false;
    *g = wrap180(measure(s).azimuth - antenna_azimuth(radar, t));
    return true;
  };
  double g0, g1;
  if (!ahead(t0, &g0) || !ahead(t1, &g1)) return false;
  if (!(g0 >= 0 && g1 < 0 && g0 < 90 && g1 > -90)) return false;
  double lo = t0, hi = t1;
  for (int i = 0; i < 40; ++i) {
    const double mid = 0.5 * (lo + hi);
    double g;
    if (!ahead(mid, &g)) return false;
    (g >= 0 ? lo : hi) = mid;
  }
  *t_cross = lo;
  return true;
}

double echo_amplitude(const RadarSpec& radar, double range, double rcs) {
  return radar.reference_snr + 10.0 * std::log10(rcs) -
         40.0 * std::log10(std::max(range, 1.0) / radar.reference_range);
}

PlotOrigin read_origin(const unsigned char* passthrough) {
  PlotOrigin o;
  std::memcpy(&o.truth_id, passthrough, 4);
  std::memcpy(&o.serial, passthrough + 4, 4);
  return o;
}

DataRev make_report(const Measurement& m,
                    double amplitude,
                    int time_ms,
                    int prt_us,
                    int freq_code,
                    const PlotOrigin& origin) {
  DataRev r;
  std::memset(&r, 0, sizeof r);
  r.range = static_cast<float>(m.range);
  r.azimuth = static_cast<float>(m.azimuth);
  if (r.azimuth >= 360.0f) r.azimuth = 0.0f;  // 359.99999 rounds up in single precision
  r.elevation = static_cast<float>(m.elevation);
  r.radial_velocity = static_cast<float>(m.radial_velocity);
  r.amplitude = static_cast<float>(amplitude);
  r.time_ms = time_ms;
  r.prt = prt_us;
  r.freq_code = freq_code;
  std::memcpy(r.passthrough, &origin.truth_id, 4);
  std::memcpy(r.passthrough + 4, &origin.serial, 4);
  return r;
}

}  // namespace velmora_sim
