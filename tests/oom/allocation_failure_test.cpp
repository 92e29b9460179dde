// Allocation failure inside the library, tried at every allocation a host session reaches.
//
// The library lets the standard allocation failure reach the host (it has no other way to say
// that memory ran out), so the promise a host relies on is what comes after: the failing call
// leaves by the exception, nothing it had allocated is lost, and the next calls track on from a
// consistent processor. This program checks that the way SQLite checks its out-of-memory paths.
// It replaces malloc, realloc and every operator new with versions that count the allocations
// made inside library calls and fail the N-th one; a session is run once to count them, then
// once for every N, each time continuing after the failure to the session's end. Qt's containers
// allocate with malloc and realloc and throw std::bad_alloc when they get null back, so they are
// covered as well as the library's own operator new. Under AddressSanitizer (GCC's or clang's)
// LeakSanitizer checks after every run that nothing leaked.
//
// Sessions: the default profile, the radar profile, and a chain bound the scene reaches, each
// with a host that makes the failed call again; and hosts that drop the failed call and carry
// on, whose session must then answer exactly as one that never made that call. Every N of a
// session is one test's share (N modulo the shards), so that ctest -j spreads the sweep.
// Throughout, every row the library writes has finite estimated fields (the scene's input is
// finite).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz/checked_host.h"
#include "fuzz/fuzz_input.h"
#include "interface/velmora.h"
#include "interface/velmora_profile.h"
#include "processor/data_process.h"

// GCC defines __SANITIZE_ADDRESS__ under -fsanitize=address; clang says so by __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VELMORA_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#define VELMORA_LEAK_CHECK 1
#endif

// ---- the failing allocator ----
namespace fault {

bool inside = false;     // a library call is running
long long seen = 0;      // allocations inside library calls in this run
long long fail_at = -1;  // the one that fails; -1 none
bool failed = false;     // it has been reached

bool next_fails() {
  if (!inside) return false;
  const long long k = seen++;
  if (k != fail_at) return false;
  failed = true;
  return true;
}

using malloc_fn = void* (*)(std::size_t);
using realloc_fn = void* (*)(void*, std::size_t);

// dlsym may itself allocate; while the real functions are being looked up, that allocation is
// served from a small static arena, which is never freed.
alignas(16) unsigned char arena[4096];
std::size_t arena_used = 0;
bool resolving = false;

void* arena_alloc(std::size_t n) {
  const std::size_t size = (n + 15) & ~std::size_t{15};
  if (arena_used + size > sizeof arena) return nullptr;
  void* p = arena + arena_used;
  arena_used += size;
  return p;
}

malloc_fn real_malloc() {
  static malloc_fn f = nullptr;
  if (f == nullptr) {
    resolving = true;
    f = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
  }
  return f;
}

realloc_fn real_realloc() {
  static realloc_fn f = nullptr;
  if (f == nullptr) {
    resolving = true;
    f = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
    resolving = false;
  }
  return f;
}

bool from_arena(const void* p) {
  return p >= static_cast<const void*>(arena) && p < static_cast<const void*>(arena + sizeof arena);
}

}  // namespace fault

extern "C" void* malloc(std::size_t n) {
  if (fault::resolving) return fault::arena_alloc(n);
  if (fault::next_fails()) return nullptr;
  return fault::real_malloc()(n);
}

extern "C" void* realloc(void* p, std::size_t n) {
  if (fault::resolving) return fault::arena_alloc(n);
  if (fault::from_arena(p)) {
    void* q = malloc(n);
    if (q != nullptr) std::memcpy(q, p, n);  // the arena block is at least as large as needed
    return q;
  }
  if (n != 0 && fault::next_fails()) return nullptr;
  return fault::real_realloc()(p, n);
}

