#include "processor/report_intake.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "processor/conversions.h"
#include "processor/data_process.h"
#include "processor/profile.h"

namespace velmora {

PlotRecord plot_from_report(const DataRev& report) {
  PlotRecord plot;
  plot.range = report.range;
  // Both steps in single precision: (deg / 180) * 3.1415925f.
  const float azimuth = report.azimuth / 180.0f * pi_single;
  plot.azimuth = azimuth;
  plot.radial_velocity = report.radial_velocity;
  plot.amplitude = report.amplitude;
  const float elevation = report.elevation / 180.0f * pi_single;
  const float sin_elevation = to_single(std::sin(static_cast<double>(elevation)));
  plot.height = static_cast<double>(sin_elevation * report.range);
  plot.time_ms = report.time_ms;
  plot.used = 0;
  plot.prt = report.prt;
  plot.freq_code = report.freq_code;
  plot.host = host_fields_of(report);
  return plot;
}

bool elevation_unusable(const DataRev& report) { return !std::isfinite(report.elevation); }

int search_mode(int cycle_counter) {
  return cycle_counter % VelmoraLimits::search_cycle_batches == 0 ? 1 : 2;
}

void Data_Process::take_requested_profile() {
  profile = requested_profile();
  settings = stage_settings(profile);
}

int Data_Process::data_preprocess(DataRev* const reports) {
  const DataRev& header = reports[0];
  QVector<PlotRecord>* destination;
  int count = header.report_count;
  std::int64_t dropped = 0;  // reports of this batch that are not filed
  int mode;
  switch (header.report_type) {
    case 0: {
      destination = &rawSearchPlots;
      // The rest of a larger search batch is dropped.
      if (count > VelmoraLimits::max_search_reports) {
        dropped = std::int64_t{count} - VelmoraLimits::max_search_reports;
        count = VelmoraLimits::max_search_reports;
      }
      // What waits for the merge holds at most one turn's reports; the newest beyond are dropped.
      const int room = VelmoraLimits::max_waiting_reports - rawSearchPlots.size();
      if (count > room) {
        dropped += count - (room > 0 ? room : 0);
        count = room > 0 ? room : 0;
      }
      mode = search_mode(header.cycle_counter);
      break;
    }
    case 1: {
      destination = &rawBeamPlots;
      // A dwell is read up to as many reports as a search batch, and what waits for its dwell
      // cycle holds no more: the rest is dropped.
      if (count > VelmoraLimits::max_beam_reports) {
        dropped = std::int64_t{count} - VelmoraLimits::max_beam_reports;
        count = VelmoraLimits::max_beam_reports;
      }
      const int room = VelmoraLimits::max_beam_reports - rawBeamPlots.size();
      if (count > room) {
        dropped += count - (room > 0 ? room : 0);
        count = room > 0 ? room : 0;
      }
      mode = 3;
      break;
    }
    default:
      // Refused: nothing is filed; a profile set since the last batch still applies from here.
      take_requested_profile();
      return 0;
  }
  // One allocation for the whole batch instead of regrowth inside the per-report loop, made
  // before anything changes, so that its failure leaves the processor as it was. The sum is
  // formed without signed overflow whatever count the header claims.
  if (count > 0 && count <= std::numeric_limits<int>::max() - destination->size()) {
    destination->reserve(destination->size() + count);
  }
  // A profile set since the last batch applies from this one on.
  take_requested_profile();
  beam_track_id = header.beam_track_id;
  for (int i = 0; i < count; ++i) {
    if (elevation_unusable(reports[i])) {
      ++dropped;
      continue;
    }
    destination->append(plot_from_report(reports[i]));
  }
  droppedReports += dropped;
  return mode;
}

}  // namespace velmora
