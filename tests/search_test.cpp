// Search-cycle tracking through the public interface: tracks are started by the library from
// report batches, then updated, coasted, reported and removed by later search cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/host_params.h"
#include "support/test_host.h"
#include "velmora.h"

namespace {

using velmora_test::make_report;
using velmora_test::TestHost;

constexpr double kPi = 3.141592653589793;

RadarPara search_params() {
  RadarPara p = velmora_tools::host_params({2, 5, 400, 3, velmora_tools::wide_noise});
  p.work_mode = 1;
  return p;
}

// A target's true horizontal position [m] and velocity [m/s].
struct Kinematics {
  double x, y, vx, vy;
};

// The report of a target, with measurement errors added to range [m], azimuth [rad] and radial
// velocity [m/s].
DataRev report_of(const Kinematics& k,
                  double elevation_deg,
                  int time_ms,
                  double dr = 0,
                  double da = 0,
                  double dv = 0) {
  const double r = std::hypot(k.x, k.y);
  double az = std::atan2(k.y, k.x);
  if (az < 0) az += 2 * kPi;
  const double closing = -(k.x * k.vx + k.y * k.vy) / r;
  return make_report(static_cast<float>(r + dr), static_cast<float>((az + da) * 180 / kPi),
                     static_cast<float>(elevation_deg), static_cast<float>(closing + dv), time_ms,
                     20, 0);
}

// A straight, steady target.
Kinematics straight(double x0, double y0, double vx, double vy, double t) {
  return {x0 + vx * t, y0 + vy * t, vx, vy};
}

// One search scan as a radar host delivers it: the batch with the plots, one more batch that
// releases them from the merger's hold-back, and the batch that starts the search cycle. Keeps
// element 0 of every row the cycle wrote and the ids it deleted.
class ScanHost : public TestHost {
 public:
  explicit ScanHost(const RadarPara& p) : TestHost(p) {}

  void scan(std::vector<DataRev> reports) {
    ASSERT_EQ(search(std::move(reports), 16 * cycle_ + 1), 2);
    ASSERT_EQ(search({}, 16 * cycle_ + 2), 2);
    ++cycle_;
    deletedCount = -1;  // stale values: every search cycle starts both counts afresh
    rowCount = -1;
    ASSERT_EQ(search({}, 16 * cycle_), 1);
    cycle_rows.clear();
    for (int r = 0; r < rowCount; ++r) cycle_rows.push_back(rows[r][0]);
    cycle_deleted.assign(deleted.begin(), deleted.begin() + deletedCount);
  }

  // The cycle's row of the track, or null.
  const Track* row_of(int id) const {
    for (const Track& r : cycle_rows) {
      if (r.track_id == id) return &r;
    }
    return nullptr;
  }

  std::vector<Track> cycle_rows;
  std::vector<int> cycle_deleted;

