// GateReach: how far from an estimate a plot can lie and still pass a gate on its statistic, for
// every plot whose time step from the estimate is at most T, so that a fast gathering forms the
// exact statistic only for the plots near enough to pass.
//
// One bound serves the search cycle's models of a track (track_gate_reach, with
// the step in [0, T]) and initiation's constant-velocity estimate of a chain (chain_gate_reach,
// with the step in [-T, T]). reach_m(T) is a horizontal distance [m] from the estimate's position
// (the track's combined position, the chain's last position) beyond which no plot passes; +infinity
// where no bound can be given (a covariance that is not positive definite, an estimate at the
// radar, non-finite values). The bound is loose by design: it only spares the exact statistic for
// plots the exact test would reject anyway. What depends on the estimate alone is prepared once.
#ifndef VELMORA_ESTIMATION_GATE_REACH_H
#define VELMORA_ESTIMATION_GATE_REACH_H

#include "estimation/imm.h"
#include "estimation/measurement_noise.h"
#include "estimation/types.h"
#include "interface/velmora.h"
#include "processor/track_record.h"

namespace velmora {

// How one estimate's position spreads over a step T: it moves by at most speed T +
// acceleration T^2 / 2, each axis's standard deviation grows to at most sigma[0] + T sigma[1] +
// T^2 / 2 sigma[2] (sigma[2] the sum of both axes' acceleration deviations where the model's
// acceleration crosses the axes), and the process noise adds at most noise[0] T^3 + noise[1] T^4
// + noise[2] T^5 to each axis's variance.
struct PositionSpread {
  double speed = 0;         // |vx| + |vy|
  double acceleration = 0;  // |ax| + |ay|
  double sigma_x[3] = {};   // standard deviations of x, vx, ax
  double sigma_y[3] = {};   // of y, vy, ay
  double noise[3] = {};     // of T^3, T^4, T^5
  double range = 0;         // ground range of the estimate's position
  double offset = 0;        // |x - x0| + |y - y0| from the position the reach is measured from
};

// The reach of up to Count estimates (a track's models of the set, or a chain's one estimate)
// against one gate: the largest of their distances. Count is part of the type so that a chain's
// reach, kept for every chain of a run, stays one estimate's size; a track's reach has room for
// the most models a set may have and uses its set's count.
template <int Count>
class GateReach {
 public:
  GateReach() = default;  // gives no bound

  double reach_m(double T) const;

  // Whether a bound can be given at all; beyond_gate may then be used on this estimate's
  // predictions.
  bool bounded() const { return usable_; }

  double limit() const { return limit_; }
  double range_variance() const { return range_variance_; }
  double azimuth_variance() const { return azimuth_variance_; }

 private:
  friend GateReach<max_model_count> track_gate_reach(const TrackRecord&,
                                                     double,
                                                     const RadarPara&,
                                                     const MeasurementNoise&,
                                                     double,
                                                     const MotionModels&);
  friend GateReach<1> chain_gate_reach(const cv_state_vector&,
                                       const cv_state_covariance&,
                                       const MeasurementNoise&,
                                       double);
  PositionSpread spreads_[Count];
  int count_ = 0;  // spreads in use
  double limit_ = 0, range_variance_ = 0, azimuth_variance_ = 0;
  bool usable_ = false;
};

using TrackGateReach = GateReach<max_model_count>;
using ChainGateReach = GateReach<1>;

// A track's models of the set under the search noise schedule for its horizontal speed, against a
// gate of limit on the model statistic g (a model admits a plot when g < limit); the step lies in
// [0, T].
TrackGateReach track_gate_reach(const TrackRecord& track,
                                double speed,
                                const RadarPara& params,
                                const MeasurementNoise& noise,
                                double limit,
                                const MotionModels& models);

// A chain's constant-velocity estimate x, P (x, vx, y, vy) against a gate of limit on the chain
// statistic (with or without radial velocity, any inflation or projection); the step lies in
// [-T, T].
ChainGateReach chain_gate_reach(const cv_state_vector& x,
                                const cv_state_covariance& P,
                                const MeasurementNoise& noise,
                                double limit);

// For a track's reach and one plot at horizontal position (px, py), dt >= 0 s after the track,
// from each model's own prediction and direction (beyond_gate) with m, the matrices of that step:
// true when no model's statistic can pass. False where no bound can be given.
bool beyond_every_model(const TrackGateReach& reach,
                        double px,
                        double py,
                        const TrackRecord& track,
                        double dt,
                        const ModelMatrices& m);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_GATE_REACH_H
