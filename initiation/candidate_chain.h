// A candidate chain: the plots initiation has linked as one possible target, oldest first, each
// a ChainRecord with the small Cartesian estimate the chain had at that plot.
#ifndef VELMORA_INITIATION_CANDIDATE_CHAIN_H
#define VELMORA_INITIATION_CANDIDATE_CHAIN_H

#include <QVector>
#include <cstdint>

#include "processor/plot_record.h"

namespace velmora {

struct ChainRecord {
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
  double gate_statistic = 0;   // the extension gate's statistic of this plot (0 for the first two)
  std::int32_t age = 0;
  std::int32_t status = 0;
  HostFields host;  // the plot's
};

using CandidateChain = QVector<ChainRecord>;

}  // namespace velmora

#endif  // VELMORA_INITIATION_CANDIDATE_CHAIN_H
