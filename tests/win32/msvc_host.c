/* A 32-bit Windows host as a Microsoft compiler builds it, written in C so that no C++ ABI of
 * this compiler takes part: velmora.dll is loaded with LoadLibrary, the factory is found under its
 * Microsoft-decorated names with GetProcAddress, and every slot of the processor is called
 * through its vtable with __thiscall function pointers: the object's first word points to the
 * slots in declaration order (no virtual destructor), `this` travels in ECX, the arguments on the
 * stack, popped by the callee; RadarPara and Target_direct_tracking are passed by value.
 * Records are byte buffers at the offsets velmora.h documents.
 *
 * This file is compiled keeping the stack aligned to 4 bytes only, as Microsoft's compiler does,
 * and the whole session runs four times with the stack moved by 0, 4, 8 and 12 bytes: the library
 * must align what it needs itself. The four sessions must give the same answers, byte for byte.
 *
 * Exits 0 when every check passed; prints each failed check. */
#include <malloc.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

enum { report_size = 632, track_size = 684, row_size = 10 * track_size, beam_size = 24 };
enum { para_size = 1088, profile_size = 216, row_capacity = 64 };

typedef struct {
  unsigned char bytes[para_size];
} HostPara; /* RadarPara: 4-byte alignment, passed by value */
typedef struct {
  int words[5];
} HostTarget; /* Target_direct_tracking */

typedef int(__thiscall* data_preprocess_fn)(void* self, void* reports);
typedef int(__thiscall* track_process_fn)(
    void* self, void* rows, int* row_count, int* deleted, int* deleted_count, int mode);
typedef void(__thiscall* beam_ctrl_fn)(void* self, void* beam, void* rows, int* row_count);
typedef int(__thiscall* direct_tracking_fn)(void* self,
                                            HostTarget target,
                                            void* reports,
                                            void* rows,
                                            int* row_count,
                                            int* deleted,
                                            int* deleted_count,
                                            void* beam);
typedef int(__thiscall* no_argument_fn)(void* self);
typedef int(__thiscall* track_delete_fn)(void* self, int count, int* ids);
typedef int(__thiscall* tracking_start_fn)(void* self, int id);
typedef int(__thiscall* tracking_point_fn)(void* self, float value);
typedef int(__thiscall* parameters_fn)(void* self, HostPara para);

/* The ten slots, in the order of the interface class. */
typedef struct {
  data_preprocess_fn data_preprocess;
  track_process_fn track_process;
  beam_ctrl_fn beam_ctrl;
  direct_tracking_fn direct_tracking_process;
  no_argument_fn track_clear_all;
  track_delete_fn track_delete;
  tracking_start_fn tracking_start;
  tracking_point_fn tracking_point;
  parameters_fn parameters_initial;
  parameters_fn parameters_modify;
} Slots;

typedef void*(__cdecl* get_b_fn)(void);
typedef void(__cdecl* destroy_fn)(void);
typedef void(__cdecl* profile_fill_fn)(void* profile);
typedef void(__cdecl* profile_for_radar_fn)(void* profile,
                                            double range_sigma_m,
                                            double azimuth_sigma_rad,
                                            double radial_sigma_mps);
typedef int(__cdecl* profile_set_fn)(const void* profile);

static get_b_fn get_b;
static destroy_fn destroy;
static void** factory_p;
static int failures;

#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

static void put_int(unsigned char* base, size_t offset, int value) {
  memcpy(base + offset, &value, sizeof value);
}
static void put_float(unsigned char* base, size_t offset, float value) {
  memcpy(base + offset, &value, sizeof value);
}
static int get_int(const unsigned char* base, size_t offset) {
  int value;
  memcpy(&value, base + offset, sizeof value);
  return value;
}
static float get_float(const unsigned char* base, size_t offset) {
  float value;
  memcpy(&value, base + offset, sizeof value);
  return value;
}

static const Slots* slots_of(void* object) { return *(const Slots* const*)object; }

/* FNV-1a over every answer of a session, to compare the sessions at the four stack offsets. */
static unsigned long long digest;
static void absorb(const void* data, size_t size) {
  const unsigned char* p = (const unsigned char*)data;
  size_t i;
  for (i = 0; i < size; ++i) digest = (digest ^ p[i]) * 1099511628211ull;
}

static unsigned char reports[8 * report_size];
static unsigned char rows[row_capacity * row_size];
static int deleted[row_capacity];

/* Header fields on the first report: cycle_counter 44, report_count 60, beam_track_id 72,
 * report_type 76. */
