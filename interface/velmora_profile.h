/* The tracking profile of the velmora radar tracking library.
 *
 * The processor of velmora.h is tuned, as constants, for one radar: its measurement accuracy, that
 * radial velocity is always measured, its gate limits and its deletion rules. The profile gathers
 * those values in one record that a host may replace, so the library also tracks well on radars
 * those constants were not made for. Its defaults are exactly those constants: a host that never
 * calls these functions gets every output bit of velmora.h unchanged.
 *
 * The profile belongs to the process, not to a processor: it may be set before the first GetB(),
 * it survives Destroy(), and a later GetB() starts with the profile in force. A profile set with
 * velmora_set_profile() takes effect from the next data_preprocess() call, so a search cycle or a
 * beam dwell never sees two profiles. These functions may be called between any two interface
 * calls, from the host's one calling thread, like every other call of the library.
 *
 * Versioning: the first field is the record's size in bytes as the caller knows it. A later
 * library with a longer record accepts an older host's shorter one (the fields it lacks keep
 * their defaults) and never writes past the size it is given. The record only grows at its end;
 * the sizes it has had: 128 (up to clock_period_ms), 136 (up to max_candidate_chains). A function
 * below that fills a record reads its size field first: when that names an earlier size, it
 * writes that many bytes and leaves the size as it is; any other value (an uninitialised record
 * too) is taken as this version's record, which is filled whole. A host that fills a record of
 * its own version therefore zeroes it first (VelmoraProfile p = {0}; in C), so that stack
 * garbage cannot name an earlier size.
 *
 * Field numbers: velmora_set_profile() reports the first invalid field by its 1-based position in
 * the record (size is field 1); VELMORA_PROFILE_FIELDS lists the fields in that order.
 *
 * This header is self-contained and compiles as C99, C++11 and later.
 */
#ifndef VELMORA_PROFILE_H
#define VELMORA_PROFILE_H

#include <stdint.h>

#include "velmora_export.h"

/* Upper bounds of the accuracies (fields 3-5) and of the model set's noises (fields 31-33), and
 * the shortest clock period (field 19): values a real radar is far from, beyond which the
 * filters' double-precision arithmetic cannot stay sound. velmora_set_profile refuses a record
 * beyond them, and velmora_profile_for_radar's arguments are bounded alike (its range sigma
 * after the ground-range share is added).
 *
 * The accuracies. An update subtracts K S K' from the predicted covariance, and the whole-chain
 * start inverts its information matrix, which weighs range by 1 / sigma_r^2 against azimuth by
 * 1 / (r sigma_a)^2: each loses about as many of its 16 digits as the ratio of the variances it
 * combines has. At a range sigma of 2^32 m (1.8e19 m^2 against (30 km x 0.02 rad)^2 = 3.6e5 m^2
 * across the line of sight) the fit lost them all and a new track went NaN. At the bounds that
 * ratio stays below about 1e5, the covariances' squares and the innovation covariance's
 * determinants far inside the double range, and every bound lies orders of magnitude beyond a
 * radar's accuracy:
 *   - range: 100 km measures no range within a surveillance radar's coverage (radars measure it
 *     to metres or a few hundred metres);
 *   - azimuth: 1 rad measures no direction (a direction uniform on the circle has 1.8 rad), and
 *     the linearised measurement, taking the error's sine for the error, is off by a fifth there
 *     (a radar's beam measures azimuth to a degree, 0.017 rad, or far better);
 *   - radial velocity: 10 km/s is faster than anything that flies (radars measure it to a few
 *     m/s). */
#define VELMORA_MAX_RANGE_SIGMA_M 1e5
#define VELMORA_MAX_AZIMUTH_SIGMA_RAD 1.0
#define VELMORA_MAX_RADIAL_VELOCITY_SIGMA_MPS 1e4