namespace {

void* checked_new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* checked_aligned_new(std::size_t n, std::align_val_t a) {
  if (fault::next_fails()) throw std::bad_alloc();
  void* p = nullptr;
  if (posix_memalign(&p, static_cast<std::size_t>(a), n == 0 ? 1 : n) != 0) throw std::bad_alloc();
  return p;
}

void release(void* p) {
  if (!fault::from_arena(p)) std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return checked_new(n); }
void* operator new[](std::size_t n) { return checked_new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a) { return checked_aligned_new(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return checked_aligned_new(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

// ---- one host session ----
namespace {

constexpr double kPi = 3.14159265358979323846;

// What a session runs under, and how its host meets a failed call.
enum class HostKind {
  retries,  // makes the failed call again (the processor is as the call found it)
  drops,    // drops the failed call, ignores what it wrote, and carries on
};

struct Variant {
  const char* name;
  bool radar_profile;                 // velmora_profile_for_radar(10, 0.02, 2), else the defaults
  std::int64_t max_candidate_chains;  // 0: the library's bound
  HostKind host;
};

// Three aircraft, a 2 s turn in 16 batches, Doppler measured, a little clutter, the tracking
// beam requested for one aircraft's track after four turns and dwelled on every fourth batch,
// another aircraft's track deleted by the operator after three; twelve turns in all.
class Session {
 public:
  static constexpr int turns = 12;

  // skip_call: the index of a library call this host never makes (-1: none), for the session a
  // dropping host must answer as.
  explicit Session(const Variant& v, long long skip_call = -1) : variant_(v), skip_(skip_call) {
    VelmoraProfile p{};
    if (v.radar_profile) {
      velmora_profile_for_radar(&p, 10, 0.02, 2);
    } else {
      velmora_profile_defaults(&p);
    }
    p.max_candidate_chains = v.max_candidate_chains;
    EXPECT_EQ(velmora_set_profile(&p), 0);
  }

  // Runs the whole session as the variant's host meets std::bad_alloc. Returns how many library
  // calls left by the exception.
  int run() {
    // A processor whose creation failed is not there: every host asks again.
    while (lib == nullptr) {
      fault::inside = true;
      try {
        lib = Data_Process_Factory::GetB();
      } catch (const std::bad_alloc&) {
        ++thrown_;
      }
      fault::inside = false;
    }
    call([&] { lib->track_process_parameters_initial(params()); });
    int counter = 0;
    for (int turn = 0; turn < turns; ++turn) {
      for (int b = 0; b < 16; ++b) {
        ++counter;
        const int time_ms = 125 * counter;
        std::vector<DataRev> batch = search_batch(counter, time_ms);
        send(batch, 0, 0, counter);
        // The operator's requests go to the track of a given aircraft, whichever id it has.
        if (turn == 3 && b == 0) {
          int id = track_near(1, time_ms);
          if (id > 0) call([&] { lib->track_delete(1, &id); });
        }
        if (turn == 4 && b == 0) {
          const int id = track_near(0, time_ms);
          if (id > 0) call([&] { lib->tracking_start(id); });
        }
        TrackingBeam beam{};
        if (!call([&] { lib->Beam_Ctrl(&beam, rows(), &rowCount_); })) beam = TrackingBeam{};
        record(&beam.valid, sizeof beam.valid);
        if (beam.valid == 1) record(&beam, sizeof beam);
        if (beam.valid == 1 && b % 4 == 0) {
          std::vector<DataRev> dwell = dwell_batch(beam, time_ms + 40);
          send(dwell, 1, beam.track_id, 0);
        }
      }
    }
    return thrown_;
  }

  // The calls a dropping host dropped, by index.
  const std::vector<long long>& dropped() const { return dropped_; }
  // The most candidate chains the processor held after a search cycle.
  int most_chains() const { return mostChains_; }
  // Rows whose estimated fields were not all finite.
  int non_finite_rows() const { return nonFinite_; }

  // Every answer of the session, in order: each mode, and the valid rows, deleted ids and beam
  // of every call that writes them.
  const std::vector<unsigned char>& transcript() const { return transcript_; }

  // The rows of the session's last search cycle.
  const std::vector<Track>& last_cycle_rows() const { return lastCycle_; }

  static constexpr int target_count = 3;

  Velmora* lib = nullptr;

 private:
  // Makes one library call (the next index) inside the failing allocator's count. A retrying
  // host makes it again until it returns; a dropping one gives up on it, and the counts the
  // call wrote are put back. False when the call was dropped or is the one this host never
  // makes.
  template <typename Call>
  bool call(Call c) {
    const long long index = calls_++;
    if (index == skip_) return false;
    const int rowsBefore = rowCount_, deletedBefore = deletedCount_;
    for (;;) {
      fault::inside = true;
      try {
        c();
        fault::inside = false;
        note_rows();
        return true;
      } catch (const std::bad_alloc&) {
        fault::inside = false;
        EXPECT_TRUE(fault::failed) << "std::bad_alloc without a failed allocation";
        ++thrown_;
        note_rows();  // a failed call may have written rows up to its count
        if (variant_.host == HostKind::drops) {
          dropped_.push_back(index);
          rowCount_ = rowsBefore;
          deletedCount_ = deletedBefore;
          return false;
        }
      }
    }
  }

  // The rows any call has written so far, at most (every call writes from row 0 up to its count).
  void note_rows() {
    const std::size_t written = static_cast<std::size_t>(std::max(rowCount_, 0));
    mostRows_ = std::min(std::max(mostRows_, written), rows_.size() / VelmoraLimits::row_elements);
  }

  void record(const void* p, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    transcript_.insert(transcript_.end(), bytes, bytes + n);
  }

  void send(std::vector<DataRev>& batch, int type, int beam_id, int cycle) {
    const int count = static_cast<int>(batch.size());
    if (batch.empty()) batch.resize(1);
    batch[0].report_type = type;
    batch[0].report_count = count;
    batch[0].beam_track_id = beam_id;
    batch[0].cycle_counter = cycle;
    int mode = 0;
    // Without a mode the batch is gone: its track_process is never made (its index is spent all
    // the same, so that a session that skips the batch counts its calls alike).
    bool processed = false;
    // The rows start blank at every call: a new track's row leaves some fields of its elements
    // (prt) as the host's memory held them, and a failed call's partial rows must not show
    // through there where the session that never made the call has other bytes.
    const std::size_t used = static_cast<std::size_t>(VelmoraLimits::row_elements) * mostRows_;
    std::fill(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(used), Track{});
    if (call([&] { mode = lib->data_preprocess(batch.data()); })) {
      processed = call(
          [&] { lib->track_process(rows(), &rowCount_, deleted_.data(), &deletedCount_, mode); });
    } else {
      ++calls_;
    }
    record(&mode, sizeof mode);
    if (!processed || (mode != 1 && mode != 3)) return;
    record(&rowCount_, sizeof rowCount_);
    for (int r = 0; r < rowCount_; ++r) {
      for (int e = 0; e < rows()[r][0].point_count; ++e) {
        if (!velmora_fuzz::estimated_fields_finite(rows()[r][e])) ++nonFinite_;
      }
      record(rows()[r], sizeof(Track) * static_cast<std::size_t>(rows()[r][0].point_count));
    }
    record(&deletedCount_, sizeof deletedCount_);
    record(deleted_.data(), sizeof(int) * static_cast<std::size_t>(deletedCount_));
    if (mode == 1) note_search_cycle();
  }

  // The id of the last search cycle's track nearest aircraft k, 0 when none is within 2 km.
  int track_near(int k, int time_ms) const {
    double x, y, z, vx, vy;
    target(k, time_ms / 1000.0, x, y, z, vx, vy);
    int id = 0;
    double best = 2000;
    for (const Track& r : lastCycle_) {
      const double d = std::hypot(r.x - x, r.y - y);
      if (d < best) {
        best = d;
        id = r.track_id;
      }
    }
    return id;
  }

  void note_search_cycle() {
    lastCycle_.clear();
    for (int r = 0; r < rowCount_; ++r) lastCycle_.push_back(rows()[r][0]);
    const auto* dp = static_cast<const velmora::Data_Process*>(lib);
    mostChains_ = std::max(mostChains_, static_cast<int>(dp->candidateChains.size()));
  }

  // The fuzz targets' plausible radar, with the 2 s turn of this scene.
  static RadarPara params() {
    RadarPara p = velmora_fuzz::plausible_params();
    p.revisit_period[0] = p.revisit_period[1] = p.revisit_period[2] = 2;
    return p;
  }

  static void target(int k, double t, double& x, double& y, double& z, double& vx, double& vy) {
    static const double start[target_count][5] = {{-20000, 20000, 150, -100, 3000},
                                                  {15000, 25000, -120, -60, 5000},
                                                  {30000, -10000, 0, 200, 2000}};
    const double* s = start[k];
    vx = s[2];
    vy = s[3];
    x = s[0] + vx * t;
    y = s[1] + vy * t;
    z = s[4];
  }

  DataRev report(double x, double y, double z, double vx, double vy, int time_ms) {
    DataRev r;
    std::memset(&r, 0, sizeof r);
    const double R = std::sqrt(x * x + y * y + z * z);
    double az = std::atan2(y, x) * 180 / kPi + gauss() * 0.02 * 180 / kPi;
    if (az < 0) az += 360;
    if (az >= 360) az -= 360;
    r.range = static_cast<float>(R + 10 * gauss());
    r.azimuth = static_cast<float>(az);
    r.elevation = static_cast<float>(std::asin(z / R) * 180 / kPi);
    r.radial_velocity = static_cast<float>(-(x * vx + y * vy) / R + 2 * gauss());
    r.amplitude = 10;
    r.time_ms = time_ms;
    r.prt = 100;
    return r;
  }

  std::vector<DataRev> search_batch(int counter, int time_ms) {
    const double t = time_ms / 1000.0;
    const double az0 = 22.5 * ((counter + 15) % 16);
    std::vector<DataRev> batch;
    for (int k = 0; k < target_count; ++k) {
      double x, y, z, vx, vy;
      target(k, t, x, y, z, vx, vy);
      double az = std::atan2(y, x) * 180 / kPi;
      if (az < 0) az += 360;
      if (az >= az0 && az < az0 + 22.5) batch.push_back(report(x, y, z, vx, vy, time_ms));
    }
    if (counter % 4 == 1) {  // clutter: four plots a turn
      DataRev c = report(0, 0, 0, 0, 0, time_ms);
      c.range = static_cast<float>(5000 + 40000 * uniform());
      c.azimuth = static_cast<float>(az0 + 22.5 * uniform());
      c.elevation = 1;
      c.radial_velocity = static_cast<float>(60 * uniform() - 30);
      batch.push_back(c);
    }
    return batch;
  }

  std::vector<DataRev> dwell_batch(const TrackingBeam& beam, int time_ms) {
    std::vector<DataRev> reports;
    const double bx = beam.range * std::cos(beam.azimuth * kPi / 180);
    const double by = beam.range * std::sin(beam.azimuth * kPi / 180);
    for (int k = 0; k < target_count; ++k) {
      double x, y, z, vx, vy;
      target(k, time_ms / 1000.0, x, y, z, vx, vy);
      if (std::hypot(x - bx, y - by) < 2000) {
        reports.push_back(report(x, y, z, vx, vy, time_ms));
        break;
      }
    }
    return reports;
  }

  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  double gauss() {
    double s = -6;
    for (int i = 0; i < 12; ++i) s += uniform();
    return s;
  }

  Variant variant_;
  long long skip_ = -1;
  long long calls_ = 0;
  std::vector<long long> dropped_;
  int mostChains_ = 0;
  int nonFinite_ = 0;
  std::size_t mostRows_ = 0;
  int thrown_ = 0;
  std::vector<unsigned char> transcript_;
  std::uint64_t state_ = 7;
  Track (*rows())[VelmoraLimits::row_elements] {
    return reinterpret_cast<Track(*)[VelmoraLimits::row_elements]>(rows_.data());
  }

  std::vector<Track> rows_ =
      std::vector<Track>(VelmoraLimits::max_rows * VelmoraLimits::row_elements);
  std::vector<int> deleted_ = std::vector<int>(VelmoraLimits::max_deleted_ids);
  int rowCount_ = 0, deletedCount_ = 0;
  std::vector<Track> lastCycle_;
};

[[maybe_unused]] std::string rows_text(const std::vector<Track>& rows) {
  std::string text;
  for (const Track& r : rows) {
    text += "\n  track " + std::to_string(r.track_id) + " at (" + std::to_string(r.x) + ", " +
            std::to_string(r.y) + ") updated " + std::to_string(r.updated);
  }
  return text;
}

// A processor between calls holds no working list of a stage: a call that failed must not leave
// one behind for the next call to pick up.
void expect_no_working_lists(const Velmora* lib) {
  const auto* dp = static_cast<const velmora::Data_Process*>(lib);
  EXPECT_TRUE(dp->searchTracker.plots.isEmpty());
  EXPECT_TRUE(dp->beamTracker.plots.isEmpty());
  EXPECT_TRUE(dp->trackInitiator.workPlots.isEmpty());
  EXPECT_TRUE(dp->beamPlots.isEmpty());
}

// The sessions, and how many tests share each one's allocations.
const Variant variants[] = {
    {"DefaultsRetried", false, 0, HostKind::retries},
    {"RadarProfileRetried", true, 0, HostKind::retries},
    {"ChainBoundRetried", false, 6, HostKind::retries},
    {"DefaultsDropped", false, 0, HostKind::drops},
    {"RadarProfileDropped", true, 0, HostKind::drops},
};
constexpr int shards = 8;

// What a session answers without a failure: its transcript and how many allocations its library
// calls make. Run once per process and variant; the first run of the process also makes what is
// made once per process (Qt's logging rules, the stored profile), so that every later run
// allocates alike.
struct Undisturbed {
  long long allocations = 0;
  std::vector<unsigned char> transcript;
  int most_chains = 0;
};

const Undisturbed& undisturbed(const Variant& v) {
  static std::vector<std::pair<const Variant*, Undisturbed>> cache;
  for (const auto& entry : cache) {
    if (entry.first == &v) return entry.second;
  }
  if (cache.empty()) {
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    Session warm_up(v);
    warm_up.run();
    Data_Process_Factory::Destroy();
  }
  Undisturbed u;
  fault::seen = 0;
  fault::fail_at = -1;
  fault::failed = false;
  Session session(v);
  EXPECT_EQ(session.run(), 0);
  EXPECT_GE(session.last_cycle_rows().size(), 2u) << "the undisturbed session must track";
  EXPECT_EQ(session.non_finite_rows(), 0);
  u.transcript = session.transcript();
  u.allocations = fault::seen;
  u.most_chains = session.most_chains();
  Data_Process_Factory::Destroy();
  cache.emplace_back(&v, std::move(u));
  return cache.back().second;
}

class AllocationFailure : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(AllocationFailure, EveryAllocationMayFailAndTheHostGoesOnAsIfTheCallHadNotFailed) {
  const Variant& v = variants[std::get<0>(GetParam())];
  const int shard = std::get<1>(GetParam());
#ifndef VELMORA_LEAK_CHECK
  // The sweep takes minutes of CPU a preset; the sanitized preset, which also checks every N
  // for leaks, runs every session, the others the first only.
  if (&v != &variants[0]) GTEST_SKIP() << "every session runs under AddressSanitizer";
#endif
  const Undisturbed& reference = undisturbed(v);
  ASSERT_GT(reference.allocations, 100);
  if (v.max_candidate_chains > 0) {
    ASSERT_EQ(reference.most_chains, v.max_candidate_chains) << "the scene must reach the bound";
  }
  std::printf("%s: %lld allocations inside library calls\n", v.name, reference.allocations);

  for (long long n = shard; n < reference.allocations; n += shards) {
    SCOPED_TRACE(testing::Message()
                 << v.name << ": allocation " << n << " of " << reference.allocations << " fails");
    fault::seen = 0;
    fault::fail_at = n;
    fault::failed = false;
    std::vector<long long> dropped;
    {
      Session session(v);
      const int thrown = session.run();
      EXPECT_TRUE(fault::failed);
      // At most the call that met the failure leaves by it (a library routine that can do
      // without the memory, such as a sort's buffer, may absorb it).
      EXPECT_LE(thrown, 1);
      EXPECT_EQ(session.non_finite_rows(), 0);
      dropped = session.dropped();
      std::vector<unsigned char> expected = reference.transcript;
      if (!dropped.empty()) {
        // The session of a host that never made the dropped call, undisturbed.
        fault::inside = false;
        const long long failing = fault::fail_at;
        fault::fail_at = -1;
        const std::vector<unsigned char> answered = session.transcript();
        expect_no_working_lists(session.lib);
        Data_Process_Factory::Destroy();
        Session without(v, dropped.front());
        EXPECT_EQ(without.run(), 0);
        expected = without.transcript();
        fault::fail_at = failing;
        EXPECT_TRUE(answered == expected)
            << "the session without call " << dropped.front() << " answered differently";
        expect_no_working_lists(without.lib);
      } else {
        // Retried (or absorbed), the failed call and all that follow answer exactly as in the
        // undisturbed run.
        EXPECT_TRUE(session.transcript() == expected) << "the session answered differently";
        expect_no_working_lists(session.lib);
      }
      EXPECT_LE(dropped.size(), 1u);
      Data_Process_Factory::Destroy();
    }
#ifdef VELMORA_LEAK_CHECK
    ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a leak after failure " << n;
#endif
    if (HasFailure()) break;  // the first failing allocation tells the story
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions,
    AllocationFailure,
    testing::Combine(testing::Range(0, static_cast<int>(sizeof variants / sizeof variants[0])),
                     testing::Range(0, shards)),
    [](const testing::TestParamInfo<std::tuple<int, int>>& param_info) {
      return std::string(variants[std::get<0>(param_info.param)].name) + "Shard" +
             std::to_string(std::get<1>(param_info.param));
    });

}  // namespace
