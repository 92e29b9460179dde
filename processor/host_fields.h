// HostFields: the values a host attaches to a report and gets back, untouched, in the row of the
// track that report updates or starts. They travel as one record from the report to the plot, to
// the chain record or the track, and to the row.
#ifndef VELMORA_PROCESSOR_HOST_FIELDS_H
#define VELMORA_PROCESSOR_HOST_FIELDS_H

#include <cstdint>
#include <cstring>

#include "interface/velmora.h"
#include "processor/conversions.h"

namespace velmora {

// Size of the opaque host block that travels from a report to the track it updates or starts.
constexpr int passthrough_size = 548;

struct HostFields {
  double attribute1 = 0;  // the report's single-precision values, widened
  double attribute2 = 0;
  std::int32_t attribute3 = 0;
  unsigned char passthrough[passthrough_size] = {};
};

// A report's host fields.
inline HostFields host_fields_of(const DataRev& report) {
  HostFields host;
  host.attribute1 = report.attribute1;
  host.attribute2 = report.attribute2;
  host.attribute3 = report.attribute3;
  std::memcpy(host.passthrough, report.passthrough, passthrough_size);
  return host;
}

// The host fields into a row element, attribute1 and attribute2 rounded to single precision.
inline void write_host_fields(Track& row, const HostFields& host) {
  row.attribute1 = to_single(host.attribute1);
  row.attribute2 = to_single(host.attribute2);
  row.attribute3 = host.attribute3;
  std::memcpy(row.passthrough, host.passthrough, passthrough_size);
}

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_HOST_FIELDS_H