/* The model set's process-noise intensities, taken over one turn T of a slow antenna (12 s): a
 * white acceleration of intensity q wanders the velocity by sqrt(q T) and the position by
 * sqrt(q T^3 / 3); a white jerk wanders the acceleration by sqrt(q T) and the position by
 * sqrt(q T^5 / 20); a Singer intensity q = 2 alpha sigma_a^2 holds manoeuvres of sigma_a. At the
 * bounds the predicted position variance over that turn stays within about 1e8 times that of a
 * plot measured to 1 m, so the update P - K S K', whose rounding is 1e-16 of the predicted
 * covariance, keeps half the posterior's digits; with a quiet model at 1e12 it kept none and
 * every track went NaN at its first update. The bounds are velocity changes of 1100 m/s in a
 * turn (field 31), an acceleration wandering by 350 m/s^2 (35 g) in a turn (field 32) and a held
 * manoeuvre of 500 m/s^2, 50 g (field 33): no aircraft approaches them (the defaults are 0.1,
 * 0.01 and about 150). */
#define VELMORA_MAX_WHITE_ACCELERATION_INTENSITY 1e5 /* [m^2/s^3] */
#define VELMORA_MAX_WHITE_JERK_INTENSITY 1e4         /* [m^2/s^5] */
#define VELMORA_MAX_SINGER_INTENSITY 1e5             /* [m^2/s^5] */

/* A time step on a wrapping clock is the shortest difference modulo its period P, in
 * [-P/2, P/2): a step of half the period or more folds onto a shorter one, or backwards (at
 * P = 1000 ms every 2 s scan folds to 0 and nothing tracks). So a period must exceed twice the
 * longest step a track predicts over: the step bound (field 25) where one is set, and in any case
 * this many seconds, since coasting steps by the antenna's turn, a plot comes about a turn after
 * its track's time, and no surveillance antenna turns slower than once a minute. */
#define VELMORA_MIN_CLOCK_STEP_S 60.0

/* The sizes the record has had before this version's, oldest first (see Versioning): X(size)
 * for each. */
#define VELMORA_PROFILE_EARLIER_SIZES(X) X(128) X(136)

/* The layout is the same under every ABI a host may use (32-bit Windows and Linux, 64-bit): no
 * field straddles alignment, 8-byte fields start at multiples of 8 and the size is a multiple of
 * 8, so no compiler inserts padding. */
