// A C++ host for the Python module's tests, built against the public headers only.
//
//   python_reference_host layout       prints every record's size and each field's offset and
//                                      size (offsetof, sizeof) as JSON
//   python_reference_host cycle FILE   runs the hand-made session of test_processor.py through
//                                      the C++ interface and writes, for every search cycle,
//                                      the row count, the valid elements of every row and the
//                                      deleted ids, byte for byte
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/host_params.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace {

// ---- layout ----

bool first_field = true;

// Writes one `"name": [offset, size]` pair. The separator goes in front of the pair, not after it,
// so no field needs to know whether it is the last; first_field carries that state between calls.
void field(const char* name, std::size_t offset, std::size_t size) {
  std::printf("%s\"%s\": [%zu, %zu]", first_field ? "" : ", ", name, offset, size);
  first_field = false;
}

// Expands to an expression, not a statement, so calls can be chained with the comma operator,
// which runs them left to right and keeps the printed order that of the list. For an array member
// the size is that of the whole array.
#define FIELD(Record, name) field(#name, offsetof(Record, name), sizeof(Record::name))

// Prints one record's JSON object, with `fields` called while the inner braces are open.
// first_field must be set again before that call, or the record's first pair would begin with a
// comma. `last` drops the comma after the object, which JSON does not allow at the end.
void record(const char* name, std::size_t size, bool last, void (*fields)()) {
  std::printf("  \"%s\": {\"size\": %zu, \"fields\": {", name, size);
  first_field = true;
  fields();
  std::printf("}}%s\n", last ? "" : ",");
}

// This list and the ones below are kept by hand: a member added to the header shows up in the
// output only once it is named here.
void data_rev() {
  FIELD(DataRev, range), FIELD(DataRev, azimuth), FIELD(DataRev, elevation);
  FIELD(DataRev, radial_velocity), FIELD(DataRev, amplitude), FIELD(DataRev, reserved_20);
  FIELD(DataRev, attribute1), FIELD(DataRev, attribute2), FIELD(DataRev, reserved_32);
  FIELD(DataRev, time_ms), FIELD(DataRev, reserved_40), FIELD(DataRev, cycle_counter);
  FIELD(DataRev, reserved_48), FIELD(DataRev, prt), FIELD(DataRev, freq_code);
  FIELD(DataRev, report_count), FIELD(DataRev, reserved_64), FIELD(DataRev, beam_track_id);
  FIELD(DataRev, report_type), FIELD(DataRev, attribute3), FIELD(DataRev, passthrough);
}

void track() {
  FIELD(Track, x), FIELD(Track, y), FIELD(Track, height), FIELD(Track, vx), FIELD(Track, vy);
  FIELD(Track, reserved_20), FIELD(Track, range), FIELD(Track, azimuth);
  FIELD(Track, elevation), FIELD(Track, speed), FIELD(Track, amplitude), FIELD(Track, track_id);
  FIELD(Track, point_count), FIELD(Track, reserved_52), FIELD(Track, updated);
  FIELD(Track, reserved_60), FIELD(Track, beam_tracked), FIELD(Track, course);
  FIELD(Track, spare_flag), FIELD(Track, beam_cycle_row), FIELD(Track, meas_range);
  FIELD(Track, meas_azimuth_deg), FIELD(Track, meas_elevation_deg);
  FIELD(Track, meas_radial_velocity), FIELD(Track, prt), FIELD(Track, time_s);
  FIELD(Track, attribute1), FIELD(Track, attribute2), FIELD(Track, attribute3);
  FIELD(Track, passthrough);
}

void tracking_beam() {
  FIELD(TrackingBeam, valid), FIELD(TrackingBeam, beam_mode), FIELD(TrackingBeam, range);
  FIELD(TrackingBeam, azimuth), FIELD(TrackingBeam, elevation), FIELD(TrackingBeam, track_id);
}

void radar_para() {
  FIELD(RadarPara, reserved_0), FIELD(RadarPara, height_offset);
  FIELD(RadarPara, output_lead_time), FIELD(RadarPara, reserved_12);
  FIELD(RadarPara, init_zone_count), FIELD(RadarPara, init_zone_range_max);
  FIELD(RadarPara, init_zone_range_min), FIELD(RadarPara, init_zone_azimuth_max);
  FIELD(RadarPara, init_zone_azimuth_min), FIELD(RadarPara, beam_zone_count);
  FIELD(RadarPara, beam_zone_range_max), FIELD(RadarPara, beam_zone_range_min);
  FIELD(RadarPara, beam_zone_azimuth_max), FIELD(RadarPara, beam_zone_azimuth_min);
  FIELD(RadarPara, reserved_1016), FIELD(RadarPara, work_mode);
  FIELD(RadarPara, reserved_1024), FIELD(RadarPara, init_speed_max);
  FIELD(RadarPara, init_speed_min), FIELD(RadarPara, revisit_period);
  FIELD(RadarPara, confirm_plot_count), FIELD(RadarPara, reserved_1052);
  FIELD(RadarPara, q_model1), FIELD(RadarPara, q_model2_fast), FIELD(RadarPara, q_model2_slow);
  FIELD(RadarPara, q_model3_fast), FIELD(RadarPara, q_model3_slow);
}

// Unlike the lists above, this one comes from the header's own field macro, so a new profile field
// is printed without a change here.
void profile() {
#define PROFILE_FIELD(type, name) FIELD(VelmoraProfile, name);
  VELMORA_PROFILE_FIELDS(PROFILE_FIELD)
#undef PROFILE_FIELD
}

// The record names are the keys of the output and match those of the module's layouts(), so the
// two can be compared key by key. Only the final call passes true for `last`.
int layout() {
  std::printf("{\n");
  record("DataRev", sizeof(DataRev), false, data_rev);
  record("Track", sizeof(Track), false, track);
  record("TrackingBeam", sizeof(TrackingBeam), false, tracking_beam);
  record("RadarPara", sizeof(RadarPara), false, radar_para);
  record("Profile", sizeof(VelmoraProfile), true, profile);
  std::printf("}\n");
  return 0;
}

// ---- the hand-made session ----

// The target of test_processor.py: inbound on azimuth 45 degrees at 50 m/s, one report a second.
struct Report {
  float range, azimuth, elevation, radial_velocity;
  int time_ms;
};
// Each step of 1000 ms brings the range down by 50 m, in line with 50 m/s. The last report also
// shifts azimuth, elevation and velocity. Times start below zero.
const Report kReports[] = {{4300, 45, 4, 50, -2000},
                           {4250, 45, 4, 50, -1000},
                           {4200, 45, 4, 50, 0},
                           {4150, 45.5f, 6, 48.5f, 1000}};

// Static storage, so both arrays are zero before the library first writes to them.
Track rows[VelmoraLimits::max_rows][VelmoraLimits::row_elements];
int deleted[VelmoraLimits::max_deleted_ids];

// Returns 0, or 2 when the file cannot be opened or closed. Binary mode keeps the bytes as they
// are in memory.
int cycle(const char* path) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return 2;
  RadarPara p = velmora_tools::host_params({2, 5, 400, 3, velmora_tools::wide_noise});
  p.work_mode = 1;
  Velmora* lib = Data_Process_Factory::GetB();
  lib->track_process_parameters_initial(p);

  int rowCount = 0, deletedCount = 0;
  // The batch is taken by value because the header is written into its first record.
  auto send = [&](std::vector<DataRev> batch, int counter) {
    // Counted before the resize below: an empty batch still needs one record to hold the header,
    // but must announce 0 reports.
    const int count = static_cast<int>(batch.size());
    if (batch.empty()) {
      batch.resize(1);
      std::memset(&batch[0], 0, sizeof(DataRev));
    }
    batch[0].report_type = 0;
    batch[0].cycle_counter = counter;
    batch[0].report_count = count;
    batch[0].beam_track_id = 0;
    const int mode = lib->data_preprocess(batch.data());
    lib->track_process(rows, &rowCount, deleted, &deletedCount, mode);
    // Only a search cycle adds to the file, so merge steps leave no trace in it.
    if (mode != 1) return;
    std::fwrite(&rowCount, sizeof rowCount, 1, out);
    for (int r = 0; r < rowCount; ++r) {
      // The first element holds the row's length. A value outside 1 to 10 is taken as one element:
      // 0 or 11 gives 1, while 10 stays 10.
      int n = rows[r][0].point_count;
      if (n < 1 || n > 10) n = 1;
      std::fwrite(rows[r], sizeof(Track), static_cast<std::size_t>(n), out);
    }
    std::fwrite(&deletedCount, sizeof deletedCount, 1, out);
    std::fwrite(deleted, sizeof(int), static_cast<std::size_t>(deletedCount), out);
    // As the module does: rows read are zeroed, so no later row carries their values.
    std::memset(rows, 0, sizeof(Track[10]) * static_cast<std::size_t>(rowCount));
  };

  int scan = 0;
  for (const Report& r : kReports) {
    DataRev d;
    // Clears reserved fields and passthrough too, so the input is the same on every run.
    std::memset(&d, 0, sizeof d);
    d.range = r.range;
    d.azimuth = r.azimuth;
    d.elevation = r.elevation;
    d.radial_velocity = r.radial_velocity;
    d.amplitude = 1;
    d.time_ms = r.time_ms;
    d.prt = 20;
    // Only the last of the four reports carries attributes and a payload, with values that can be
    // recognised in the output.
    if (scan == 3) {
      d.amplitude = 17;
      d.attribute1 = 1.5f;
      d.attribute2 = -2.5f;
      d.attribute3 = 99;
      // The cast keeps the low 8 bits: byte 36 is 252, byte 37 is 259 - 256 = 3.
      for (int b = 0; b < 548; ++b) d.passthrough[b] = static_cast<unsigned char>(b * 7);
    }
    // One scan: the reports, a batch that releases them from the merger's hold-back, and the
    // batch whose counter asks for the search cycle.
    send({d}, 16 * scan + 1);
    send({}, 16 * scan + 2);
    ++scan;
    // Sent after the increment, so the counter is the next multiple of 16: the first scan sends 1,
    // 2, 16 and the last 49, 50, 64.
    send({}, 16 * scan);
  }
  Data_Process_Factory::Destroy();
  // Closing flushes what is still buffered, so a write that fails at that point also ends in 2.
  return std::fclose(out) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  // The exact argument count is part of the match: a missing or extra argument falls through to
  // the usage text and exit code 2.
  if (command == "layout" && argc == 2) return layout();
  if (command == "cycle" && argc == 3) return cycle(argv[2]);
  std::fprintf(stderr, "usage: python_reference_host layout | cycle FILE\n");
  return 2;
}
