// The host-facing contract of the velmora radar tracking library.
//
// A radar host loads the library, obtains the one processor from Data_Process_Factory::GetB()
// and drives it through the ten virtual slots of Velmora. The records below cross the library
// boundary byte for byte: their sizes, field offsets and the slot order are a binary contract
// with hosts built by other compilers, so every one of them is pinned by a static_assert.
//
// Units: metres, metres per second, degrees for every angle, milliseconds for report times.
// Azimuth is measured from the x axis towards the y axis of the radar-centred horizontal plane.
//
// Calling order expected from a host:
//   1. GetB() once, then track_process_parameters_initial() with a complete RadarPara.
//   2. For every batch of reports: data_preprocess(batch), then track_process(rows, &rowCount,
//      deletedIds, &deletedCount, mode) with the mode data_preprocess returned. After modes 1
//      and 3 the first rowCount rows and deletedCount ids are valid.
//   3. Between batches, as the operator asks: track_delete, tracking_start,
//      track_process_parameters_modify.
//   4. Beam_Ctrl(&beam, rows, &rowCount) right after track_process with the same rows; when
//      beam.valid is 1, dwell there and return the dwell's reports as a batch with
//      report_type 1 and beam_track_id = beam.track_id.
//   5. Destroy() at the end.
//
// The library validates no pointer or array size: rows must have room for every live track plus
// the tracks a search cycle can start plus one grant row, and deletedIds for every live track.
//
// This header is self-contained and compiles as C++11.
#ifndef VELMORA_H
#define VELMORA_H

#include <stddef.h>

#include "velmora_export.h"

// The contract's numbers, for hosts that size their arrays and for the library itself. Named
// constants only: they add nothing to any record's layout.
struct VelmoraLimits {
  enum {
    // A search batch (report_type 0) is read up to this many reports; the rest of a larger
    // batch is dropped.
    max_search_reports = 150,
    // A beam dwell's batch (report_type 1) likewise, and the reports waiting for their dwell
    // cycle (beam batches sent without one) hold no more: the rest is dropped, the newest
    // first, and counted with the other dropped reports, velmora_dropped_reports()
    // (velmora_profile.h). A dwell aimed at one track has a few reports; without the bound a
    // batch of 200,000 took seconds.
    max_beam_reports = max_search_reports,
    // One antenna turn: every batch whose cycle_counter is a multiple of this asks for the
    // search cycle.
    search_cycle_batches = 16,
    // Search reports waiting for their merge (the batches since the last merge call) and merged
    // plots waiting for their search cycle: each list holds at most what one turn can deliver.
    // A host that calls the modes as data_preprocess returns them never comes near it; one that
    // does not (only cycle batches, or never a cycle) would otherwise hold its reports without
    // bound. Reports and plots beyond it are dropped, the newest first, and counted with those
    // beyond max_search_reports in a batch: velmora_dropped_reports() (velmora_profile.h).
    max_waiting_reports = search_cycle_batches * max_search_reports,
    // Live tracks at most; track ids run from 1 to max_tracks.
    max_tracks = 500,
    // Track elements in one output row: Track (*rows)[row_elements]. A new track's row holds
    // one element per plot of its chain, so confirm_plot_count is at most this.
    row_elements = 10,
    // Rows a host must provide to one call: every live track's row (written before the cycle's
    // pruning), the tracks that cycle can start after it, and one beam-grant row.
    max_rows = 2 * max_tracks + 1,
    // Deleted ids one call can report: every live track.
    max_deleted_ids = max_tracks
  };
};

// The library's one debug message, written to Qt's debug stream once for every plot-track pair
// the search gate passes. A host that installs a Qt message handler recognises it by this text.
inline const char* velmora_gate_message() { return "asooooooooooo"; }

// One radar report, 632 bytes. The first report of a batch also carries the batch header
// (cycle_counter, report_count, beam_track_id, report_type); those fields of the other reports
// are ignored.
struct DataRev {
  float range;            // slant range [m]
  float azimuth;          // [deg]
  float elevation;        // [deg]
  float radial_velocity;  // [m/s], positive closing; ambiguous modulo the blind speed
  float amplitude;        // echo amplitude; of two merged plots the stronger survives
  unsigned char reserved_20[4];
  float attribute1;  // host value carried to Track::attribute1
  float attribute2;  // host value carried to Track::attribute2
  unsigned char reserved_32[4];
  int time_ms;  // detection time on the host's clock [ms]
  unsigned char reserved_40[4];
  int cycle_counter;  // header: a multiple of 16 asks for a search cycle
  unsigned char reserved_48[4];
  int prt;           // pulse repetition period [us]
  int freq_code;     // carrier = 16.8 + 0.02 * freq_code [GHz]
  int report_count;  // header: number of reports in the batch
  unsigned char reserved_64[8];
  int beam_track_id;               // header: track served by a tracking-beam dwell
  int report_type;                 // header: 0 search, 1 tracking beam; other values are refused
  int attribute3;                  // host value carried to Track::attribute3
  unsigned char passthrough[548];  // opaque host block, carried verbatim to the track
};

