// velmora._velmora: the library seen from Python. The host-facing records as numpy structured
// dtypes with the records' own layout, so a batch goes to the library without a copy; the
// process's one processor as velmora.Processor, which owns the room the library writes rows and
// deleted ids into; the tracking profile; and the simulator's scenario runs in this process.
//
// Only the public headers are used, as in any host. Every library call runs without the GIL and
// under one process-wide lock: the library is single-threaded, and a second Python thread must
// wait for the first one's call to end rather than run inside the library beside it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "common/gate_messages.h"
#include "common/host_driver.h"
#include "sim_adapter.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace py = pybind11;

namespace velmora_py {
namespace {

// ---- record layouts ----

// One field of a record: its numpy format comes from the member's C++ type, so its size and kind
// cannot disagree with the header.
struct FieldLayout {
  const char* name;
  std::size_t offset;
  std::size_t size;
  std::string format;
};

template <typename Member>
FieldLayout field_layout(const char* name, std::size_t offset) {
  using Element = typename std::remove_all_extents<Member>::type;
  static_assert(std::rank<Member>::value <= 1, "one-dimensional arrays only");
  static_assert(std::is_arithmetic<Element>::value, "numeric fields only");
  const char* kind = std::is_floating_point<Element>::value ? "f"
                     : std::is_signed<Element>::value       ? "i"
                                                            : "u";
  std::string format = kind + std::to_string(sizeof(Element));
  if (std::rank<Member>::value == 1) {
    format = "(" + std::to_string(std::extent<Member>::value) + ",)" + format;
  }
  return {name, offset, sizeof(Member), format};
}

#define VELMORA_PY_FIELD(Record, name) \
  field_layout<decltype(Record::name)>(#name, offsetof(Record, name))

std::vector<FieldLayout> data_rev_fields() {
  return {VELMORA_PY_FIELD(DataRev, range),       VELMORA_PY_FIELD(DataRev, azimuth),
          VELMORA_PY_FIELD(DataRev, elevation),   VELMORA_PY_FIELD(DataRev, radial_velocity),
          VELMORA_PY_FIELD(DataRev, amplitude),   VELMORA_PY_FIELD(DataRev, reserved_20),
          VELMORA_PY_FIELD(DataRev, attribute1),  VELMORA_PY_FIELD(DataRev, attribute2),
          VELMORA_PY_FIELD(DataRev, reserved_32), VELMORA_PY_FIELD(DataRev, time_ms),
          VELMORA_PY_FIELD(DataRev, reserved_40), VELMORA_PY_FIELD(DataRev, cycle_counter),
          VELMORA_PY_FIELD(DataRev, reserved_48), VELMORA_PY_FIELD(DataRev, prt),
          VELMORA_PY_FIELD(DataRev, freq_code),   VELMORA_PY_FIELD(DataRev, report_count),
          VELMORA_PY_FIELD(DataRev, reserved_64), VELMORA_PY_FIELD(DataRev, beam_track_id),
          VELMORA_PY_FIELD(DataRev, report_type), VELMORA_PY_FIELD(DataRev, attribute3),
          VELMORA_PY_FIELD(DataRev, passthrough)};
}

std::vector<FieldLayout> track_fields() {
  return {VELMORA_PY_FIELD(Track, x),
          VELMORA_PY_FIELD(Track, y),
          VELMORA_PY_FIELD(Track, height),
          VELMORA_PY_FIELD(Track, vx),
          VELMORA_PY_FIELD(Track, vy),
          VELMORA_PY_FIELD(Track, reserved_20),
          VELMORA_PY_FIELD(Track, range),
          VELMORA_PY_FIELD(Track, azimuth),
          VELMORA_PY_FIELD(Track, elevation),
          VELMORA_PY_FIELD(Track, speed),
          VELMORA_PY_FIELD(Track, amplitude),
          VELMORA_PY_FIELD(Track, track_id),
          VELMORA_PY_FIELD(Track, point_count),
          VELMORA_PY_FIELD(Track, reserved_52),
          VELMORA_PY_FIELD(Track, updated),
          VELMORA_PY_FIELD(Track, reserved_60),
          VELMORA_PY_FIELD(Track, beam_tracked),
          VELMORA_PY_FIELD(Track, course),
          VELMORA_PY_FIELD(Track, spare_flag),
          VELMORA_PY_FIELD(Track, beam_cycle_row),
          VELMORA_PY_FIELD(Track, meas_range),
          VELMORA_PY_FIELD(Track, meas_azimuth_deg),
          VELMORA_PY_FIELD(Track, meas_elevation_deg),
          VELMORA_PY_FIELD(Track, meas_radial_velocity),
          VELMORA_PY_FIELD(Track, prt),
          VELMORA_PY_FIELD(Track, time_s),
          VELMORA_PY_FIELD(Track, attribute1),
          VELMORA_PY_FIELD(Track, attribute2),
          VELMORA_PY_FIELD(Track, attribute3),
          VELMORA_PY_FIELD(Track, passthrough)};
}

std::vector<FieldLayout> tracking_beam_fields() {
  return {VELMORA_PY_FIELD(TrackingBeam, valid),     VELMORA_PY_FIELD(TrackingBeam, beam_mode),
          VELMORA_PY_FIELD(TrackingBeam, range),     VELMORA_PY_FIELD(TrackingBeam, azimuth),
          VELMORA_PY_FIELD(TrackingBeam, elevation), VELMORA_PY_FIELD(TrackingBeam, track_id)};
}

std::vector<FieldLayout> radar_para_fields() {
  return {VELMORA_PY_FIELD(RadarPara, reserved_0),
          VELMORA_PY_FIELD(RadarPara, height_offset),
          VELMORA_PY_FIELD(RadarPara, output_lead_time),
          VELMORA_PY_FIELD(RadarPara, reserved_12),
          VELMORA_PY_FIELD(RadarPara, init_zone_count),
          VELMORA_PY_FIELD(RadarPara, init_zone_range_max),
          VELMORA_PY_FIELD(RadarPara, init_zone_range_min),
          VELMORA_PY_FIELD(RadarPara, init_zone_azimuth_max),
          VELMORA_PY_FIELD(RadarPara, init_zone_azimuth_min),
          VELMORA_PY_FIELD(RadarPara, beam_zone_count),
          VELMORA_PY_FIELD(RadarPara, beam_zone_range_max),
          VELMORA_PY_FIELD(RadarPara, beam_zone_range_min),
          VELMORA_PY_FIELD(RadarPara, beam_zone_azimuth_max),
          VELMORA_PY_FIELD(RadarPara, beam_zone_azimuth_min),
          VELMORA_PY_FIELD(RadarPara, reserved_1016),
          VELMORA_PY_FIELD(RadarPara, work_mode),
          VELMORA_PY_FIELD(RadarPara, reserved_1024),
          VELMORA_PY_FIELD(RadarPara, init_speed_max),
          VELMORA_PY_FIELD(RadarPara, init_speed_min),
          VELMORA_PY_FIELD(RadarPara, revisit_period),
          VELMORA_PY_FIELD(RadarPara, confirm_plot_count),
          VELMORA_PY_FIELD(RadarPara, reserved_1052),
          VELMORA_PY_FIELD(RadarPara, q_model1),
          VELMORA_PY_FIELD(RadarPara, q_model2_fast),
          VELMORA_PY_FIELD(RadarPara, q_model2_slow),
          VELMORA_PY_FIELD(RadarPara, q_model3_fast),
          VELMORA_PY_FIELD(RadarPara, q_model3_slow)};
}

std::vector<FieldLayout> profile_fields() {
#define VELMORA_PY_PROFILE_FIELD(type, name) VELMORA_PY_FIELD(VelmoraProfile, name),
  return {VELMORA_PROFILE_FIELDS(VELMORA_PY_PROFILE_FIELD)};
#undef VELMORA_PY_PROFILE_FIELD
}

// The fields must tile the record: a field left out of a table would leave bytes that numpy
// neither shows nor copies by name, and the dtype would no longer be the record.
void check_tiling(const char* record, std::vector<FieldLayout> fields, std::size_t size) {
  std::sort(fields.begin(), fields.end(),
            [](const FieldLayout& a, const FieldLayout& b) { return a.offset < b.offset; });
  std::size_t end = 0;
  for (const FieldLayout& f : fields) {
    if (f.offset != end) {
      throw std::logic_error(std::string(record) + ": bytes " + std::to_string(end) + " to " +
                             std::to_string(f.offset) + " are in no field");
    }
    end = f.offset + f.size;
  }
  if (end != size)
    throw std::logic_error(std::string(record) + ": the fields end before the record");
}

// A structured dtype with the record's field names, offsets and size, aligned as the record is.
py::dtype make_dtype(const std::vector<FieldLayout>& fields, std::size_t itemsize) {
  py::list names, formats, offsets;
  for (const FieldLayout& f : fields) {
    names.append(f.name);
    formats.append(f.format);
    offsets.append(f.offset);
  }
  py::dict settings;
  settings["names"] = names;
  settings["formats"] = formats;
  settings["offsets"] = offsets;
  settings["itemsize"] = itemsize;
  settings["aligned"] = true;
  return py::dtype::from_args(settings);
}

// One element of an output row as process() and beam_ctrl() return it: the Track record, then
// the index of its row and its index within the row.
struct TrackRow {
  Track track;
  int row;
  int element;
};
static_assert(offsetof(TrackRow, row) == sizeof(Track), "the Track record comes first");

struct Dtypes {
  py::dtype data_rev, track, tracking_beam, radar_para, profile, track_row;
};

Dtypes& dtypes() {
  static Dtypes* d = new Dtypes;  // never destroyed: Python may outlive static destructors
  return *d;
}

// ---- the library lock and the processor slot ----

std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}

// The library holds one processor per process; this module hands it to one Processor at a time.
bool g_processor_open = false;
class Processor;
// The Processor that holds it, so that a notebook can release it from a new cell after the
// cell's own variable has been rebound or lost to a traceback.
Processor* g_open_processor = nullptr;

// Runs f without the GIL and with the library lock held.
template <typename F>
auto with_library(F&& f) -> decltype(f()) {
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(library_mutex());
  return f();
}

using Clock = std::chrono::steady_clock;

long long nanoseconds_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// ---- the profile as a dict ----

const char* const profile_names[] = {
#define VELMORA_PY_PROFILE_NAME(type, name) #name,
    VELMORA_PROFILE_FIELDS(VELMORA_PY_PROFILE_NAME)
#undef VELMORA_PY_PROFILE_NAME
};
constexpr int profile_field_count = sizeof(profile_names) / sizeof(profile_names[0]);

// Every field but size, which is the record's version and filled by this module.
py::dict profile_dict(const VelmoraProfile& p) {
  py::dict d;
#define VELMORA_PY_PROFILE_GET(type, name) d[#name] = p.name;
  VELMORA_PROFILE_FIELDS(VELMORA_PY_PROFILE_GET)
#undef VELMORA_PY_PROFILE_GET
  d.attr("pop")("size");
  return d;
}

template <typename T>
T profile_value(const char* name, py::handle value) {
  if (std::is_integral<T>::value) {
    // An integer field takes an integer: 3.7 search misses is a caller's mistake, not 3.
    if (!py::isinstance<py::int_>(value)) {
      throw py::value_error(std::string("profile field '") + name + "' takes an integer, got " +
                            std::string(py::repr(value)));
    }
  } else if (!py::isinstance<py::int_>(value) && !py::isinstance<py::float_>(value)) {
    throw py::value_error(std::string("profile field '") + name + "' takes a number, got " +
                          std::string(py::repr(value)));
  }
  try {
    return value.cast<T>();
  } catch (const py::cast_error&) {
    throw py::value_error(std::string("profile field '") + name +
                          "': " + std::string(py::repr(value)) + " is out of range");
  }
}

// `fields` over `p`; unknown names and size are refused.
void apply_profile_fields(VelmoraProfile& p, const py::dict& fields) {
  for (auto item : fields) {
    const std::string key = py::str(item.first);
    const py::handle value = item.second;
    bool known = false;
#define VELMORA_PY_PROFILE_SET(type, name)      \
  if (key == #name) {                           \
    p.name = profile_value<type>(#name, value); \
    known = true;                               \
  }
    VELMORA_PROFILE_FIELDS(VELMORA_PY_PROFILE_SET)
#undef VELMORA_PY_PROFILE_SET
    if (key == "size") {
      throw py::value_error("profile field 'size' is the record's version; the module sets it");
    }
    if (!known) throw py::value_error("unknown profile field '" + key + "'");
  }
  p.size = sizeof(VelmoraProfile);
}

// ValueError naming the field velmora_set_profile refused in `p`.
py::value_error profile_error(const VelmoraProfile& p, int invalid) {
  const std::string name =
      invalid >= 1 && invalid <= profile_field_count ? profile_names[invalid - 1] : "?";
  std::string value;
  py::dict d = profile_dict(p);
  if (d.contains(name)) value = " = " + std::string(py::repr(d[name.c_str()]));
  return py::value_error("invalid profile field '" + name + "'" + value + " (field " +
                         std::to_string(invalid) + " of the record)");
}

// Sets the profile; an invalid field leaves the profile in force unchanged and is named.
void set_profile_record(const VelmoraProfile& p) {
  const int invalid = with_library([&] { return velmora_set_profile(&p); });
  if (invalid != 0) throw profile_error(p, invalid);
}

VelmoraProfile current_profile() {
  VelmoraProfile p{};
  with_library([&] { velmora_get_profile(&p); });
  return p;
}

void set_profile(const py::dict& fields) {
  VelmoraProfile p = current_profile();
  apply_profile_fields(p, fields);
  set_profile_record(p);
}

py::dict profile_defaults() {
  VelmoraProfile p{};
  velmora_profile_defaults(&p);
  return profile_dict(p);
}

py::dict profile_for_radar(double range_sigma_m,
                           double azimuth_sigma_rad,
                           double radial_velocity_sigma_mps) {
  VelmoraProfile p{};
  velmora_profile_for_radar(&p, range_sigma_m, azimuth_sigma_rad, radial_velocity_sigma_mps);
  return profile_dict(p);
}

// ---- checks of what Python hands over ----

// How `got` differs from the record's dtype `want`, shortly (a whole record's dtype is a page of
// text): the fields of another type, the fields missing or added, and the fields only moved
// (counted, the first named: one field of another size moves every field after it).
std::string dtype_difference(const py::dtype& got, const py::dtype& want) {
  const py::object got_fields = got.attr("fields");
  if (got_fields.is_none()) {
    return "got dtype " + py::str(static_cast<const py::handle&>(got)).cast<std::string>() +
           ", which is no record (it has no fields)";
  }
  const py::dict have = got_fields.cast<py::dict>();
  const py::dict need = want.attr("fields").cast<py::dict>();
  auto text = [](const py::handle& h) { return py::str(h).cast<std::string>(); };
  auto names = [](const std::vector<std::string>& list) {  // at most four, then a count
    std::string out;
    for (std::size_t i = 0; i < list.size() && i < 4; ++i) out += (i ? ", " : "") + list[i];
    if (list.size() > 4) out += " and " + std::to_string(list.size() - 4) + " more";
    return out;
  };
  std::vector<std::string> retyped, missing, added, moved;
  std::string first_move;
  for (const auto item : need) {
    const std::string name = text(item.first);
    if (!have.contains(item.first)) {
      missing.push_back("'" + name + "'");
      continue;
    }
    const py::tuple g = py::reinterpret_borrow<py::tuple>(have[item.first]);
    const py::tuple w = py::reinterpret_borrow<py::tuple>(item.second);
    if (!g[0].cast<py::object>().equal(w[0].cast<py::object>())) {
      retyped.push_back("'" + name + "' " + text(g[0]) + " (the record's " + text(w[0]) + ")");
    } else if (!g[1].cast<py::object>().equal(w[1].cast<py::object>())) {
      if (moved.empty()) {
        first_move = " (the first, '" + name + "', at offset " + text(g[1]) + ", the record's " +
                     text(w[1]) + ")";
      }
      moved.push_back(name);
    }
  }
  for (const auto item : have) {
    if (!need.contains(item.first)) added.push_back("'" + text(item.first) + "'");
  }
  std::vector<std::string> parts;
  if (!retyped.empty()) parts.push_back("another type: " + names(retyped));
  if (!missing.empty()) parts.push_back("missing: " + names(missing));
  if (!added.empty()) parts.push_back("no field of the record: " + names(added));
  if (!moved.empty()) {
    parts.push_back(std::to_string(moved.size()) + " field" + (moved.size() > 1 ? "s" : "") +
                    " at another offset" + first_move);
  }
  if (got.itemsize() != want.itemsize()) {
    parts.push_back("item size " + std::to_string(got.itemsize()) + " bytes, the record's " +
                    std::to_string(want.itemsize()));
  }
  if (parts.empty()) parts.push_back("the same fields, aligned otherwise");
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out;
}

// A contiguous, aligned, one-dimensional array of the record's dtype, or ValueError naming why not.
void check_records(const py::array& a, const py::dtype& dtype, const char* what, const char* type) {
  if (!a.dtype().equal(dtype)) {
    throw py::value_error(std::string(what) + " must have dtype velmora." + type + ": " +
                          dtype_difference(a.dtype(), dtype));
  }
  if (a.ndim() != 1) {
    throw py::value_error(std::string(what) + " must be one-dimensional, got " +
                          std::to_string(a.ndim()) + " dimensions");
  }
  if (a.shape(0) > 1 && a.strides(0) != dtype.itemsize()) {
    throw py::value_error(std::string(what) +
                          " must be contiguous (numpy.ascontiguousarray gives a copy that is)");
  }
  if (reinterpret_cast<std::uintptr_t>(a.data()) % 4 != 0) {
    throw py::value_error(std::string(what) +
                          " is not aligned to 4 bytes (a view at an odd "
                          "byte offset?); numpy.require(a, requirements='A') gives a copy that is");
  }
}

// The object itself when it is a numpy array (never a converted copy: a batch is read in place).
py::array as_array(const py::object& given, const char* what, const char* type) {
  if (!py::isinstance<py::array>(given)) {
    throw py::value_error(std::string(what) + " must be a numpy array of dtype velmora." + type +
                          ", got " + std::string(py::str(py::type::of(given).attr("__name__"))));
  }
  return py::reinterpret_borrow<py::array>(given);
}

// ---- the processor ----

using velmora_tools::TallyMode;

TallyMode parse_debug_mode(const std::string& s) {
  if (s == "count") return TallyMode::count;
  if (s == "print") return TallyMode::print;
  if (s == "ignore") return TallyMode::ignore;
  throw py::value_error("debug must be \"count\", \"print\" or \"ignore\", got \"" + s + "\"");
}

const char* debug_mode_name(TallyMode m) {
  switch (m) {
    case TallyMode::count:
      return "count";
    case TallyMode::print:
      return "print";
    case TallyMode::ignore:
      return "ignore";
  }
  return "?";
}

class Processor {
 public:
  // The room of the contract (velmora.h's VelmoraLimits): every live track's row, the tracks a
  // search cycle can start, one grant row; a deleted id for every live track.
  static constexpr int row_room = VelmoraLimits::max_rows;
  static constexpr int id_room = VelmoraLimits::max_deleted_ids;

  explicit Processor(const std::string& debug) {
    const TallyMode mode = parse_debug_mode(debug);
    velmora_tools::install_message_counter();
    const bool opened = with_library([&] {
      if (g_processor_open || Data_Process_Factory::p != nullptr) return false;
      room_.reset(new velmora_tools::RowRoom);
      velmora_tools::set_tally_mode(mode);
      velmora_tools::reset_gate_message_tally();
      lib_ = Data_Process_Factory::GetB();
      g_processor_open = true;
      g_open_processor = this;
      return true;
    });
    if (!opened) {
      throw std::runtime_error(
          "a velmora.Processor is already open in this process: the library has one processor "
          "per process; close() the other one first (or leave its with-block), or open this one "
          "with replace=True (velmora.close_processor() closes whichever is open)");
    }
    std::memset(&params_, 0, sizeof params_);
  }

  ~Processor() {
    if (lib_ == nullptr) return;
    try {
      close();
    } catch (...) {
    }
  }

  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  void close() {
    with_library([&] { release_locked(); });
  }

  // Closes the open Processor, whichever object holds it; true when there was one.
  static bool close_open() {
    return with_library([] {
      if (g_open_processor == nullptr) return false;
      g_open_processor->release_locked();
      return true;
    });
  }

  bool closed() const {
    return with_library([&] { return lib_ == nullptr; });
  }

  void set_parameters(const py::array& record) {
    if (!record.dtype().equal(dtypes().radar_para) || record.size() != 1) {
      throw py::value_error(
          "params must be one record of dtype velmora.RadarPara (or a dict of "
          "its fields), got " +
          std::to_string(record.size()) +
          (record.dtype().equal(dtypes().radar_para)
               ? std::string(" records")
               : " of another dtype: " + dtype_difference(record.dtype(), dtypes().radar_para)));
    }
    // np.ascontiguousarray: a record inside a strided view is copied into place.
    const py::array one = py::module_::import("numpy").attr("ascontiguousarray")(record);
    RadarPara params;
    std::memcpy(&params, one.data(), sizeof params);
    const bool modify = params_given_;
    call([&] {
      if (modify) {
        timed([&] { lib_->track_process_parameters_modify(params); });
      } else {
        timed([&] { lib_->track_process_parameters_initial(params); });
      }
    });
    params_ = params;
    params_given_ = true;
  }

  // A copy of the record last given (all zero before the first).
  py::array parameters() const { return records_array(dtypes().radar_para, &params_, 1); }

  int preprocess(const py::object& given) {
    const py::array batch = as_array(given, "batch", "DataRev");
    check_records(batch, dtypes().data_rev, "batch", "DataRev");
    const ssize_t records = batch.shape(0);
    if (records < 1) {
      throw py::value_error("batch is empty: its first record is the batch header");
    }
    const DataRev* reports = static_cast<const DataRev*>(batch.data());
    const int type = reports[0].report_type;
    const int count = reports[0].report_count;
    // Types 0 and 1 read report_count records (type 0 at most max_search_reports); other types
    // read nothing.
    if ((type == 0 || type == 1) && count > records) {
      throw py::value_error("report_count " + std::to_string(count) + " of the batch header is " +
                            "more than the batch's " + std::to_string(records) + " records");
    }
    // The library reads the batch only; its parameter is non-const for the host's ABI.
    DataRev* const data = const_cast<DataRev*>(reports);
    return call([&] { return timed([&] { return lib_->data_preprocess(data); }); });
  }

  // (rows, deleted ids) after modes 1 and 3; empty arrays after the others.
  py::tuple process(int mode) {
    // Copied out under the library lock: once it is released, another thread's call may write
    // the room again.
    std::vector<TrackRow> rows;
    std::vector<int> ids;
    int row_count = 0, deleted_count = 0;
    const bool in_room = call([&] {
      timed([&] {
        lib_->track_process(room_->rows(), &room_->row_count, room_->deleted(),
                            &room_->deleted_count, mode);
      });
      if (mode != 1 && mode != 3) return true;
      row_count = room_->row_count;
      deleted_count = room_->deleted_count;
      if (row_count < 0 || row_count > row_room - 1 || deleted_count < 0 ||
          deleted_count > id_room) {
        return false;
      }
      take_rows(0, row_count, rows);
      ids.assign(room_->deleted(), room_->deleted() + deleted_count);
      return true;
    });
    if (!in_room) {
      throw std::runtime_error("the library reported " + std::to_string(row_count) + " rows and " +
                               std::to_string(deleted_count) + " deleted ids, beyond its room");
    }
    py::array_t<int> id_array(static_cast<ssize_t>(ids.size()));
    if (!ids.empty()) std::memcpy(id_array.mutable_data(), ids.data(), sizeof(int) * ids.size());
    return py::make_tuple(row_array(rows), id_array);
  }

  // (the beam request or None, the grant row's elements).
  py::tuple beam_ctrl() {
    TrackingBeam beam;
    std::memset(&beam, 0, sizeof beam);
    std::vector<TrackRow> grant;
    int first = 0, last = 0;
    const bool in_room = call([&] {
      // The grant row goes after the rows of the last call; a count the library left outside
      // the room would send it past the end.
      int& row_count = room_->row_count;
      if (row_count < 0 || row_count > row_room - 1) row_count = 0;
      first = row_count;
      timed([&] { lib_->Beam_Ctrl(&beam, room_->rows(), &row_count); });
      last = row_count;
      if (last < first || last > row_room) return false;
      take_rows(first, last, grant);
      return true;
    });
    if (!in_room) {
      throw std::runtime_error("Beam_Ctrl reported row count " + std::to_string(last) + " after " +
                               std::to_string(first));
    }
    py::object request = py::none();
    if (beam.valid == 1) request = records_array(dtypes().tracking_beam, &beam, 1)[py::int_(0)];
    return py::make_tuple(request, row_array(grant));
  }

  void tracking_start(int track_id) {
    call([&] { timed([&] { lib_->tracking_start(track_id); }); });
  }

  void delete_tracks(std::vector<int> ids) {
    call([&] { timed([&] { lib_->track_delete(static_cast<int>(ids.size()), ids.data()); }); });
  }

  std::string debug() const { return debug_mode_name(velmora_tools::tally_mode()); }
  long long debug_count_value() const { return velmora_tools::gate_message_tally(); }
  long long library_ns() const { return library_ns_; }
  // The processor's counts (velmora_profile.h); 0 once this Processor is closed.
  long long dropped_reports() const { return count_of(velmora_dropped_reports); }
  long long stale_plots() const { return count_of(velmora_stale_plots); }
  long long refused_steps() const { return count_of(velmora_refused_steps); }

 private:
  long long count_of(std::int64_t (*count)()) const {
    return with_library([&] { return lib_ == nullptr ? 0LL : static_cast<long long>(count()); });
  }

  // Destroy, with the library lock held.
  void release_locked() {
    if (lib_ == nullptr) return;
    Data_Process_Factory::Destroy();
    lib_ = nullptr;
    g_processor_open = false;
    if (g_open_processor == this) g_open_processor = nullptr;
  }

  // Runs f without the GIL and under the library lock, on an open processor.
  template <typename F>
  auto call(F&& f) -> decltype(f()) {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(library_mutex());
    if (lib_ == nullptr) throw std::runtime_error("this velmora.Processor is closed");
    return f();
  }

  // Runs one library call, adding its wall time to library_ns_: the library's own time, apart
  // from everything the module does around it.
  template <typename F>
  auto timed(F&& f) -> decltype(f()) {
    struct Timer {
      std::atomic<long long>& total;
      Clock::time_point start = Clock::now();
      ~Timer() { total += nanoseconds_since(start); }
    } timer{library_ns_};
    return f();
  }

  static py::array records_array(const py::dtype& dtype, const void* data, ssize_t n) {
    py::array a(dtype, std::vector<ssize_t>{n});
    if (n > 0) std::memcpy(a.mutable_data(), data, static_cast<std::size_t>(dtype.itemsize() * n));
    return a;
  }

  // Appends the valid elements of rows [first, last) with their row and element indices, and
  // zeroes those rows, so that fields a later writer leaves alone never carry this call's values.
  void take_rows(int first, int last, std::vector<TrackRow>& out) {
    std::size_t n = 0;
    for (int r = first; r < last; ++r) n += static_cast<std::size_t>(room_->points(r));
    out.reserve(out.size() + n);
    for (int r = first; r < last; ++r) {
      const int count = room_->points(r);
      for (int e = 0; e < count; ++e) {
        TrackRow element;
        std::memcpy(&element.track, &room_->row(r)[e], sizeof(Track));
        element.row = r;
        element.element = e;
        out.push_back(element);
      }
    }
    room_->clear(first, last);
  }

  static py::array row_array(const std::vector<TrackRow>& rows) {
    return records_array(dtypes().track_row, rows.data(), static_cast<ssize_t>(rows.size()));
  }

  Velmora* lib_ = nullptr;
  std::unique_ptr<velmora_tools::RowRoom> room_;
  RadarPara params_;
  bool params_given_ = false;
  std::atomic<long long> library_ns_{0};  // written under the lock, read with the GIL
};

// ---- scenario runs ----

// Runs a scenario document, with the defaults and `profile` over them when `profile` is given,
// otherwise with the scenario's own profile (or the defaults). The profile in force before the
// run is restored after it. Returns the output folder.
std::string run_scenario(const std::string& document,
                         const std::string& origin,
                         const std::string& out_root,
                         const py::object& profile) {
  VelmoraProfile run_profile{};
  velmora_profile_defaults(&run_profile);
  bool radar = false, given = false;
  if (py::isinstance<py::str>(profile)) {
    const std::string choice = profile.cast<std::string>();
    if (choice == "radar") {
      radar = true;
    } else if (choice == "default") {
      given = true;
    } else {
      throw py::value_error(
          "profile must be None, 'default', 'radar' or a dict of profile "
          "fields, got '" +
          choice + "'");
    }
  } else if (!profile.is_none()) {
    given = true;
    apply_profile_fields(run_profile, profile.cast<py::dict>());
  }
  std::string folder, refused, failed;
  bool busy = false;
  int invalid = 0;
  with_library([&] {
    if (g_processor_open || Data_Process_Factory::p != nullptr) {
      busy = true;
      return;
    }
    if (given) {
      // Validated up front, so a bad field is named before anything runs.
      VelmoraProfile previous{};
      velmora_get_profile(&previous);
      invalid = velmora_set_profile(&run_profile);
      velmora_set_profile(&previous);
      if (invalid != 0) return;
    }
    try {
      folder =
          run_scenario_document(document, origin, out_root, given ? &run_profile : nullptr, radar);
    } catch (const ScenarioRefused& e) {
      refused = e.what();
    } catch (const std::exception& e) {
      failed = e.what();
    }
  });
  if (busy) {
    throw std::runtime_error(
        "a velmora.Processor is open: a scenario run needs the library's one processor; close() "
        "it first");
  }
  if (invalid != 0) throw profile_error(run_profile, invalid);
  if (!refused.empty()) throw py::value_error(refused);
  if (!failed.empty()) throw std::runtime_error(failed);
  return folder;
}

// {record: {"size": bytes, "fields": {name: (offset, size)}}} from the tables above, for tests
// that compare it with the dtypes and with the header.
py::dict layouts() {
  auto one = [](const std::vector<FieldLayout>& fields, std::size_t size) {
    py::dict f;
    for (const FieldLayout& s : fields) f[s.name] = py::make_tuple(s.offset, s.size);
    py::dict d;
    d["size"] = size;
    d["fields"] = f;
    return d;
  };
  py::dict all;
  all["DataRev"] = one(data_rev_fields(), sizeof(DataRev));
  all["Track"] = one(track_fields(), sizeof(Track));
  all["TrackingBeam"] = one(tracking_beam_fields(), sizeof(TrackingBeam));
  all["RadarPara"] = one(radar_para_fields(), sizeof(RadarPara));
  all["Profile"] = one(profile_fields(), sizeof(VelmoraProfile));
  return all;
}

}  // namespace
}  // namespace velmora_py

PYBIND11_MODULE(_velmora, m) {
  using namespace velmora_py;
  m.doc() = "The velmora radar tracking library (compiled part of the velmora package).";

  check_tiling("DataRev", data_rev_fields(), sizeof(DataRev));
  check_tiling("Track", track_fields(), sizeof(Track));
  check_tiling("TrackingBeam", tracking_beam_fields(), sizeof(TrackingBeam));
  check_tiling("RadarPara", radar_para_fields(), sizeof(RadarPara));
  check_tiling("VelmoraProfile", profile_fields(), sizeof(VelmoraProfile));

  Dtypes& d = dtypes();
  d.data_rev = make_dtype(data_rev_fields(), sizeof(DataRev));
  d.track = make_dtype(track_fields(), sizeof(Track));
  d.tracking_beam = make_dtype(tracking_beam_fields(), sizeof(TrackingBeam));
  d.radar_para = make_dtype(radar_para_fields(), sizeof(RadarPara));
  d.profile = make_dtype(profile_fields(), sizeof(VelmoraProfile));
  std::vector<FieldLayout> row_fields = track_fields();
  row_fields.push_back(VELMORA_PY_FIELD(TrackRow, row));
  row_fields.push_back(VELMORA_PY_FIELD(TrackRow, element));
  d.track_row = make_dtype(row_fields, sizeof(TrackRow));
  m.attr("DataRev") = d.data_rev;
  m.attr("Track") = d.track;
  m.attr("TrackingBeam") = d.tracking_beam;
  m.attr("RadarPara") = d.radar_para;
  m.attr("Profile") = d.profile;
  m.attr("TrackRow") = d.track_row;
  m.attr("ROW_ROOM") = Processor::row_room;
  m.attr("ID_ROOM") = Processor::id_room;
  // The contract's numbers, as velmora.h names them.
  m.attr("MAX_SEARCH_REPORTS") = int{VelmoraLimits::max_search_reports};
  m.attr("MAX_TRACKS") = int{VelmoraLimits::max_tracks};
  m.attr("ROW_ELEMENTS") = int{VelmoraLimits::row_elements};
  m.attr("MAX_ROWS") = int{VelmoraLimits::max_rows};
  m.attr("MAX_DELETED_IDS") = int{VelmoraLimits::max_deleted_ids};

  py::class_<Processor>(m, "Processor")
      .def(py::init<const std::string&>(), py::arg("debug") = "count")
      .def("close", &Processor::close,
           "Releases the library's processor (Data_Process_Factory::Destroy). A second close() "
           "does nothing.")
      .def_property_readonly("closed", &Processor::closed,
                             "True once close() has run (or another Processor replaced this one).")
      .def("_set_parameters_record", &Processor::set_parameters, py::arg("record"))
      .def("parameters", &Processor::parameters,
           "parameters() -> RadarPara array of one record: a copy of the record last given "
           "(all zero before the first). Units as in the record: m, m/s, s, deg.")
      .def("preprocess", &Processor::preprocess, py::arg("batch"),
           "preprocess(batch) -> mode. Files one batch of reports: a one-dimensional, "
           "contiguous DataRev array read in place (range m, azimuth deg, elevation deg, "
           "radial_velocity m/s positive closing, time_ms ms), its header on batch[0]. Returns "
           "the mode for process(): 1 search cycle, 2 search merge, 3 beam dwell, 0 refused.")
      .def("process", &Processor::process, py::arg("mode"),
           "process(mode) -> (rows, deleted). Runs the stage of that mode. After modes 1 and 3: "
           "every valid element of every row written, as a TrackRow array (x, y, height m; vx, "
           "vy, speed m/s; azimuth, course deg; time_s s), and the deleted ids as int32; after "
           "the other modes two empty arrays.")
      .def("beam_ctrl", &Processor::beam_ctrl,
           "beam_ctrl() -> (beam, grant). Beam_Ctrl right after process(): the TrackingBeam "
           "record (range m, azimuth and elevation deg, aimed 0.33 s ahead) when the library "
           "asks for a dwell, else None; and the grant row's elements (TrackRow, maybe empty).")
      .def("tracking_start", &Processor::tracking_start, py::arg("track_id"),
           "Asks for the tracking beam for track_id (1 to 500); a later beam_ctrl() grants it.")
      .def("delete", &Processor::delete_tracks, py::arg("ids"),
           "Marks the tracks with these ids for removal; the next search cycle or dwell removes "
           "them and reports their ids.")
      .def_property_readonly("debug", &Processor::debug,
                             "What happens to the library's debug message: \"count\", "
                             "\"print\" or \"ignore\".")
      .def_property_readonly("debug_count", &Processor::debug_count_value,
                             "Plot-track pairs that passed the search gate since the processor "
                             "opened (the library's debug message, counted).")
      .def_property_readonly("library_ns", &Processor::library_ns,
                             "Nanoseconds spent inside library calls by this processor (timed "
                             "in C++).")
      .def_property_readonly("dropped_reports", &Processor::dropped_reports,
                             "Reports the library dropped since the processor opened "
                             "(velmora_dropped_reports): beyond 150 in a batch, beyond a turn's "
                             "2400 waiting for their merge or cycle, or of no finite elevation.")
      .def_property_readonly("stale_plots", &Processor::stale_plots,
                             "Plots older than the newest plot of the track they would have "
                             "updated (velmora_stale_plots): no filter step was taken with them.")
      .def_property_readonly("refused_steps", &Processor::refused_steps,
                             "Filter steps refused because they would have left an estimate "
                             "non-finite or its covariance unsound (velmora_refused_steps).");

  m.def("close_processor", &Processor::close_open,
        "close_processor() -> bool. Closes the process's open Processor, whichever variable "
        "holds it; True when one was open. For a notebook cell that opens a processor.");
  m.def(
      "set_profile", [](py::kwargs fields) { set_profile(fields); },
      "set_profile(**fields). Sets tracking-profile fields over the profile in force (units in "
      "the field names: _m, _deg, _s, _mps); takes effect at the next preprocess(). An unknown "
      "or invalid field raises ValueError naming it and changes nothing.");
  m.def(
      "profile", [] { return profile_dict(current_profile()); },
      "profile() -> dict. The tracking profile in force, one entry per field (units in the "
      "field names).");
  m.def("profile_defaults", &profile_defaults,
        "profile_defaults() -> dict. The library's default tracking profile (not set).");
  m.def("profile_for_radar", &profile_for_radar, py::arg("range_sigma_m"),
        py::arg("azimuth_sigma_rad"), py::arg("radial_velocity_sigma_mps"),
        "profile_for_radar(range_sigma_m, azimuth_sigma_rad, radial_velocity_sigma_mps) -> "
        "dict. The library's consistent profile for a radar of that accuracy (range m, azimuth "
        "rad, radial velocity m/s; a negative radial-velocity sigma means a radar without "
        "Doppler). Not set: give it to set_profile.");

  m.def("builtin_scenarios", &builtin_scenario_names,
        "builtin_scenarios() -> list of str. The names of the simulator's built-in scenarios.");
  m.def("builtin_scenario_document", &builtin_scenario_document, py::arg("name"),
        "builtin_scenario_document(name) -> str. The JSON document of a built-in scenario "
        "(empty when there is none of that name).");
  m.def(
      "_simulator_parameters",
      [](double revisit_period_s) {
        const RadarPara p = simulator_parameters(revisit_period_s);
        py::array a(dtypes().radar_para, std::vector<ssize_t>{1});
        std::memcpy(a.mutable_data(), &p, sizeof p);
        return a;
      },
      py::arg("revisit_period_s"));
  m.def("_run_scenario", &run_scenario, py::arg("document"), py::arg("origin"), py::arg("out_root"),
        py::arg("profile") = py::none());
  m.def("_layouts", &layouts);
}
