// A minimal host for integration tests: drives the library only through the public interface,
// exactly as a radar host does (data_preprocess, then track_process with the returned mode).
#ifndef VELMORA_TESTS_SUPPORT_TEST_HOST_H
#define VELMORA_TESTS_SUPPORT_TEST_HOST_H

#include <cstring>
#include <vector>

#include "velmora.h"

namespace velmora_test {

// A report at the given polar position; every other field zero.
inline DataRev make_report(float range,
                           float azimuth_deg,
                           float elevation_deg,
                           float radial_velocity,
                           int time_ms,
                           int prt = 100,
                           int freq_code = 0) {
  DataRev r;
  std::memset(&r, 0, sizeof r);
  r.range = range;
  r.azimuth = azimuth_deg;
  r.elevation = elevation_deg;
  r.radial_velocity = radial_velocity;
  r.amplitude = 1;
  r.time_ms = time_ms;
  r.prt = prt;
  r.freq_code = freq_code;
  return r;
}

inline RadarPara zero_params() {
  RadarPara p;
  std::memset(&p, 0, sizeof p);
  return p;
}

// Owns the processor for the lifetime of a test and holds room for every row a call can write.
class TestHost {
 public:
  // Rows and deleted ids: every row and id the contract lets one call write.
  static constexpr int capacity = VelmoraLimits::max_rows;
  using Row = Track[VelmoraLimits::row_elements];

  explicit TestHost(const RadarPara& params)
      : rows(new Row[capacity]), deleted(VelmoraLimits::max_deleted_ids, 0) {
    std::memset(rows, 0, sizeof(Row) * capacity);
    lib = Data_Process_Factory::GetB();
    lib->track_process_parameters_initial(params);
  }
  ~TestHost() {
    Data_Process_Factory::Destroy();
    delete[] rows;
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Files one batch (the header fields are set on the first report) and runs the mode that
  // data_preprocess returns. Returns that mode.
  int send(std::vector<DataRev> reports,
           int report_type,
           int cycle_counter,
           int beam_track_id = 0) {
    const int count = static_cast<int>(reports.size());
    if (reports.empty()) reports.push_back(make_report(0, 0, 0, 0, 0));  // header only
    DataRev& header = reports[0];
    header.report_type = report_type;
    header.cycle_counter = cycle_counter;
    header.beam_track_id = beam_track_id;
    header.report_count = count;
    const int mode = lib->data_preprocess(reports.data());
    lib->track_process(rows, &rowCount, deleted.data(), &deletedCount, mode);
    return mode;
  }

  // A search batch; every 16th counter value makes it a search cycle.
  int search(std::vector<DataRev> reports, int cycle_counter) {
    return send(std::move(reports), 0, cycle_counter);
  }

  // Beam_Ctrl right after a track_process call, so a grant row follows that call's rows.
  TrackingBeam beam_ctrl() {
    TrackingBeam beam;
    std::memset(&beam, 0, sizeof beam);
    lib->Beam_Ctrl(&beam, rows, &rowCount);
    return beam;
  }

  const Track& row(int r, int element = 0) const { return rows[r][element]; }

  Velmora* lib = nullptr;
  Row* rows;
  int rowCount = 0;
  std::vector<int> deleted;
  int deletedCount = 0;
};

}  // namespace velmora_test

#endif  // VELMORA_TESTS_SUPPORT_TEST_HOST_H
