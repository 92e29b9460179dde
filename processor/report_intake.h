// Report intake: one DataRev becomes one PlotRecord.
#ifndef VELMORA_PROCESSOR_REPORT_INTAKE_H
#define VELMORA_PROCESSOR_REPORT_INTAKE_H

#include "interface/velmora.h"
#include "processor/plot_record.h"

namespace velmora {

// Converts one report. The angles are converted in single precision, as the radar front end
// delivers them, so that every later stage sees the same plot azimuth and height bit for bit.
PlotRecord plot_from_report(const DataRev& report);

// A report whose elevation is NaN or infinite has no height: not a plot any stage can use, since
// its height would fail every elevation test and, carried into a new track or a dwell's update,
// leave the track with a NaN height and the beam with no elevation to point at. data_preprocess
// drops it and counts it with the other dropped reports, search and beam batches alike.
bool elevation_unusable(const DataRev& report);

// Mode of a search batch: 1 (search cycle) for counters that are a multiple of 16, else 2.
int search_mode(int cycle_counter);

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_REPORT_INTAKE_H
