// ChainGrowth: the candidate chains lengthened by the plots of one run.
//
// Two stages grow chains, in this order: extension, where a chain of two or more plots takes a
// plot that passes the statistical gate on its constant-velocity estimate, the turn limit and the
// range-change and radial-velocity sign tests; and seed pairing, where a seed (a one-plot chain)
// takes a plot whose distance matches a speed in the window. Both only look at chains whose last
// record was made in an earlier run, and share every other step (grow): each (plot, chain) pair
// is tested plot by plot, chain by chain within a plot; a chain that several plots pass forks,
// a plot that passes several chains lengthens all of them and is marked used; every fork beyond a
// chain's first counts against the chain bound; then one new chain per passing pair is appended
// after all existing chains, and the sources are removed.
//
// With the settings' noise_aware, the turn limit and the radial-velocity sign tests allow for the
// measurement noise (the source says how), and with noise_aware_window the seed's speed window
// too; the fast form's pairing reach then grows with the window.
//
// The fast form tests a chain only against the plots within its reach (PairGathering over the
// plots filed once per run); the direct form tests every pair. Both make the same chains in the
// same order.
#ifndef VELMORA_INITIATION_CHAIN_GROWTH_H
#define VELMORA_INITIATION_CHAIN_GROWTH_H

#include <QVector>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "estimation/gate_reach.h"
#include "estimation/initial_estimates.h"
#include "initiation/candidate_chain.h"
#include "interface/velmora.h"
#include "plots/pair_gathering.h"
#include "plots/plot_grid.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"

namespace velmora {

class ChainGrowth {
 public:
  // Files the plots both stages look up (the fast form only).
  void file(const QVector<PlotRecord>& plots,
            const InitiationSettings& settings,
            CandidateGathering form);

  // Extension and seed pairing on plots already filed; max_pairs bounds the pairs the fast form
  // lists before it tests every pair instead.
  void extend(QVector<PlotRecord>& plots,
              QVector<CandidateChain>& chains,
              const RadarPara& params,
              const InitiationSettings& settings,
              CandidateGathering form,
              std::size_t max_pairs);
  void pair(QVector<PlotRecord>& plots,
            QVector<CandidateChain>& chains,
            const RadarPara& params,
            const InitiationSettings& settings,
            CandidateGathering form,
            std::size_t max_pairs);

  // The smaller and larger principal variances of a converted position's noise
  // (converted_principal_variances) [m^2].
  struct PrincipalVariances {
    double low, high;
  };

  // What the tests read of a chain's last records, gathered side by side so the plot loop stays
  // in cache. The chains are not written before the new chains are appended, so the record
  // pointer holds.
  struct Tip {
    int chain;  // index in the chain list
    const ChainRecord* last;
    double x, y;    // position of the last record [m]
    double kx, ky;  // position of the record before it (a seed: the last record's own)
    double range, radial_velocity;
    std::int32_t time_ms;
    // The reach of the last record's estimate (extension's fast form only, otherwise null), kept
    // apart so that the tips stay small.
    const ChainGateReach* reach;
    // The noise-aware tests only: the last position's noise, whether the chain's last step is
    // long enough for a direction (extension), the last plot's blind speed [m/s].
    PositionNoise noise;
    bool last_step_directed;
    double blind_speed;
    // Extension's noise-aware turn test: the principal variances of the last position's noise.
    PrincipalVariances principal;
  };

 private:
  // Phases 1 to 3 of both stages: passes(p, plot, tip, px, py, filed, g) is the stage's test of
  // one pair, plot number p at (px, py) (filed: a position the grid holds) and g its gate
  // statistic (0 for pairing); reach(tip, T) the tip's reach [m] over steps of at most T seconds
  // either way.
  template <typename Reach, typename Passes>
  void grow(QVector<PlotRecord>& plots,
            QVector<CandidateChain>& chains,
            const QVector<Tip>& tips,
            const InitiationSettings& settings,
            bool fast,
            std::size_t max_pairs,
            Reach reach,
            Passes passes);

  // The widened speed window: each plot's position noise, formed once a pairing (noise_of_plots).
  void noise_of_plots(const QVector<PlotRecord>& plots, const InitiationSettings& settings);

  PairGathering pairs_;
  std::vector<ChainGateReach> reaches_;    // extension's tips' reaches, kept between cycles
  std::vector<PositionNoise> plot_noise_;  // by plot, kept between cycles
  // Extension's noise-aware tests, by plot: the principal variances and the blind speed [m/s].
  std::vector<PrincipalVariances> plot_principal_;
  std::vector<double> plot_blind_speed_;
};

}  // namespace velmora

#endif  // VELMORA_INITIATION_CHAIN_GROWTH_H