 private:
  int cycle_ = 0;
};

// Confirms one steady target per start position with three noise-free scans 1 s apart, the
// last at time 0, and returns their ids in list order.
std::vector<int> start_tracks(ScanHost& host, const std::vector<Kinematics>& starts) {
  for (int scan = -2; scan <= 0; ++scan) {
    std::vector<DataRev> reports;
    for (const Kinematics& k : starts) {
      reports.push_back(report_of(straight(k.x, k.y, k.vx, k.vy, scan), 4, 1000 * scan));
    }
    host.scan(reports);
  }
  std::vector<int> ids;
  for (const Track& r : host.cycle_rows) {
    EXPECT_EQ(r.point_count, 3);  // a new track's row
    ids.push_back(r.track_id);
  }
  EXPECT_EQ(ids.size(), starts.size());
  return ids;
}

const Kinematics kEastbound = {3000, 3000, 50, 0};
const Kinematics kNorthbound = {-2000, 4000, 0, 60};

TEST(SearchCycle, UpdatedTrackReportsItsPlot) {
  ScanHost host(search_params());
  const int id = start_tracks(host, {kEastbound})[0];

  DataRev rep = report_of(straight(3000, 3000, 50, 0, 1), 6, 1000);
  rep.amplitude = 17;
  rep.attribute1 = 1.5f;
  rep.attribute2 = -2.5f;
  rep.attribute3 = 99;
  for (int b = 0; b < 548; ++b) rep.passthrough[b] = static_cast<unsigned char>(b * 7);
  host.scan({rep});

  ASSERT_EQ(host.cycle_rows.size(), 1u);
  const Track& row = host.cycle_rows[0];
  EXPECT_EQ(row.track_id, id);
  EXPECT_EQ(row.updated, 1);
  EXPECT_EQ(row.point_count, 1);
  EXPECT_EQ(row.beam_cycle_row, 0);
  EXPECT_EQ(row.meas_range, rep.range);
  EXPECT_NEAR(row.meas_azimuth_deg, rep.azimuth, 1e-4);
  EXPECT_NEAR(row.meas_elevation_deg, 6, 1e-4);
  EXPECT_NEAR(row.elevation, 6, 1e-4);
  EXPECT_NEAR(row.height, rep.range * std::sin(6 * kPi / 180), 1e-2);
  EXPECT_EQ(row.meas_radial_velocity, rep.radial_velocity);
  EXPECT_EQ(row.prt, 20);
  EXPECT_EQ(row.amplitude, 17);
  EXPECT_EQ(row.attribute1, 1.5f);
  EXPECT_EQ(row.attribute2, -2.5f);
  EXPECT_EQ(row.attribute3, 99);
  EXPECT_EQ(std::memcmp(row.passthrough, rep.passthrough, 548), 0);
  EXPECT_EQ(row.time_s, 1.0f);
  // A steady target seen without error is where it was reported.
  EXPECT_NEAR(row.x, 3050, 1);
  EXPECT_NEAR(row.y, 3000, 1);
  EXPECT_NEAR(row.speed, 50, 0.5);
  EXPECT_NEAR(row.course, 0, 0.5);
}

TEST(SearchCycle, CoastedTrackStepsByTheRevisitPeriod) {
  RadarPara p = search_params();
  p.revisit_period[0] = 7;
  p.revisit_period[1] = 0.3333f;  // work_mode 1
  ScanHost host(p);
  const int id = start_tracks(host, {kEastbound})[0];
  host.scan({report_of(straight(3000, 3000, 50, 0, 1), 4, 1000)});
  const Track updated = host.cycle_rows.at(0);

  host.scan({});
  ASSERT_EQ(host.cycle_rows.size(), 1u);
  const Track& row = host.cycle_rows[0];
  EXPECT_EQ(row.track_id, id);
  EXPECT_EQ(row.updated, 0);
  EXPECT_EQ(row.time_s, 1.333f);
  EXPECT_NEAR(row.x, updated.x + 0.3333 * 50, 1);  // predicted along the track
  EXPECT_NEAR(row.y, updated.y, 1);
  EXPECT_EQ(row.meas_range, updated.meas_range);  // the echo of the last plot stays
  EXPECT_TRUE(host.cycle_deleted.empty());
}

TEST(SearchCycle, TrackWaitingForTheBeamIsNotCoasted) {
  ScanHost host(search_params());
  const int id = start_tracks(host, {kEastbound})[0];
  host.lib->tracking_start(id);
  for (int cycle = 0; cycle < 6; ++cycle) {
    host.scan({});
    const Track* row = host.row_of(id);
    ASSERT_NE(row, nullptr) << "cycle " << cycle;
    EXPECT_EQ(row->updated, 0);
    EXPECT_EQ(row->time_s, 0.0f);             // neither stepped forward ...
    EXPECT_TRUE(host.cycle_deleted.empty());  // ... nor counted as missed
  }
}

TEST(SearchCycle, FourEmptyCyclesRemoveATrackInTheCallThatStillReportsIt) {
  ScanHost host(search_params());
  const std::vector<int> ids = start_tracks(host, {kEastbound, kNorthbound});
  for (int empty = 1; empty <= 4; ++empty) {
    SCOPED_TRACE(testing::Message() << "empty cycle " << empty);
    // The northbound target keeps being seen.
    host.scan({report_of(straight(-2000, 4000, 0, 60, 2 * empty), 4, 2000 * empty)});
    ASSERT_EQ(host.cycle_rows.size(), 2u);
    const Track* lost = host.row_of(ids[0]);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->updated, 0);
    EXPECT_EQ(host.row_of(ids[1])->updated, 1);
    if (empty < 4) {
      EXPECT_TRUE(host.cycle_deleted.empty());
    } else {
      EXPECT_EQ(host.cycle_deleted, std::vector<int>({ids[0]}));
    }
  }
  host.scan({});
  ASSERT_EQ(host.cycle_rows.size(), 1u);
  EXPECT_EQ(host.cycle_rows[0].track_id, ids[1]);
}

