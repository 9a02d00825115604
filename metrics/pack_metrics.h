#pragma once
#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/pack_status.h"
#include "monitor/data_log.h"
#include "monitor/monitor_pass.h"

namespace kxr::metrics {

// What became of a monitoring pass, as the `outcome` label of kxr_passes_total:
//   ok          0x03 and 0x04 read (the passes the data log records)
//   partial     only one of 0x03 and 0x04 read
//   no_answer   the port opened; neither block was answered in time
//   bad_answer  neither block read; an answer came with an error status or a wrong checksum
//   port_error  the port did not open, or failed during the pass
constexpr int kPassOutcomeCount = 5;
extern const char* const kPassOutcomes[kPassOutcomeCount];
const char* PassOutcome(const MonitorPassResult& pass);

// The Prometheus registry of one board's monitoring: a gauge per pack value (in base units:
// volts, amperes, coulombs, degrees Celsius, a 0..1 ratio for the state of charge), one
// series per cell and temperature sensor, the protection bits, and counters of passes, log
// rows and MQTT messages. Every series carries the label board="<id>".
//
// A block not read fresh in a pass leaves its gauges as they were;
// kxr_last_fresh_pass_timestamp_seconds{block="basic"|"cells"} tells when each was last read.
// A value appears with the first pass that reads its block; cells and sensors beyond the
// present count are removed.
//
// The monitoring thread updates, the server's threads collect: prometheus-cpp's metrics and
// families are thread safe, and this class's own bookkeeping is touched by the updating
// thread only.
class PackMetrics {
  public:
    explicit PackMetrics(const std::string& boardId);

    // One monitoring pass and the record it left.
    void RecordPass(const MonitorPassResult& pass, const PackStatus& s,
                    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
    // A log the run writes ("data", "csv"): its two counters, at 0 until rows are counted.
    void DeclareLog(const std::string& log);
    // One row handed to that log: written or lost rows are counted, others ignored.
    void CountLogRow(const std::string& log, const LogRowResult& row);
    // The MQTT publisher's totals so far; its series are absent until the first call. May be
    // called from any thread.
    void SetMqttCounts(uint64_t published, size_t queued, uint64_t dropped);

    std::shared_ptr<prometheus::Registry> Registry() const { return registry_; }
    // The registry in Prometheus's text format, as the server gives it.
    std::string Text() const;

  private:
    using GaugeFamily = prometheus::Family<prometheus::Gauge>;
    using CounterFamily = prometheus::Family<prometheus::Counter>;

    GaugeFamily& NewGauge(const std::string& name, const std::string& help);
    CounterFamily& NewCounter(const std::string& name, const std::string& help);
    // Sets the family's one unlabelled series, adding it the first time.
    static void Set(GaugeFamily& family, prometheus::Gauge*& slot, double value);
    // Keeps series labelled `label`="1".."count" in `slots`, adding and removing to match.
    static void Resize(GaugeFamily& family, const std::string& label,
                       std::vector<prometheus::Gauge*>& slots, int count);
    void RecordBasic(const PackStatus& shown, double when);
    void RecordCells(const PackStatus& shown, double when);

    std::shared_ptr<prometheus::Registry> registry_;
    prometheus::Labels board_;

    GaugeFamily& packVolts_;
    GaugeFamily& currentAmps_;
    GaugeFamily& remainCharge_;
    GaugeFamily& fullCharge_;
    GaugeFamily& soc_;
    GaugeFamily& cycles_;
    GaugeFamily& averageCell_;
    GaugeFamily& highestCell_;
    GaugeFamily& lowestCell_;
    GaugeFamily& cellDifference_;
    GaugeFamily& temperature_;
    GaugeFamily& cellVolts_;
    GaugeFamily& balancing_;
    GaugeFamily& fet_;
    GaugeFamily& protection_;
    GaugeFamily& fresh_;
    CounterFamily& passes_;
    CounterFamily& rowsWritten_;
    CounterFamily& rowsLost_;

    prometheus::Gauge* packVoltsGauge_ = nullptr;
    prometheus::Gauge* currentGauge_ = nullptr;
    prometheus::Gauge* remainGauge_ = nullptr;
    prometheus::Gauge* fullGauge_ = nullptr;
    prometheus::Gauge* socGauge_ = nullptr;
    prometheus::Gauge* cyclesGauge_ = nullptr;
    prometheus::Gauge* averageGauge_ = nullptr;
    prometheus::Gauge* highestGauge_ = nullptr;
    prometheus::Gauge* lowestGauge_ = nullptr;
    prometheus::Gauge* differenceGauge_ = nullptr;
    prometheus::Gauge* chargeFetGauge_ = nullptr;
    prometheus::Gauge* dischargeFetGauge_ = nullptr;
    prometheus::Gauge* basicFreshGauge_ = nullptr;
    prometheus::Gauge* cellsFreshGauge_ = nullptr;
    std::vector<prometheus::Gauge*> temperatures_;
    std::vector<prometheus::Gauge*> cells_;
    std::vector<prometheus::Gauge*> balance_;
    std::vector<prometheus::Gauge*> protections_;
    std::map<std::string, prometheus::Counter*> passCounters_;
    struct LogCounters {
        prometheus::Counter* written = nullptr;
        prometheus::Counter* lost = nullptr;
    };
    std::map<std::string, LogCounters> logs_;

    struct Mqtt {
        prometheus::Counter* published = nullptr;
        prometheus::Gauge* queued = nullptr;
        prometheus::Counter* dropped = nullptr;
        uint64_t publishedSoFar = 0;
        uint64_t droppedSoFar = 0;
    };
    std::mutex mqttMutex_;
    Mqtt mqtt_;
};

}  // namespace kxr::metrics