static void header(int count, int type, int counter, int beam_track_id) {
  put_int(reports, 44, counter);
  put_int(reports, 60, count);
  put_int(reports, 72, beam_track_id);
  put_int(reports, 76, type);
}

typedef struct {
  double range, azimuth, range_rate; /* [m], [deg], [m/s] */
} Target;
static const Target targets[3] = {{20000, 30, -150}, {30000, 120, 100}, {15000, 250, 60}};

/* One report of target t at time s: range, azimuth, elevation 3 deg, folded radial velocity
 * (blind speed about 89 m/s at prt 100 us, freq_code 0), amplitude, time, prt. */
static void put_report(int index, const Target* t, double s) {
  unsigned char* r = reports + (size_t)index * report_size;
  const double blind = 150000 / (16.8 * 100);
  double radial = -t->range_rate;
  memset(r, 0, report_size);
  while (radial >= blind / 2) radial -= blind;
  while (radial < -blind / 2) radial += blind;
  put_float(r, 0, (float)(t->range + t->range_rate * s));
  put_float(r, 4, (float)t->azimuth);
  put_float(r, 8, 3.0f);
  put_float(r, 12, (float)radial);
  put_float(r, 16, 10.0f);
  put_int(r, 36, (int)(s * 1000));
  put_int(r, 52, 100);
}

static int run_batch(void* lib, int* row_count, int* deleted_count) {
  const Slots* v = slots_of(lib);
  const int mode = v->data_preprocess(lib, reports);
  CHECK(v->track_process(lib, rows, row_count, deleted, deleted_count, mode) == 1);
  if (mode == 1 || mode == 3) {
    int i;
    absorb(row_count, sizeof *row_count);
    for (i = 0; i < *row_count && i < row_capacity; ++i)
      absorb(rows + (size_t)i * row_size, track_size);
    absorb(deleted_count, sizeof *deleted_count);
    absorb(deleted, sizeof(int) * (size_t)*deleted_count);
  }
  return mode;
}

/* The row of the track nearest the target's position at time s, or -1. */
static int nearest_row(int row_count, const Target* t, double s, double* distance) {
  const double pi = 3.14159265358979323846;
  const double r = t->range + t->range_rate * s, a = t->azimuth * pi / 180;
  int i, best = -1;
  *distance = 1e30;
  for (i = 0; i < row_count; ++i) {
    const unsigned char* p = rows + (size_t)i * row_size;
    const double dx = get_float(p, 0) - r * cos(a), dy = get_float(p, 4) - r * sin(a);
    const double d = sqrt(dx * dx + dy * dy);
    if (d < *distance) {
      *distance = d;
      best = i;
    }
  }
  return best;
}

/* The stack offsets modulo 16 the slots were called at, one bit per 4-byte offset. */
static unsigned stack_offsets_seen;

/* Not inlined: their frames, and so the calls into the library, lie below the moved stack. */
static void factory_and_every_slot(void) __attribute__((noinline));
static void session(void) __attribute__((noinline));

