// Drives an installed library through one search merge and one search cycle, under a radar
// profile set before the processor exists. Both include forms must resolve: the include root of
// most CMake packages and the bare name existing hosts use.
#include <velmora.h>
#include <velmora/velmora.h>
#include <velmora/velmora_profile.h>
#include <velmora_profile.h>

#include <cstdio>
#include <cstring>

extern "C" int profile_check(void);

int main() {
  const int c_check = profile_check();
  if (c_check != 0) {
    std::printf("profile from C: step %d failed\n", c_check);
    return 10 + c_check;
  }
  VelmoraProfile radar{};
  velmora_profile_for_radar(&radar, 10.0, 0.02, 2.0);
  if (velmora_set_profile(&radar) != 0) return 6;

  Velmora* lib = Data_Process_Factory::GetB();
  if (lib == 0 || Data_Process_Factory::GetB() != lib) return 1;
  RadarPara para;
  std::memset(&para, 0, sizeof para);
  lib->track_process_parameters_initial(para);

  DataRev report;
  std::memset(&report, 0, sizeof report);
  report.report_count = 1;
  report.range = 10000;
  report.prt = 100;
  report.cycle_counter = 1;
  // The room velmora.h asks a host for, by the names it gives the contract's numbers.
  static Track rows[VelmoraLimits::max_rows][VelmoraLimits::row_elements];
  static int deletedIds[VelmoraLimits::max_deleted_ids];
  int rowCount = -1, deletedCount = -1;
  int mode = lib->data_preprocess(&report);
  if (mode != 2 || lib->track_process(rows, &rowCount, deletedIds, &deletedCount, mode) != 1)
    return 2;
  report.cycle_counter = 16;
  mode = lib->data_preprocess(&report);
  if (mode != 1 || lib->track_process(rows, &rowCount, deletedIds, &deletedCount, mode) != 1)
    return 3;
  if (rowCount != 0 || deletedCount != 0) return 4;
  Data_Process_Factory::Destroy();

  // The profile belongs to the process: it survives Destroy.
  VelmoraProfile after{};
  velmora_get_profile(&after);
  if (std::memcmp(&after, &radar, sizeof radar) != 0) return 7;
  velmora_profile_defaults(&after);
  velmora_set_profile(&after);
  std::puts("installed velmora: ok");
  return Data_Process_Factory::p == 0 ? 0 : 5;
}