typedef struct VelmoraProfile {
  /* Each field's unit, default and valid values are in the field table after the record. */
  /* 1. Size of this record in bytes as the caller knows it: sizeof(VelmoraProfile). The
   * functions below that fill a record also set it. */
  uint32_t size;

  /* 2. Whether the radar measures radial velocity. 1 (default): every filter, gate and initiation
   * test uses range, azimuth and the folded radial velocity. 0: they use a two-component
   * measurement, range and azimuth only (the normalised innovation then has two degrees of
   * freedom); the report's radial_velocity is ignored, nothing is folded, initiation's
   * radial-velocity sign tests (chain extension and seed pairing) are skipped and plot merging
   * compares no radial velocity. The value is still echoed in meas_radial_velocity. */
  int32_t radial_velocity_measured;

  /* 3.-5. Measurement accuracy, one standard deviation: the measurement noise of every filter
   * update and gate, and of the converted covariance that starts a track. Defaults 10 m,
   * 0.02 rad, 2 m/s. The radial-velocity one is ignored while
   * radial_velocity_measured is 0, but must still be valid. */
  double range_sigma_m;
  double azimuth_sigma_rad;
  double radial_velocity_sigma_mps;

  /* 6. How far a precise radial velocity may pull a track whose velocity is still poorly known.
   * 0 (default): the radial velocity always weighs with its own sigma. k > 0: in every gate and
   * update (search, beam and initiation's gate) its variance is raised by k times the variance of
   * the estimate's own predicted radial velocity, H_rv P H_rv^T, so
   *   R_rv = sigma_rv^2 + k H_rv P H_rv^T.
   * While the velocity is poorly known the radial velocity then weighs little, and a young track
   * learns its velocity from positions first instead of being pulled toward a wrong tangential
   * velocity by the linearisation; once the estimate is good, R_rv returns towards sigma_rv^2.
   * Ignored while radial_velocity_measured is 0. */
  double radial_velocity_inflation;

  /* 7. Range the filters and gates compare with the track's horizontal range. 0 (default): the
   * report's slant range as it is. 1: the ground range sqrt(range^2 - height^2), with the plot's
   * height range * sin(elevation) (a height not below the range gives ground range 0), in every
   * filter update, gate statistic and motion test and in the positions initiation forms; the
   * predicted radial velocity is projected onto the slant line of sight (times ground / slant
   * range, as for a level target); and the elevation test takes the track's elevation at its
   * position predicted (at constant velocity) to the plot's time, so it compares like with like
   * (atan2(height, ground range) of the track is asin(height / range) of its plot) even for a
   * high aircraft near the radar, whose elevation changes by degrees within one scan. Plot
   * elevations, meas_range, the merging gates, the range window and the initiation zones keep
   * the slant range. */
  int32_t ground_range_from_height;

  /* 8. The search gate's motion test. 1 (default): the horizontal distance a plot may lie from
   * the track is tabled by the distance s the track can have moved (300 m below s = 100 m, 3 s up
   * to 300 m, 1200 m beyond). 0: no motion test; the elevation and model tests alone decide. */
  int32_t motion_test;

  /* 9., 10. Model-gate limits of the search cycle and the tracking-beam dwell on the statistic g
   * (the normalised innovation squared nu' S^-1 nu of the plot under one manoeuvre model): a plot
   * passes a model when g * g < limit * limit. Defaults 3 and 3 (g * g < 9). (As g is already
   * chi-square distributed, a limit L on g admits what a chi-square test at L would.) */
  double search_gate_limit;
  double beam_gate_limit;

  /* 11. Elevation test of the search gate: the track's elevation atan2(height, horizontal range)
   * (height: the mean of its latest plot heights) and the plot's asin(height / slant range) may
   * differ by at most this many degrees. */
  double elevation_limit_deg;

  /* 12. Initiation's extension gate on the same statistic g of the plot against a chain's
   * constant-velocity estimate: a plot may lengthen a chain when g * g <= limit * limit. */
  double initiation_gate_limit;

  /* 13. Initiation's turn limit: a chain may turn by less than this many degrees between its last
   * step and the step to the plot. */
  double initiation_turn_limit_deg;

  /* 14.-16. Plot-merging gates of the search batches and the beam dwell: two plots within all
   * of them (|difference| <= gate, compared in single precision) are one echo and the stronger
   * stands for both. Defaults 80 m, 6 degrees of azimuth, 2 m/s of radial velocity (the
   * radial-velocity gate applies where the work mode compares it, and never while
   * radial_velocity_measured is 0). */
  double merge_range_gate_m;
  double merge_azimuth_gate_deg;
  double merge_radial_velocity_gate_mps;

  /* 17., 18. Deletion: a search track is removed after this many search cycles in a row without
   * a plot, a beam-served track after this many empty dwells in a row. */
  int32_t search_miss_limit;
  int32_t beam_miss_limit;

  /* 19. Period of the host's clock [ms]. 0 (default): report times are plain integers and a time
   * step is their difference. P > 0: the clock wraps every P ms (86400000 for a time-of-day
   * clock, 4294967296 for a free-running 32-bit counter), and every time step the library forms
   * (initiation, search cycle, beam dwell) is the shortest signed difference modulo P, in
   * [-P/2, P/2), so tracks and chains pass the wrap untouched; a coasted track's time that
   * leaves the 32-bit range is brought back by whole periods. time_s in the rows stays
   * time_ms / 1000 of the host's own clock. */
  int64_t clock_period_ms;

  /* 20. The most candidate chains the track initiation keeps. 0 (default): the library's own
   * bound, five chains for every plot one antenna turn can deliver (12,000; ordinary traffic,
   * even 500 tracks among 2400 plots a turn, stays below it, so it changes nothing there). In
   * dense clutter the chains would otherwise multiply from cycle to cycle (a chain that several
   * plots pass forks into one chain per plot) until the search cycle takes many antenna turns and
   * memory runs out. N > 0 replaces it: once N chains exist, a chain is still lengthened by the
   * first plot that passes it, but forks no further and plots start no new seed; so a cycle ends
   * with at most N chains (or as many as it began with), and its initiation work is bounded by N
   * times its plots. A host that sets N above the library's bound takes the memory it needs. */
  int64_t max_candidate_chains;

  /* 21. The IMM's model likelihood, the density of the chosen plot under each manoeuvre model
   * from that model's statistic g. 0 (default): exp(-g / 2) / sqrt(2 pi D) with D the determinant
   * of the range-azimuth block of the innovation covariance S_j, whatever the measurement's size.
   * 1: the Gaussian N(0, S_j) of the whole measurement, exp(-g / 2) / sqrt((2 pi)^M det S_j) with
   * M = 3 (or 2 without radial velocity), consistent with g, which uses the same S_j. With radial
   * velocity, 0 over-weights the wide models on straight flight and the track's velocity error
   * then stays large at any age. */
  int32_t imm_consistent_likelihood;

  /* 22. How a confirmed chain starts its track. 0 (default): the three-point start, position and
   * velocity from the chain's last two plots and acceleration from its last three, the same in
   * every manoeuvre model. 1: the whole-chain fit, a weighted least-squares fit of position and
   * velocity (constant velocity) to every plot of the chain, in the filters' measurement model:
   * each plot's range (ground or slant, as field 7 says) and azimuth with their sigmas, and with
   * radial velocity each plot's radial velocity folded by its blind speed (one the fit cannot
   * yet place within half its blind speed by three sigma is left out); acceleration 0. The
   * covariance is the fit's; each model adds the acceleration variance its own noise intensity
   * settles at (s_j / (2 alpha), alpha = 0.2 /s). The new track's row then holds the fit at every
   * plot's time (see Track in velmora.h). A young track's position and velocity errors are
   * smaller, above all with radial velocity. */
  int32_t track_start;

  /* 23. The IMM's Markov matrix. 0 (default): staying probabilities 0.8, 0.4 and 0.8 (rows
   * 0.8 0.15 0.05 / 0.3 0.4 0.3 / 0.05 0.15 0.8), whose stationary law (0.4, 0.2, 0.4) keeps a
   * tenth of the predicted weight on the manoeuvre model in straight flight. p in (0, 1): every
   * model stays with probability p and switches to each other with (1 - p) / 2, so a quiet track
   * stays quiet and a manoeuvre is still taken up within a scan or two (0.95: one switch in 20
   * scans). */
  double imm_stay_probability;

  /* 24. The fastest target the host tracks [m/s]. 0 (default): no bound. v > 0: v m/s. v < 0:
   * -v times the host's RadarPara init_speed_max, read at every cycle (-1: the fastest target
   * the host lets initiation pair; no bound while init_speed_max is not positive). A plot whose
   * update would make a track faster than the bound does not associate with it, in the search
   * cycle and the beam dwell alike: a track that takes a plot implying such a speed has taken
   * another target's plot or a glint, and would then sweep its gate across its neighbours'. A
   * track whose estimate still leaves the bound without such a plot (a coast carries a manoeuvre
   * forward) is corrected at the end of its cycle: each model's velocity, and the combined one,
   * scaled down to the bound with its course kept, so that no row shows a speed above it. A new
   * track's first row is its chain's own estimate and is not corrected. */
  double max_target_speed_mps;

  /* 25. The longest time a track may be predicted over [s]. 0 (default): no bound. T > 0: a plot
   * more than T seconds from the track's time, later or earlier, does not associate with it in
   * the search cycle or the beam dwell (after a jump of the host's clock a track would otherwise
   * take a plot a day newer and be thrown far off); the track then coasts and is removed after
   * its miss limit, and new tracks start on the plots. Coasting still steps by the revisit
   * period or the beam period, and moves the track's time on, so a track's next plot lies about
   * one antenna turn from its time however many turns it coasted. */
  double max_prediction_step_s;

  /* 26. Noise-aware initiation tests. 0 (default): the seed's speed window, the turn limit and
   * the radial-velocity sign tests compare the plots' positions and radial velocities as if they
   * were exact. 1: each test allows for the measurement noise (fields 3 to 5, converted to x-y at
   * each plot's range):
   *   - a seed pairs with a plot whose distance d lies in the speed window widened on both sides
   *     by 3 sigma of the noise of the displacement along it (at 30 km with 0.02 rad that sigma
   *     is some 850 m across the line of sight: a 250 m/s target 4 s on can seem to move twice as
   *     far);
   *   - the turn limit applies only where both steps, the chain's last and the one to the plot,
   *     are longer than 3 sigma of their noise across them (a shorter step has no meaningful
   *     direction);
   *   - the radial-velocity sign tests (pairing and extension) apply only where both plots'
   *     radial velocities are unambiguous, their blind speed at least twice init_speed_max (the
   *     fastest target initiation starts; a folded radial velocity's sign says nothing about the
   *     target's), and then refuse a pair only when both lie more than 3 sigma from 0 on opposite
   *     sides.
   * 2: the turn limit and the sign tests as with 1, the speed window exact. The widened window
   * starts tracks sooner on slow and distant targets (on a recorded hour of a secondary radar it
   * took the purity from 0.973 to 0.993) but also pairs more clutter: in a simulated day of 200
   * aircraft among 100 clutter plots a turn it started a tenth more tracks, most of them false.
   * The turn and sign tests alone cost no false tracks there. */
  int32_t initiation_noise_aware;

  /* 27. How the search cycle hands its gated plots to tracks (each track takes at most one plot,
   * each plot goes to at most one track). 0 (default): greedy, the pair of smallest statistic g
   * first (the earlier track, then the earlier plot, on ties), withdrawing every other pair of
   * its track or plot. 1: the assignment of least total cost, a pair costing its g and a track or
   * plot left without a partner costing search_gate_limit; where the closest pair blocks two
   * that together fit better, as where two tracks cross, greedy leaves a track to coast or takes
   * a plot from the other target, and 1 takes the two. Ties go to the earlier tracks (a later
   * track takes a plot from an earlier one only for a strictly smaller total), then to the
   * earlier plot. */
  int32_t assignment_optimal;

  /* 28. The chain's fit test at confirmation. 0 (default): none. p in (0, 1): a chain that has
   * reached the confirmation length confirms only when the statistic of its whole-chain fit (as
   * in field 22, whichever start is chosen; the weighted sum of squared residuals) lies below
   * the p-quantile of a chi-square with (measurements - 4) degrees of freedom, two measurements a
   * plot and one for each radial velocity the fit uses; a chain that fails is dropped. Clutter that
   * happens to pass every step's gate rarely fits one straight flight; a true target in straight
   * flight fails with probability 1 - p, and one that manoeuvres hard during its chain more often.
   */
  double confirmation_fit_probability;

  /* 29. The IMM's three motion models, in every search cycle, search gate and beam dwell.
   * 0 (default): three Singer models (manoeuvre decay 0.2 /s) of one transition matrix, with
   * RadarPara's intensities q_model1 to q_model3 by the track's speed. 1, quiet, accelerating and
   * manoeuvring: model 1 nearly constant velocity (white acceleration, no acceleration held);
   * model 2 along the track's heading nearly constant acceleration (white jerk: an acceleration
   * persists from scan to scan, so a gentle speed change is followed without the lag of a model
   * that lets it decay) and across it as quiet as model 1 (so a turn does not inflate the speed);
   * model 3 the Singer manoeuvre model. A quiet, sticky IMM (field 23 near 1) of Singer models
   * trails an aircraft's gentle along-track acceleration by seconds; set 1 with it follows the
   * change. */
  int32_t imm_model_set;

  /* 30. Reserved for a later model set's option: must be 0. */
  int32_t reserved_model_set;

  /* 31.-33. The process-noise intensities of model set 1, each 0 for its default; must be 0 with
   * set 0 (whose intensities are RadarPara's). 31: model 1's white acceleration [m^2/s^3],
   * default 0.1 (0.6 m/s of velocity wander in a 4 s scan). 32: model 2's white jerk along the
   * heading [m^2/s^5], default 0.01 (an acceleration wanders by 0.2 m/s^2 a 4 s scan). 33: model
   * 3's Singer intensity 2 * 0.2 /s * sigma_a^2 [m^2/s^5], default RadarPara's q_model3 schedule by
   * speed as in set 0 (150 is a 19 m/s^2 manoeuvre). */
  double imm_model_noise_1;
  double imm_model_noise_2;
  double imm_model_noise_3;
} VelmoraProfile;