TEST(SearchCycle, DeletionTakesEffectAtTheNextSearchCycleInListOrder) {
  ScanHost host(search_params());
  const std::vector<int> ids = start_tracks(host, {kEastbound, kNorthbound});
  int request[2] = {ids[1], ids[0]};
  host.lib->track_delete(2, request);
  // A merge call removes nothing and leaves both counts alone.
  host.deletedCount = 5;
  ASSERT_EQ(host.search({}, 3), 2);
  EXPECT_EQ(host.deletedCount, 5);
  host.scan({});
  EXPECT_EQ(host.cycle_rows.size(), 2u);  // rows are written before the removal
  EXPECT_EQ(host.cycle_deleted, ids);     // in list order, not request order
  host.scan({});
  EXPECT_TRUE(host.cycle_rows.empty());
  EXPECT_TRUE(host.cycle_deleted.empty());
}

TEST(SearchCycle, DeletionTakesEffectAtTheNextBeamDwell) {
  ScanHost host(search_params());
  const std::vector<int> ids = start_tracks(host, {kEastbound, kNorthbound});
  int request = ids[1];
  host.lib->track_delete(1, &request);
  ASSERT_EQ(host.send({}, 1, 0, 0), 3);
  ASSERT_EQ(host.deletedCount, 1);
  EXPECT_EQ(host.deleted[0], ids[1]);
  host.scan({});
  ASSERT_EQ(host.cycle_rows.size(), 1u);
  EXPECT_EQ(host.cycle_rows[0].track_id, ids[0]);
}

TEST(SearchCycle, BeamServedAndSearchTracksArePrunedEachByItsOwnCycle) {
  ScanHost host(search_params());
  const std::vector<int> ids = start_tracks(host, {kEastbound, kNorthbound});
  const int beam_track = ids[0], search_track = ids[1];
  host.lib->tracking_start(beam_track);
  const TrackingBeam beam = host.beam_ctrl();
  ASSERT_EQ(beam.valid, 1);
  ASSERT_EQ(beam.track_id, beam_track);

  for (int empty = 1; empty <= 3; ++empty) {
    host.scan({});
    EXPECT_TRUE(host.cycle_deleted.empty()) << "search cycle " << empty;
  }
  // Empty dwells count against the beam-served track only.
  for (int dwell = 1; dwell <= 4; ++dwell) {
    ASSERT_EQ(host.send({}, 1, 0, beam_track), 3);
    EXPECT_EQ(host.deletedCount, 0) << "dwell " << dwell;
  }
  // A fourth empty search cycle ends the search track; four missed dwells do not end the
  // beam-served one here.
  host.scan({});
  EXPECT_EQ(host.cycle_deleted, std::vector<int>({search_track}));
  EXPECT_NE(host.row_of(beam_track), nullptr);
  // The fifth empty dwell does.
  ASSERT_EQ(host.send({}, 1, 0, beam_track), 3);
  ASSERT_EQ(host.deletedCount, 1);
  EXPECT_EQ(host.deleted[0], beam_track);
}

// ---- Scenario: two crossing targets and one in a sustained 2 g turn ----------------------------

constexpr double kG = 9.80665;         // [m/s^2]
constexpr double kScanPeriod = 2.0;    // [s]
constexpr double kTurnSpeed = 90;      // [m/s]
constexpr double kTurnAccel = 2 * kG;  // [m/s^2]

// Truth at t [s] after the first scan. A flies east and B north; their paths cross at right
// angles at (1500, 2500), where B passes at t = 45 s and A at t = 75 s, so the two are never
// closer than about 850 m. C flies east, then turns left at 2 g through a full circle (radius
// 413 m, 29 s) from t = 30 s and flies on east.
Kinematics truth(int target, double t) {
  switch (target) {
    case 0:
      return straight(-1500, 2500, 40, 0, t);
    case 1:
      return straight(1500, 700, 0, 40, t);
    default: {
      const double w = kTurnAccel / kTurnSpeed, R = kTurnSpeed / w;  // [rad/s], [m]
      const double t0 = 30, t1 = t0 + 2 * kPi / w, cx = -1000, cy = 1500;
      if (t <= t0) return straight(cx, cy - R, kTurnSpeed, 0, t - t0);
      if (t >= t1) return straight(cx, cy - R, kTurnSpeed, 0, t - t1);
      const double th = w * (t - t0);
      return {cx + R * std::sin(th), cy - R * std::cos(th), kTurnSpeed * std::cos(th),
              kTurnSpeed * std::sin(th)};
    }
  }
}
constexpr double kElevationDeg[3] = {3, 8, 5};