static void factory_and_every_slot(void) {
  volatile int probe = 0;
  void* lib = get_b();
  stack_offsets_seen |= 1u << (((unsigned)(size_t)&probe & 15u) / 4);
  const Slots* v;
  HostPara para;
  HostTarget target = {{1, 2, 3, 4, 5}};
  unsigned char beam[beam_size], beam_before[beam_size];
  static unsigned char rows_before[4 * row_size];
  int row_count = 77, deleted_count = 88, ids[2] = {4, 5};
  CHECK(lib != NULL);
  if (lib == NULL) return;
  CHECK(*factory_p == lib);
  CHECK(get_b() == lib);
  v = slots_of(lib);

  memset(&para, 0, sizeof para);
  put_int(para.bytes, 1048, 3); /* confirm_plot_count */
  CHECK(v->parameters_initial(lib, para) == 0);

  /* Slot 0 reads the header at its offsets: search cycle, merge, beam cycle, refused. */
  header(2, 0, 16, 0);
  CHECK(v->data_preprocess(lib, reports) == 1);
  header(2, 0, 5, 0);
  CHECK(v->data_preprocess(lib, reports) == 2);
  header(1, 1, 16, 3);
  CHECK(v->data_preprocess(lib, reports) == 3);
  header(2, 2, 16, 0);
  CHECK(v->data_preprocess(lib, reports) == 0);

  /* A merge writes nothing; a cycle over no tracks writes no row and deletes nothing. */
  header(0, 0, 5, 0);
  CHECK(v->data_preprocess(lib, reports) == 2);
  CHECK(v->track_process(lib, rows, &row_count, deleted, &deleted_count, 2) == 1);
  CHECK(row_count == 77 && deleted_count == 88);
  CHECK(v->track_process(lib, rows, &row_count, deleted, &deleted_count, 1) == 1);
  CHECK(row_count == 0 && deleted_count == 0);
  memset(beam, 9, sizeof beam);
  v->beam_ctrl(lib, beam, rows, &row_count);
  CHECK(get_int(beam, 0) == 0);

  /* The slots that do nothing answer 0 and leave every argument alone. */
  memcpy(rows_before, rows, sizeof rows_before);
  memset(beam, 0x5C, sizeof beam);
  memcpy(beam_before, beam, sizeof beam);
  row_count = 77;
  deleted_count = 88;
  CHECK(v->direct_tracking_process(lib, target, reports, rows, &row_count, deleted, &deleted_count,
                                   beam) == 0);
  CHECK(v->track_clear_all(lib) == 0);
  CHECK(v->tracking_point(lib, 1.5f) == 0);
  CHECK(memcmp(rows, rows_before, sizeof rows_before) == 0);
  CHECK(memcmp(beam, beam_before, sizeof beam) == 0);
  CHECK(row_count == 77 && deleted_count == 88);

  CHECK(v->track_delete(lib, 2, ids) == 0);
  CHECK(v->tracking_start(lib, 4) == 0);
  CHECK(v->parameters_modify(lib, para) == 0);

  destroy();
  CHECK(*factory_p == NULL);
  destroy(); /* no processor: nothing happens */
  CHECK(*factory_p == NULL);
}

/* A short radar session: three targets, tracks confirmed on the third scan, the operator puts
 * the tracking beam on the first target's track, the beam dwells and the track is then deleted.
 * The parameter record, passed by value, must arrive whole: its last field sets the fastest
 * model's noise, its confirm_plot_count when tracks appear. */
static void session(void) {
  void* lib = get_b();
  const Slots* v = slots_of(lib);
  HostPara para;
  unsigned char beam[beam_size];
  int row_count = 0, deleted_count = 0, scan, i, beam_id = 0, dwells = 0, beam_rows = 0;
  double distance;
  /* The library writes only the fields it documents: the same start for every session. */
  memset(rows, 0, sizeof rows);
  memset(deleted, 0, sizeof deleted);
  memset(&para, 0, sizeof para);
  put_float(para.bytes, 4, 10);     /* height_offset */
  put_float(para.bytes, 1028, 700); /* init_speed_max */
  put_float(para.bytes, 1032, 20);  /* init_speed_min */
  put_float(para.bytes, 1036, 4);   /* revisit_period[0..2] */
  put_float(para.bytes, 1040, 4);
  put_float(para.bytes, 1044, 4);
  put_int(para.bytes, 1048, 3);      /* confirm_plot_count */
  put_float(para.bytes, 1068, 0.5f); /* q_model1 */
  put_float(para.bytes, 1072, 5);    /* q_model2_fast */
  put_float(para.bytes, 1076, 2);    /* q_model2_slow */
  put_float(para.bytes, 1080, 40);   /* q_model3_fast */
  put_float(para.bytes, 1084, 10);   /* q_model3_slow */
  CHECK(v->parameters_initial(lib, para) == 0);

  for (scan = 0; scan < 12; ++scan) {
    const double s = scan * 4.0;
    for (i = 0; i < 3; ++i) put_report(i, &targets[i], s);
    header(3, 0, 16 * scan + 1, 0);
    run_batch(lib, &row_count, &deleted_count);
    header(0, 0, 16 * scan + 2, 0);
    run_batch(lib, &row_count, &deleted_count);
    header(0, 0, 16 * scan + 3, 0);
    run_batch(lib, &row_count, &deleted_count);
    header(0, 0, 16 * scan + 16, 0);
    CHECK(run_batch(lib, &row_count, &deleted_count) == 1);
    if (scan == 1) CHECK(row_count == 0); /* two plots: no track yet */
    if (scan == 5) {
      int first;
      CHECK(row_count == 3);
      for (i = 0; i < 3; ++i) {
        const int r = nearest_row(row_count, &targets[i], s, &distance);
        CHECK(r >= 0 && distance < 300);
      }
      first = nearest_row(row_count, &targets[0], s, &distance);
      if (first >= 0) {
        beam_id = get_int(rows + (size_t)first * row_size, 44);
        CHECK(v->tracking_start(lib, beam_id) == 0);
      }
    }
    memset(beam, 0, sizeof beam);
    v->beam_ctrl(lib, beam, rows, &row_count);
    absorb(beam, sizeof beam);
    if (get_int(beam, 0) == 1) {
      /* A dwell 0.33 s later on the first target, answering the beam's request. */
      CHECK(get_int(beam, 20) == beam_id);
      CHECK(fabs(get_float(beam, 12) - targets[0].azimuth) < 1);
      put_report(0, &targets[0], s + 0.33);
      header(1, 1, 16 * scan + 16, get_int(beam, 20));
      CHECK(run_batch(lib, &row_count, &deleted_count) == 3);
      ++dwells;
      for (i = 0; i < row_count; ++i) {
        const unsigned char* p = rows + (size_t)i * row_size;
        if (get_int(p, 44) == beam_id && get_int(p, 96) == 1) ++beam_rows;
      }
      v->beam_ctrl(lib, beam, rows, &row_count);
      absorb(beam, sizeof beam);
    }
  }
  CHECK(dwells > 0 && beam_rows == dwells);
  CHECK(v->track_delete(lib, 1, &beam_id) == 0);
  header(0, 0, 16 * 12 + 16, 0);
  CHECK(run_batch(lib, &row_count, &deleted_count) == 1);
  CHECK(deleted_count == 1 && deleted[0] == beam_id);
  destroy();
}