/* X(type, name) for every field in record order; a field's number is its position here. */
#define VELMORA_PROFILE_FIELDS(X)           \
  X(uint32_t, size)                         \
  X(int32_t, radial_velocity_measured)      \
  X(double, range_sigma_m)                  \
  X(double, azimuth_sigma_rad)              \
  X(double, radial_velocity_sigma_mps)      \
  X(double, radial_velocity_inflation)      \
  X(int32_t, ground_range_from_height)      \
  X(int32_t, motion_test)                   \
  X(double, search_gate_limit)              \
  X(double, beam_gate_limit)                \
  X(double, elevation_limit_deg)            \
  X(double, initiation_gate_limit)          \
  X(double, initiation_turn_limit_deg)      \
  X(double, merge_range_gate_m)             \
  X(double, merge_azimuth_gate_deg)         \
  X(double, merge_radial_velocity_gate_mps) \
  X(int32_t, search_miss_limit)             \
  X(int32_t, beam_miss_limit)               \
  X(int64_t, clock_period_ms)               \
  X(int64_t, max_candidate_chains)          \
  X(int32_t, imm_consistent_likelihood)     \
  X(int32_t, track_start)                   \
  X(double, imm_stay_probability)           \
  X(double, max_target_speed_mps)           \
  X(double, max_prediction_step_s)          \
  X(int32_t, initiation_noise_aware)        \
  X(int32_t, assignment_optimal)            \
  X(double, confirmation_fit_probability)   \
  X(int32_t, imm_model_set)                 \
  X(int32_t, reserved_model_set)            \
  X(double, imm_model_noise_1)              \
  X(double, imm_model_noise_2)              \
  X(double, imm_model_noise_3)

