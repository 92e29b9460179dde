// A host session that writes everything the library answers (every valid row element, the
// deleted ids, every beam answer) to one file, so that the outputs of two builds (x86-64 and
// 32-bit x86) can be compared byte for byte.
//
// The scenario is fixed and computed without the C maths library: its sin, cos and atan2 are
// different implementations on i386 and can differ in the last bit, which would change the
// inputs rather than test the library. Targets move at constant range rate and azimuth rate,
// noise is a sum of uniforms, and all inputs are formed by exactly rounded operations.
//
// Usage: session_digest OUTPUT_FILE [radar]. With "radar" the session first sets the tracking
// profile velmora_profile_for_radar gives for the scenario's own noise. Exits 1 when the scenario
// started no track or served no beam dwell, so that an empty comparison never passes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "velmora.h"
#include "velmora_profile.h"

namespace {

// xorshift64: the same sequence on every platform.
unsigned long long state = 0x9E3779B97F4A7C15ull;
double uniform() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
}
// Approximately standard normal: the sum of twelve uniforms less six.
double noise() {
  double sum = -6;
  for (int i = 0; i < 12; ++i) sum += uniform();
  return sum;
}

struct Target {
  double range;         // [m]
  double azimuth;       // [deg]
  double range_rate;    // [m/s]
  double azimuth_rate;  // [deg/s]
};

const int prt_us = 100;
const double scan_s = 4;
// Blind speed at freq_code 0: c / (2 f prt).
const double blind_speed = 150000 / (16.8 * prt_us);

DataRev report(const Target& t, double dt, int time_ms) {
  DataRev r;
  std::memset(&r, 0, sizeof r);
  double azimuth = t.azimuth + t.azimuth_rate * dt + 0.3 * noise();
  while (azimuth >= 360) azimuth -= 360;
  while (azimuth < 0) azimuth += 360;
  // Closing speed, folded into one blind-speed interval as the radar measures it.
  double radial = -t.range_rate + 1.5 * noise();
  while (radial >= blind_speed / 2) radial -= blind_speed;
  while (radial < -blind_speed / 2) radial += blind_speed;
  r.range = static_cast<float>(t.range + t.range_rate * dt + 8 * noise());
  r.azimuth = static_cast<float>(azimuth);
  r.elevation = static_cast<float>(3 + 0.2 * noise());
  r.radial_velocity = static_cast<float>(radial);
  r.amplitude = static_cast<float>(10 + uniform());
  r.time_ms = time_ms;
  r.prt = prt_us;
  return r;
}

Track rows[VelmoraLimits::max_rows][VelmoraLimits::row_elements];
int deleted[VelmoraLimits::max_deleted_ids];

}  // namespace

int main(int argc, char** argv) {
  const bool radar = argc == 3 && std::strcmp(argv[2], "radar") == 0;
  if (argc != 2 && !radar) {
    std::fprintf(stderr, "usage: session_digest OUTPUT_FILE [radar]\n");
    return 2;
  }
  if (radar) {
    // 8 m, 0.3 degrees (written as radians without the maths library), 1.5 m/s.
    VelmoraProfile profile{};
    velmora_profile_for_radar(&profile, 8, 0.3 / 180 * 3.14159265358979, 1.5);
    if (velmora_set_profile(&profile) != 0) return 2;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 2;
  }

  RadarPara params;
  std::memset(&params, 0, sizeof params);
  params.height_offset = 10;
  params.revisit_period[0] = params.revisit_period[1] = params.revisit_period[2] = scan_s;
  params.confirm_plot_count = 3;
  params.init_speed_max = 700;
  params.init_speed_min = 20;
  params.q_model1 = 0.5f;
  params.q_model2_fast = 5;
  params.q_model2_slow = 2;
  params.q_model3_fast = 40;
  params.q_model3_slow = 10;
  Velmora* lib = Data_Process_Factory::GetB();
  lib->track_process_parameters_initial(params);

  Target targets[] = {{20000, 15, -150, 0.05},
                      {32000, 160, 120, -0.3},
                      {25000, 300, 40, 0.5},
                      {55000, 45, -160, 0},
                      {12000, 230, 60, -0.6}};
  int rowCount = 0, deletedCount = 0, mostRows = 0, dwells = 0;

  struct Batch {
    std::vector<DataRev> reports;
    int type, counter, beam_track_id;
  };
  // Files one batch, runs its mode, records the answer and asks for the beam.
  auto send = [&](Batch b) -> TrackingBeam {
    const int count = static_cast<int>(b.reports.size());
    if (b.reports.empty()) b.reports.push_back(report(Target(), 0, 0));  // header only
    b.reports[0].report_type = b.type;
    b.reports[0].cycle_counter = b.counter;
    b.reports[0].report_count = count;
    b.reports[0].beam_track_id = b.beam_track_id;
    const int mode = lib->data_preprocess(b.reports.data());
    lib->track_process(rows, &rowCount, deleted, &deletedCount, mode);
    if (mode == 1 || mode == 3) {
      if (rowCount > mostRows) mostRows = rowCount;
      std::fwrite(&rowCount, sizeof rowCount, 1, out);
      for (int i = 0; i < rowCount; ++i) {
        int points = rows[i][0].point_count;
        if (points < 1 || points > 10) points = 1;
        std::fwrite(rows[i], sizeof(Track), static_cast<size_t>(points), out);
      }
      std::fwrite(&deletedCount, sizeof deletedCount, 1, out);
      std::fwrite(deleted, sizeof(int), static_cast<size_t>(deletedCount), out);
    }
    TrackingBeam beam;
    std::memset(&beam, 0, sizeof beam);
    lib->Beam_Ctrl(&beam, rows, &rowCount);
    std::fwrite(&beam, sizeof beam, 1, out);
    return beam;
  };

  const int scans = 60;
  for (int k = 0; k < scans; ++k) {
    const double t0 = k * scan_s;
    const int ms = k * 4000;
    // One batch with every target and a little clutter, two to release it from the hold-back,
    // and the search cycle.
    Batch search = {std::vector<DataRev>(), 0, 16 * k + 1, 0};
    for (const Target& t : targets) search.reports.push_back(report(t, t0, ms + 10));
    for (int c = 0; c < 3; ++c) {
      const Target clutter = {5000 + 60000 * uniform(), 360 * uniform(), 0, 0};
      search.reports.push_back(report(clutter, 0, ms + 20));
    }
    send(search);
    send(Batch{std::vector<DataRev>(), 0, 16 * k + 2, 0});
    send(Batch{std::vector<DataRev>(), 0, 16 * k + 3, 0});
    TrackingBeam beam = send(Batch{std::vector<DataRev>(), 0, 16 * k + 16, 0});
    if (k == 8 && rowCount > 0) lib->tracking_start(rows[0][0].track_id);
    // Up to three dwells between scans on the first target, whichever track holds the beam.
    for (int d = 1; d <= 3 && beam.valid == 1; ++d) {
      ++dwells;
      const int dwell_ms = ms + 330 * d;
      Batch dwell = {std::vector<DataRev>(1, report(targets[0], t0 + 0.33 * d, dwell_ms)), 1,
                     16 * k + 16, beam.track_id};
      beam = send(dwell);
    }
  }
  Data_Process_Factory::Destroy();
  std::fclose(out);
  std::printf("%d scans, %d beam dwells, at most %d rows in one output\n", scans, dwells, mostRows);
  return mostRows > 0 && dwells > 0 ? 0 : 1;
}