// One output track point, 684 bytes. The host passes rows of ten: Track (*rows)[10].
//
// A row of a live track holds one element (point_count 1): the track's estimate after the cycle.
// A new track's row holds one element per plot of the chain that started it, oldest first
// (point_count N = confirm_plot_count, each element's meas_* and time_s that plot's), and what
// the estimate fields (x, y, vx, vy, speed, course) hold depends on the profile's track start:
//   - three-point start (the default): element m holds plot m's own position and the velocity
//     from plot m - 1 to plot m, a difference of two plots. Element 0, the seed, has no earlier
//     plot: its velocity, speed and course are 0. The track's filter starts from the last
//     element's position and velocity.
//   - whole-chain fit (velmora_profile.h, field 22 = 1): element m holds the fit at plot m's time,
//     its position on the fitted straight line (not the plot's own) and the fit's velocity, the
//     same in every element, the seed's included. The last element is the track's start.
// updated is 1 in every element of a new track's row: each comes from a plot. It does not say
// that the element's velocity was measured; with the three-point start the seed's 0 m/s is no
// estimate at all.
struct Track {
  float x;       // [m]
  float y;       // [m]
  float height;  // [m]
  float vx;      // [m/s]
  float vy;      // [m/s]
  unsigned char reserved_20[4];
  float range;      // [m]
  float azimuth;    // [deg], 0 to below 360
  float elevation;  // [deg]
  float speed;      // horizontal speed [m/s]
  float amplitude;  // amplitude of the last plot
  int track_id;     // 1 to 500
  int point_count;  // valid elements in this row (1 except for a new track's row)
  unsigned char reserved_52[4];
  int updated;  // 1 when the cycle that wrote the row gave the track a plot
  unsigned char reserved_60[24];
  int beam_tracked;            // 1 while the track is served by the tracking beam
  float course;                // direction of the horizontal velocity [deg], 0 to below 360
  int spare_flag;              // written only in a beam-grant row, always 0 there
  int beam_cycle_row;          // 1 in rows written by a beam dwell
  float meas_range;            // range of the last plot [m]
  float meas_azimuth_deg;      // [deg]
  float meas_elevation_deg;    // [deg]
  float meas_radial_velocity;  // [m/s]
  float prt;                   // [us]
  float time_s;                // time of the estimate [s]
  float attribute1;
  float attribute2;
  int attribute3;
  unsigned char passthrough[548];
};

// Where to point the tracking beam, 24 bytes.
struct TrackingBeam {
  int valid;        // 1 when this call requests a dwell; otherwise no other field is written
  int beam_mode;    // 1 in every request
  float range;      // [m]
  float azimuth;    // [deg], 0 to below 360
  float elevation;  // [deg], 0 to 40
  int track_id;     // track that holds the beam
};

// Argument of direct_tracking_process, which this library does not implement; never read.
struct Target_direct_tracking {
  int reserved[5];
};

// The parameter record, 1088 bytes, given and replaced whole by the host.
// Zone i of either table is the open region range_min[i] < range < range_max[i] and
// azimuth_min[i] < azimuth < azimuth_max[i]; counts above 30 use the 30 zones the tables hold.
struct RadarPara {
  unsigned char reserved_0[4];
  float height_offset;     // added to the track height in beam rows [m]
  float output_lead_time;  // extrapolation of the reported range and azimuth [s]
  unsigned char reserved_12[36];
  int init_zone_count;              // initiation exclusion zones in use, 0 to 30
  float init_zone_range_max[30];    // [m]
  float init_zone_range_min[30];    // [m]
  float init_zone_azimuth_max[30];  // [deg]
  float init_zone_azimuth_min[30];  // [deg]
  int beam_zone_count;              // tracking-beam exclusion zones in use, 0 to 30
  float beam_zone_range_max[30];    // horizontal range [m]
  float beam_zone_range_min[30];    // horizontal range [m]
  float beam_zone_azimuth_max[30];  // [deg]
  float beam_zone_azimuth_min[30];  // [deg]
  unsigned char reserved_1016[4];
  int work_mode;  // selects the merging rule, the pairing limits and the revisit period
  unsigned char reserved_1024[4];
  float init_speed_max;     // fastest speed accepted when pairing two plots [m/s]
  float init_speed_min;     // slowest such speed [m/s]
  float revisit_period[3];  // coasting step [s] for work_mode 0 (and others), 1 and 2
  int confirm_plot_count;   // plots a candidate chain needs to become a track, 3 to 10
  unsigned char reserved_1052[16];
  float q_model1;       // process-noise intensity of model 1
  float q_model2_fast;  // model 2, faster tracks
  float q_model2_slow;  // model 2, slow tracks
  float q_model3_fast;  // model 3, faster tracks
  float q_model3_slow;  // model 3, slow tracks
};

