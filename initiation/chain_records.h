// The candidate chains' records and the rules every initiation stage shares: the records' life
// (age, status), how a record is made from a plot and from its predecessor, how a chain forks,
// and the bound on the number of chains.
#ifndef VELMORA_INITIATION_CHAIN_RECORDS_H
#define VELMORA_INITIATION_CHAIN_RECORDS_H

#include <QVector>
#include <algorithm>
#include <cstdint>

#include "initiation/candidate_chain.h"
#include "interface/velmora.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"

namespace velmora {

// Chains this long are dropped after confirmation. A new track's row holds one element per plot
// of its chain, and a chain grows by at most one plot per run before this pruning, so no chain
// that reaches confirmation is longer than a row: the bound and the row are one number.
constexpr int max_chain_length = VelmoraLimits::row_elements;
constexpr int max_chain_age = 2;      // a chain bridges at most one cycle without a plot
constexpr int min_confirm_count = 3;  // three plots make the position, velocity and acceleration

// ChainRecord::status.
constexpr std::int32_t status_normal = 0;
constexpr std::int32_t status_lengthened = 1;  // the chain was forked into longer ones this run
constexpr std::int32_t status_duplicate = 2;   // lost to a chain sharing an early plot

// A record made from a plot: the plot's fields, age 1, status 0, no estimate yet.
ChainRecord record_from_plot(const PlotRecord& plot);

// A record's position, formed from its plot's fields as plot_position forms the plot's.
void record_xy(const ChainRecord& r, const InitiationSettings& settings, double& x, double& y);

// A record that follows `previous`, with the two-point estimate from previous's plot to this one.
ChainRecord record_after(const ChainRecord& previous,
                         const PlotRecord& plot,
                         double gate_statistic,
                         const InitiationSettings& settings);

// The source chain with every status cleared, one record longer.
CandidateChain forked_chain(const CandidateChain& source, const ChainRecord& next);

// The candidate-chain bound of the settings (chain_bound). Growing a chain by its first passing
// plot replaces it and leaves the count as it is; every further fork and every new seed adds one,
// and is made only while fewer than `bound` chains would exist (no_chain_bound: always). A dense
// patch of clutter can thus no longer multiply the chains from cycle to cycle, and the chains
// closest to confirmation (lengthened first) keep priority over new pairs and seeds.
class ChainBound {
 public:
  ChainBound(int bound, int chains) : bound_(bound), chains_(chains) {}
  bool allows_another() const { return chains_ < bound_; }
  void add() { ++chains_; }

 private:
  int bound_;
  int chains_;
};

// Removes, in order, the chains the predicate selects.
template <typename Predicate>
void remove_chains_if(QVector<CandidateChain>& chains, Predicate selected) {
  chains.erase(std::remove_if(chains.begin(), chains.end(), selected), chains.end());
}

}  // namespace velmora

#endif  // VELMORA_INITIATION_CHAIN_RECORDS_H
