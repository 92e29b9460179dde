// TrackRecord: one live track with its IMM model estimates. Internal to the library.
//
// Matrices are stored as plain row-major double arrays, never as Eigen members: records live in
// QVector, which gives no alignment guarantee for vectorised Eigen types (a 32-bit build would
// otherwise hold misaligned 16-byte-aligned members). The estimation code reads them through
// Eigen::Map.
#ifndef VELMORA_PROCESSOR_TRACK_RECORD_H
#define VELMORA_PROCESSOR_TRACK_RECORD_H

#include <QVector>
#include <cstdint>

#include "processor/plot_record.h"

namespace velmora {

// The most models an IMM set may have (estimation/model_set.h): a track holds this many model
// estimates in fixed-size arrays, of which the set in force uses its own count, the first ones.
constexpr int max_model_count = 3;
constexpr int state_size = 6;  // x, vx, ax, y, vy, ay

struct TrackRecord {
  std::int32_t track_id = 0;        // 1 to 500
  double amplitude = 0;             // amplitude of the last plot
  double height = 0;                // smoothed height [m]
  std::int32_t time_ms = 0;         // time of the estimate [ms]
  std::int32_t plot_time_ms = 0;    // time of the newest plot the filter took [ms]
  std::int32_t beam_tracked = 0;    // 1 once the tracking beam was granted; never reset
  std::int32_t miss_count = 0;      // consecutive cycles (or dwells) without a plot
  std::int32_t updated = 0;         // 1 when the current cycle assigned a plot
  std::int32_t delete_request = 0;  // set by track_delete
  std::int32_t beam_request = 0;    // set by tracking_start; never reset
  QVector<double> height_history;   // heights of the newest updating plots, oldest first
  double meas_range = 0;            // last assigned plot [m]
  double meas_azimuth_deg = 0;      // [deg]
  double meas_elevation_deg = 0;    // [deg]
  double meas_radial_velocity = 0;  // [m/s]
  double prt = 0;                   // [us]
  HostFields host;                  // of the last plot
  double state[state_size] = {};    // combined x, vx, ax, y, vy, ay
  double covariance[state_size * state_size] = {};                         // row-major
  double model_state[max_model_count][state_size] = {};                    // per model
  double model_covariance[max_model_count][state_size * state_size] = {};  // per model, row-major
  double model_probability[max_model_count] = {};
};

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_TRACK_RECORD_H
