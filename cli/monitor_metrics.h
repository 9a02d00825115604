#pragma once
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "metrics/metrics_address.h"
#include "metrics/metrics_server.h"
#include "metrics/pack_metrics.h"
#include "monitor/monitor_run.h"

namespace kxr::cli {

// `kxr monitor --metrics ADDR:PORT`: the pack's figures and the run's counts served to
// Prometheus while the monitor runs.
class MonitorMetrics {
  public:
    // Takes --metrics from the arguments. False (with the message printed) when its address
    // is refused; `at` stays empty when the option is not given.
    static bool TakeAddress(Args& args, std::optional<metrics::MetricsAddress>& at);
    // Starts serving; null (with the message printed) when the address cannot be bound.
    // `boardId` labels every series; empty: the port's description.
    static std::unique_ptr<MonitorMetrics> Start(const metrics::MetricsAddress& at,
                                                 const std::string& boardId, bool dataLog,
                                                 bool csvLog);

    // After each pass: its outcome, the fresh values and the data log's row.
    void OnPass(const MonitorRun::Pass& pass, const PackStatus& s);
    // After a row handed to the CSV file.
    void OnCsvRow(const LogRowResult& row);

    metrics::PackMetrics& Metrics() { return metrics_; }

  private:
    explicit MonitorMetrics(const std::string& boardId) : metrics_(boardId) {}
    metrics::PackMetrics metrics_;
    std::unique_ptr<metrics::MetricsServer> server_;
    bool dataLog_ = false;
};

}  // namespace kxr::cli
