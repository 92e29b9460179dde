// CandidateTrack: one plot of a candidate chain with a small Cartesian estimate.
#ifndef VELMORA_INITIATION_CANDIDATE_TRACK_H
#define VELMORA_INITIATION_CANDIDATE_TRACK_H

#include <QVector>
#include <cstdint>

#include "processor/plot_record.h"

namespace velmora {

struct CandidateTrack {
  double state[4] = {};        // x, vx, y, vy [m, m/s]
  double covariance[16] = {};  // row-major, order x, vx, y, vy
  double range = 0;
  double azimuth = 0;
  double radial_velocity = 0;
  double height = 0;
  double amplitude = 0;
  std::int32_t time_ms = 0;
  std::int32_t prt = 0;        // copy of the plot's: its radial velocity's blind speed
  std::int32_t freq_code = 0;  // with prt
  double gate_distance = 0;
  std::int32_t age = 0;
  std::int32_t status = 0;
  HostFields host;  // the plot's
};

using CandidateChain = QVector<CandidateTrack>;

}  // namespace velmora

#endif  // VELMORA_INITIATION_CANDIDATE_TRACK_H