/* The field table, generated below: every field's number, unit, default and valid values; the
 * README's table adds the radar profile's value and what each field changes.
 *
 * The fields (velmora_profile_tables prints this table from the library's field table):
 *
 *  #  field                          unit     default          valid
 *  1  size                           bytes    216              216, or an earlier size
 *  2  radial_velocity_measured       0 / 1    1                0 or 1
 *  3  range_sigma_m                  m        10               above 0, at most 1e5
 *  4  azimuth_sigma_rad              rad      0.02             above 0, at most 1
 *  5  radial_velocity_sigma_mps      m/s      2                above 0, at most 1e4
 *  6  radial_velocity_inflation               0                finite, 0 or above
 *  7  ground_range_from_height       0 / 1    0                0 or 1
 *  8  motion_test                    0 / 1    1                0 or 1
 *  9  search_gate_limit              g        3                finite, above 0
 *  10 beam_gate_limit                g        3                finite, above 0
 *  11 elevation_limit_deg            deg      5                finite, 0 or above
 *  12 initiation_gate_limit          g        8                finite, above 0
 *  13 initiation_turn_limit_deg      deg      60               above 0, at most 180
 *  14 merge_range_gate_m             m        80               finite, 0 or above
 *  15 merge_azimuth_gate_deg         deg      6                finite, 0 or above
 *  16 merge_radial_velocity_gate_mps m/s      2                finite, 0 or above
 *  17 search_miss_limit              cycles   4                1 to 2^31 - 1
 *  18 beam_miss_limit                dwells   5                1 to 2^31 - 1
 *  19 clock_period_ms                ms       0                0, or above 2000 x max(field 25,
 *                                                              60), at most 2^40
 *  20 max_candidate_chains           chains   0                0 to 2^31 - 1
 *  21 imm_consistent_likelihood      0 / 1    0                0 or 1
 *  22 track_start                             0 (three_point)  0 (three_point) or 1 (whole_chain)
 *  23 imm_stay_probability                    0                0, or above 0 and below 1
 *  24 max_target_speed_mps           m/s      0                any finite value
 *  25 max_prediction_step_s          s        0                finite, 0 or above
 *  26 initiation_noise_aware                  0 (exact)        0 (exact), 1 (all) or 2
 *                                                              (turn_and_sign)
 *  27 assignment_optimal             0 / 1    0                0 or 1
 *  28 confirmation_fit_probability            0                0, or above 0 and below 1
 *  29 imm_model_set                           0 (singer)       0 (singer) or 1 (accelerating)
 *  30 reserved_model_set                      0                0
 *  31 imm_model_noise_1              m^2/s^3  0                0 with set 0; with set 1, 0 to 1e5
 *  32 imm_model_noise_2              m^2/s^5  0                0 with set 0; with set 1, 0 to 1e4
 *  33 imm_model_noise_3              m^2/s^5  0                0 with set 0; with set 1, 0 to 1e5
 *
 * End of the field table.
 */