// The interface the host calls, by slot position. No data members, no virtual destructor:
// the processor is released with Data_Process_Factory::Destroy().
class VELMORA_EXPORT Velmora {
 public:
  // Slot 0: files one batch of reports; returns the mode to pass to track_process
  // (1 search cycle, 2 search merge, 3 beam cycle, 0 refused).
  virtual int data_preprocess(DataRev* const) { return 0; }
  // Slot 1: runs the stage of the given mode; always returns 1.
  virtual int track_process(Track (*const)[10], int*, int* const, int*, int) { return 0; }
  // Slot 2: grants, releases and points the tracking beam.
  virtual void Beam_Ctrl(TrackingBeam*, Track (*const)[10], int*) {}
  // Slot 3: not implemented by this library; returns 0.
  virtual int direct_tracking_process(Target_direct_tracking,
                                      DataRev* const,
                                      Track (*const)[10],
                                      int*,
                                      int* const,
                                      int*,
                                      TrackingBeam*) {
    return 0;
  }
  // Slot 4: not implemented by this library; returns 0.
  virtual int track_clear_all() { return 0; }
  // Slot 5: marks the tracks with the given ids for removal by the next mode 1 or 3.
  virtual int track_delete(int, int* const) { return 0; }
  // Slot 6: asks for the tracking beam for the track with the given id.
  virtual int tracking_start(int) { return 0; }
  // Slot 7: not implemented by this library; returns 0.
  virtual int tracking_point(float) { return 0; }
  // Slots 8 and 9: replace the whole parameter record; both return 0.
  virtual int track_process_parameters_initial(RadarPara) { return 0; }
  virtual int track_process_parameters_modify(RadarPara) { return 0; }
};

// Hands out the one processor of the process.
class VELMORA_EXPORT Data_Process_Factory {
 public:
  static Velmora* p;       // the processor, null until the first GetB()
  static Velmora* GetB();  // creates the processor on first call, then returns the same one
  static void Destroy();   // releases the processor and everything it holds; p becomes null
};

// ---- binary contract ----
#define VELMORA_CHECK_FIELD(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f " offset")

static_assert(sizeof(int) == 4 && sizeof(float) == 4, "32-bit int and float");
static_assert(sizeof(DataRev) == 632, "DataRev size");
static_assert(sizeof(Track) == 684, "Track size");
static_assert(sizeof(Track[10]) == 6840, "Track row size");
static_assert(sizeof(TrackingBeam) == 24, "TrackingBeam size");
static_assert(sizeof(Target_direct_tracking) == 20, "Target_direct_tracking size");
static_assert(sizeof(RadarPara) == 1088, "RadarPara size");

VELMORA_CHECK_FIELD(DataRev, range, 0);
VELMORA_CHECK_FIELD(DataRev, azimuth, 4);
VELMORA_CHECK_FIELD(DataRev, elevation, 8);
VELMORA_CHECK_FIELD(DataRev, radial_velocity, 12);
VELMORA_CHECK_FIELD(DataRev, amplitude, 16);
VELMORA_CHECK_FIELD(DataRev, attribute1, 24);
VELMORA_CHECK_FIELD(DataRev, attribute2, 28);
VELMORA_CHECK_FIELD(DataRev, time_ms, 36);
VELMORA_CHECK_FIELD(DataRev, cycle_counter, 44);
VELMORA_CHECK_FIELD(DataRev, prt, 52);
VELMORA_CHECK_FIELD(DataRev, freq_code, 56);
VELMORA_CHECK_FIELD(DataRev, report_count, 60);
VELMORA_CHECK_FIELD(DataRev, beam_track_id, 72);
VELMORA_CHECK_FIELD(DataRev, report_type, 76);
VELMORA_CHECK_FIELD(DataRev, attribute3, 80);
VELMORA_CHECK_FIELD(DataRev, passthrough, 84);

