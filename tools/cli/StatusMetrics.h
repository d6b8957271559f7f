// Each printer's state in the Prometheus text exposition format: what
// `status --format prometheus` writes for the node exporter's textfile
// collector and what the window serves at /metrics, from the same samples.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/PrinterStatus.h"
#include "cli/TargetResult.h"

namespace morvane::cli {

// What one status read of one printer came to, as the metrics tell it.
struct StatusSample {
    std::string target;                   // the result's label, such as "tcp:10.0.0.5:9100"
    std::string transport;                // "tcp", "serial", "device", "usb" or "virtual"
    std::optional<PrinterStatus> status;  // nullopt: no status reply came
    std::string cause;                    // the code of the failure's first cause; empty when the read passed
    double seconds = 0;
    int64_t endedMillis = 0;  // since the epoch
};

StatusSample SampleOf(const TargetResult& result, int64_t endedMillis);

// The metrics of every sample, a family at a time under its HELP and TYPE
// lines, the samples in the order given. A target given twice is written
// once, with its first sample, since a second series of the same labels
// would make the whole exposition invalid.
std::string MetricsText(std::span<const StatusSample> samples);

// The content type Prometheus asks for from a scrape.
constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace morvane::cli