/* The record's size, pinned: a negative array size stops a compiler that lays it out otherwise. */
typedef char velmora_profile_size_check[sizeof(VelmoraProfile) == 216 ? 1 : -1];

#ifdef __cplusplus
extern "C" {
#endif

/* Fills *p with the defaults, every field including size: p may point to a record the host has
 * not initialised, but a size field that happens to name an earlier size is taken as a host's
 * earlier record (see Versioning). */
VELMORA_EXPORT void VELMORA_CDECL velmora_profile_defaults(VelmoraProfile* p);

/* Fills *p, every field including size, with a consistent profile for a radar of the given
 * accuracy; a negative radial_velocity_sigma_mps means a radar without Doppler. The rules:
 *   - the given azimuth and radial-velocity sigmas (no Doppler: radial velocity not measured,
 *     its sigma left at the default);
 *   - ground range from the plot's height, and a range sigma that carries that conversion's
 *     error: sqrt(range_sigma_m^2 + (2000 m * azimuth_sigma_rad)^2), the ground range moving by
 *     h * de for a height h and an elevation error de, taken for an aircraft 2 km up and an
 *     elevation measured as well as the azimuth (10 m, 0.02 rad: 41.2 m);
 *   - no motion test;
 *   - search, beam and initiation gates at the 99 % point of a chi-square with as many degrees
 *     of freedom as the measurement has (11.34 with Doppler, 9.21 without): g is that
 *     statistic;
 *   - radial velocity weighed by how well the track knows its velocity (inflation 1);
 *   - the elevation test and the turn limit, merge gates and miss limits at their defaults, the
 *     merge azimuth gate narrowed to 5 azimuth sigmas where that is below 6 degrees;
 *   - with Doppler, initiation's turn limit and radial-velocity sign tests noise-aware and its
 *     speed window exact (field 26 = 2: the widened window of 1 confirms slow and distant targets
 *     sooner, but in a day of dense clutter it also started a tenth more tracks); without
 *     Doppler the tests exact (field 26 = 0);
 *   - the IMM's likelihood, Markov matrix and model set at their defaults (fields 21, 23 and 29
 *     to 33 are the host's choice: the consistent likelihood improved the simulated scenes with
 *     Doppler but a hard-turning fighter's; a staying probability of 0.95 with model set 1
 *     improved every simulated scene, but made the speed and course errors of a real hour of
 *     airliners larger);
 *   - the fastest target at the host's init_speed_max (field 24 = -1): the host states there the
 *     fastest target it starts, already with the margin two noisy plots need, and the bound
 *     follows a host that changes its parameters;
 *   - the longest prediction 60 s (field 25): five turns of a 12 s en-route antenna, its four
 *     misses and the turn of the next plot, and fifteen of a 4 s approach antenna;
 *   - the greedy assignment (field 27 is the host's choice: 1 made fewer id switches in the
 *     simulated scenes but kept fewer of a real hour's plots on their aircraft's track);
 *   - a new track started from the fit of its whole chain (field 22 = 1), and a chain confirmed
 *     only when that fit passes the chi-square test at 0.999 (field 28).
 * Arguments outside the accuracies' bounds (VELMORA_MAX_RANGE_SIGMA_M, the range sigma after the
 * ground-range share is added, VELMORA_MAX_AZIMUTH_SIGMA_RAD and
 * VELMORA_MAX_RADIAL_VELOCITY_SIGMA_MPS), and non-finite or non-positive range and azimuth
 * sigmas, give a record velmora_set_profile refuses, naming the field. */
VELMORA_EXPORT void VELMORA_CDECL velmora_profile_for_radar(VelmoraProfile* p,
                                                            double range_sigma_m,
                                                            double azimuth_sigma_rad,
                                                            double radial_velocity_sigma_mps);

/* Validates every field of *p. On success the profile takes effect from the next
 * data_preprocess() call and 0 is returned; otherwise nothing changes and the 1-based number of
 * the first invalid field is returned (1 for a null pointer or a size that is neither this
 * version's sizeof(VelmoraProfile) nor an earlier one's; see Versioning). */
VELMORA_EXPORT int VELMORA_CDECL velmora_set_profile(const VelmoraProfile* p);

/* Writes the profile most recently set (or the defaults), every field including size, as far as
 * the record's size goes (see Versioning). */
VELMORA_EXPORT void VELMORA_CDECL velmora_get_profile(VelmoraProfile* p);

/* Reports the processor has dropped since GetB(): in search batches those beyond the 150th of a
 * batch, and those that would have made the reports waiting for their merge, or the merged plots
 * waiting for their search cycle, more than one antenna turn can deliver (2400; see
 * VelmoraLimits in velmora.h); in beam batches those beyond the 150th, or beyond 150 waiting for
 * their dwell cycle; in search and beam batches alike every report whose elevation is NaN or
 * infinite (it has no height to track). A host that calls track_process with every mode
 * data_preprocess returns, sends at most 150 reports a batch and only finite elevations sees 0.
 * 0 without a processor. */
VELMORA_EXPORT int64_t VELMORA_CDECL velmora_dropped_reports(void);

/* Plots the processor has met since GetB() that were older than the newest plot of the track
 * they would have updated: a report stamped before what the track already holds says nothing
 * new, and stepping the filter back over seconds (a dwell stamped before the scan that fed the
 * track) can leave its covariance unsound. In a beam dwell such a plot does not associate: the
 * served track goes on as after a dwell without a plot. In a search cycle it still counts as the
 * cycle's plot of the track it was assigned to (a scan's plots of a beam-served target are older
 * than the dwell plots the track took since, and must not start a second track), but the filter
 * takes no step with it. A host whose reports reach the library in the order of their times sees
 * 0. 0 without a processor. */
VELMORA_EXPORT int64_t VELMORA_CDECL velmora_stale_plots(void);

/* Filter steps the processor has refused since GetB(): an update with a plot, or the coast of a
 * track without one, that would have left an estimate with a non-finite element or a covariance
 * that is not positive definite (floating point can lose both where the filter itself is sound:
 * a process noise so large that the update's (I - K H) P cancels to nothing). A refused update
 * leaves the track to coast and the plot unused; a refused coast leaves the estimate and its time
 * as they were and counts the miss, so such a track ends after its miss limit. Finite, ordinary
 * parameters and profiles never meet it: such a host sees 0. 0 without a processor. */
VELMORA_EXPORT int64_t VELMORA_CDECL velmora_refused_steps(void);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_PROFILE_H */