VELMORA_CHECK_FIELD(Track, x, 0);
VELMORA_CHECK_FIELD(Track, y, 4);
VELMORA_CHECK_FIELD(Track, height, 8);
VELMORA_CHECK_FIELD(Track, vx, 12);
VELMORA_CHECK_FIELD(Track, vy, 16);
VELMORA_CHECK_FIELD(Track, range, 24);
VELMORA_CHECK_FIELD(Track, azimuth, 28);
VELMORA_CHECK_FIELD(Track, elevation, 32);
VELMORA_CHECK_FIELD(Track, speed, 36);
VELMORA_CHECK_FIELD(Track, amplitude, 40);
VELMORA_CHECK_FIELD(Track, track_id, 44);
VELMORA_CHECK_FIELD(Track, point_count, 48);
VELMORA_CHECK_FIELD(Track, updated, 56);
VELMORA_CHECK_FIELD(Track, beam_tracked, 84);
VELMORA_CHECK_FIELD(Track, course, 88);
VELMORA_CHECK_FIELD(Track, spare_flag, 92);
VELMORA_CHECK_FIELD(Track, beam_cycle_row, 96);
VELMORA_CHECK_FIELD(Track, meas_range, 100);
VELMORA_CHECK_FIELD(Track, meas_azimuth_deg, 104);
VELMORA_CHECK_FIELD(Track, meas_elevation_deg, 108);
VELMORA_CHECK_FIELD(Track, meas_radial_velocity, 112);
VELMORA_CHECK_FIELD(Track, prt, 116);
VELMORA_CHECK_FIELD(Track, time_s, 120);
VELMORA_CHECK_FIELD(Track, attribute1, 124);
VELMORA_CHECK_FIELD(Track, attribute2, 128);
VELMORA_CHECK_FIELD(Track, attribute3, 132);
VELMORA_CHECK_FIELD(Track, passthrough, 136);

VELMORA_CHECK_FIELD(TrackingBeam, valid, 0);
VELMORA_CHECK_FIELD(TrackingBeam, beam_mode, 4);
VELMORA_CHECK_FIELD(TrackingBeam, range, 8);
VELMORA_CHECK_FIELD(TrackingBeam, azimuth, 12);
VELMORA_CHECK_FIELD(TrackingBeam, elevation, 16);
VELMORA_CHECK_FIELD(TrackingBeam, track_id, 20);

VELMORA_CHECK_FIELD(RadarPara, height_offset, 4);
VELMORA_CHECK_FIELD(RadarPara, output_lead_time, 8);
VELMORA_CHECK_FIELD(RadarPara, init_zone_count, 48);
VELMORA_CHECK_FIELD(RadarPara, init_zone_range_max, 52);
VELMORA_CHECK_FIELD(RadarPara, init_zone_range_min, 172);
VELMORA_CHECK_FIELD(RadarPara, init_zone_azimuth_max, 292);
VELMORA_CHECK_FIELD(RadarPara, init_zone_azimuth_min, 412);
VELMORA_CHECK_FIELD(RadarPara, beam_zone_count, 532);
VELMORA_CHECK_FIELD(RadarPara, beam_zone_range_max, 536);
VELMORA_CHECK_FIELD(RadarPara, beam_zone_range_min, 656);
VELMORA_CHECK_FIELD(RadarPara, beam_zone_azimuth_max, 776);
VELMORA_CHECK_FIELD(RadarPara, beam_zone_azimuth_min, 896);
VELMORA_CHECK_FIELD(RadarPara, work_mode, 1020);
VELMORA_CHECK_FIELD(RadarPara, init_speed_max, 1028);
VELMORA_CHECK_FIELD(RadarPara, init_speed_min, 1032);
VELMORA_CHECK_FIELD(RadarPara, revisit_period, 1036);
VELMORA_CHECK_FIELD(RadarPara, confirm_plot_count, 1048);
VELMORA_CHECK_FIELD(RadarPara, q_model1, 1068);
VELMORA_CHECK_FIELD(RadarPara, q_model2_fast, 1072);
VELMORA_CHECK_FIELD(RadarPara, q_model2_slow, 1076);
VELMORA_CHECK_FIELD(RadarPara, q_model3_fast, 1080);
VELMORA_CHECK_FIELD(RadarPara, q_model3_slow, 1084);

#undef VELMORA_CHECK_FIELD

#endif  // VELMORA_H