// Gaussian errors from a fixed seed: Box-Muller on the mt19937 sequence, which the C++ standard
// fixes bit for bit, so every standard library draws the same plots.
class Noise {
 public:
  explicit Noise(unsigned seed) : engine_(seed) {}
  double gaussian(double sigma) {
    const double u1 = (engine_() + 0.5) / 4294967296.0, u2 = (engine_() + 0.5) / 4294967296.0;
    return sigma * std::sqrt(-2 * std::log(u1)) * std::cos(2 * kPi * u2);
  }

 private:
  std::mt19937 engine_;
};

// The position error the scenario accepts after convergence, at ground range r [m]. One plot
// puts the target within sigma_p = sqrt(10^2 + (0.02 r)^2) (range and cross-range errors, the
// filter's own measurement noise), and a converged filter averages several plots, so straight
// legs stay well inside 4 sigma_p (a 2-D Gaussian exceeds 4 sigma with probability e^-8, small
// over the 150 rows checked). In the turn the filter lags the manoeuvre: a 2 g target leaves the
// straight-line prediction by a T^2 / 2 per revisit and the manoeuvre model takes a revisit or
// two to absorb it, which adds up to a T^2 = 78 m.
double error_bound(double r) {
  const double sigma_p = std::sqrt(100 + 0.0004 * r * r);
  return 4 * sigma_p + kTurnAccel * kScanPeriod * kScanPeriod;
}

TEST(SearchScenario, CrossingAndTurningTargetsKeepTheirIdsAndStayWithinTheErrorBound) {
  ScanHost host(search_params());
  Noise noise(1);
  auto scan_at = [&](int k) {
    const int time_ms = static_cast<int>(k * kScanPeriod * 1000);
    std::vector<DataRev> reports;
    for (int target = 0; target < 3; ++target) {
      const double dr = noise.gaussian(10), da = noise.gaussian(0.02), dv = noise.gaussian(2);
      reports.push_back(
          report_of(truth(target, time_ms / 1000.0), kElevationDeg[target], time_ms, dr, da, dv));
    }
    host.scan(reports);
  };

  // Each target starts its own track, matched to the target it lies nearest; the noisy first
  // plots may take the initiation a few scans.
  int id_of[3] = {0, 0, 0};
  int scans = 0;
  for (; scans < 12 && !(id_of[0] && id_of[1] && id_of[2]); ++scans) {
    scan_at(scans);
    for (const Track& row : host.cycle_rows) {
      if (row.point_count == 1) continue;
      int nearest = 0;
      double best = 1e300;
      for (int target = 0; target < 3; ++target) {
        const Kinematics truth_now = truth(target, row.time_s);
        const double d = std::hypot(row.x - truth_now.x, row.y - truth_now.y);
        if (d < best) best = d, nearest = target;
      }
      ASSERT_EQ(id_of[nearest], 0) << "a second track on target " << nearest;
      id_of[nearest] = row.track_id;
    }
  }
  ASSERT_TRUE(id_of[0] && id_of[1] && id_of[2]) << "every target starts a track";
  RecordProperty("scans_to_confirm_all", scans);

  double worst_ratio = 0;
  for (int cycle = 1; cycle <= 60; ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle << " after confirmation");
    scan_at(scans - 1 + cycle);
    ASSERT_EQ(host.cycle_rows.size(), 3u) << "no track lost, none added";
    EXPECT_TRUE(host.cycle_deleted.empty());
    for (int target = 0; target < 3; ++target) {
      const Track* row = host.row_of(id_of[target]);
      ASSERT_NE(row, nullptr) << "target " << target << " keeps id " << id_of[target];
      EXPECT_EQ(row->point_count, 1);
      if (cycle <= 10) continue;  // convergence from the three-plot start
      const Kinematics k = truth(target, std::round(row->time_s * 1000) / 1000);
      const double error = std::hypot(row->x - k.x, row->y - k.y);
      const double bound = error_bound(std::hypot(k.x, k.y));
      EXPECT_LE(error, bound) << "target " << target;
      worst_ratio = std::max(worst_ratio, error / bound);
    }
  }
  RecordProperty("worst_error_to_bound_percent", static_cast<int>(worst_ratio * 100));
}

}  // namespace