/* The profile's C functions, __cdecl under their plain names. */
static void profile_functions(HMODULE dll) {
  profile_fill_fn defaults =
      (profile_fill_fn)(void*)GetProcAddress(dll, "velmora_profile_defaults");
  profile_for_radar_fn for_radar =
      (profile_for_radar_fn)(void*)GetProcAddress(dll, "velmora_profile_for_radar");
  profile_set_fn set = (profile_set_fn)(void*)GetProcAddress(dll, "velmora_set_profile");
  profile_fill_fn get = (profile_fill_fn)(void*)GetProcAddress(dll, "velmora_get_profile");
  unsigned char a[profile_size], b[profile_size];
  double sigma;
  CHECK(defaults && for_radar && set && get);
  if (!(defaults && for_radar && set && get)) return;
  memset(a, 0xEE, sizeof a);
  defaults(a);
  CHECK(get_int(a, 0) == profile_size);
  memcpy(&sigma, a + 8, sizeof sigma); /* range_sigma_m */
  CHECK(sigma == 10);
  for_radar(b, 50, 0.003, -1); /* no Doppler */
  CHECK(get_int(b, 4) == 0);   /* radial_velocity_measured */
  memcpy(&sigma, b + 16, sizeof sigma);
  CHECK(sigma == 0.003);
  CHECK(set(NULL) == 1);
  CHECK(set(b) == 0);
  get(a);
  CHECK(memcmp(a, b, sizeof a) == 0);
  defaults(a);
  CHECK(set(a) == 0);
}

/* Moves the stack by `shift` bytes before running the sessions. */
static unsigned long long run_shifted(int shift) {
  volatile char* pad = (volatile char*)alloca((size_t)shift + 1);
  pad[0] = 0;
  digest = 14695981039346656037ull;
  factory_and_every_slot();
  session();
  return digest;
}

int main(void) {
  HMODULE dll = LoadLibraryA("velmora.dll");
  unsigned long long first = 0;
  int shift;
  if (dll == NULL) {
    printf("LoadLibrary(velmora.dll) failed: %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  get_b = (get_b_fn)(void*)GetProcAddress(dll, "?GetB@Data_Process_Factory@@SAPAVVelmora@@XZ");
  destroy = (destroy_fn)(void*)GetProcAddress(dll, "?Destroy@Data_Process_Factory@@SAXXZ");
  factory_p = (void**)(void*)GetProcAddress(dll, "?p@Data_Process_Factory@@2PAVVelmora@@A");
  if (!get_b || !destroy || !factory_p) {
    printf("velmora.dll lacks a Microsoft-decorated factory name\n");
    return 1;
  }
  CHECK(*factory_p == NULL);
  for (shift = 0; shift < 16; shift += 4) {
    const unsigned long long d = run_shifted(shift);
    if (shift == 0) first = d;
    CHECK(d == first);
  }
  CHECK(stack_offsets_seen == 15u); /* every 4-byte offset, not only the 16-byte aligned one */
  profile_functions(dll);
  FreeLibrary(dll);
  printf(failures ? "%d checks failed\n" : "every check passed\n", failures);
  return failures ? 1 : 0;
}
