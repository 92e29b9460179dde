// Drives an installed library through one search merge and one search cycle.
#include <velmora.h>

#include <cstdio>
#include <cstring>

int main() {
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
  static Track rows[4][10];
  int rowCount = -1, deletedIds[4], deletedCount = -1;
  int mode = lib->data_preprocess(&report);
  if (mode != 2 || lib->track_process(rows, &rowCount, deletedIds, &deletedCount, mode) != 1)
    return 2;
  report.cycle_counter = 16;
  mode = lib->data_preprocess(&report);
  if (mode != 1 || lib->track_process(rows, &rowCount, deletedIds, &deletedCount, mode) != 1)
    return 3;
  if (rowCount != 0 || deletedCount != 0) return 4;
  Data_Process_Factory::Destroy();
  std::puts("installed velmora: ok");
  return Data_Process_Factory::p == 0 ? 0 : 5;
}
