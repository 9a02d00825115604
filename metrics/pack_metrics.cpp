/*
 * Turns each monitoring pass, each log row outcome and the MQTT publisher's totals into Prometheus
 * gauges and counters in one registry, with every series labelled with the board id. The
 * constructor builds every fixed family once. Each series is added the first time it gets a value:
 * through Set for single unlabelled series, or through Resize for numbered per-cell and per-sensor
 * series. The series pointers are cached in the class's fields. RecordPass counts the pass's
 * outcome and then hands a shown copy of the record to RecordBasic and/or RecordCells, depending
 * on which block decoded. Text serializes a fresh collection for the server.
 */
#include "metrics/pack_metrics.h"

#include <prometheus/text_serializer.h>

#include <algorithm>
#include <cmath>

namespace kxr::metrics {

// PassOutcome must return only these strings, because the constructor fills passCounters_ from
// this list and RecordPass dereferences the entry it looks up.
const char* const kPassOutcomes[kPassOutcomeCount] = {"ok", "partial", "no_answer", "bad_answer",
                                                      "port_error"};

namespace {

// Values to the resolution of their register, so that 0.01 V steps read 25.98 and not
// 25.980000000000004 in the text the server gives.
double Decimal(double v, int places) {
    // For example, v = 25.980000000000004 with places 2 gives 2598.0000000000004, which rounds to
    // 2598 and divides back to 25.98; halves round away from zero.
    const double scale = std::pow(10.0, places);
    return std::round(v * scale) / scale;
}

// A capacity count of 10 mAh in coulombs (ampere-seconds): 0.01 A * 3600 s.
constexpr double kCoulombsPerCount = 36.0;

// Turns a milli-unit register into base units, for example 3312 mV into 3.312 V.
double MilliToUnit(long long milli) {
    return static_cast<double>(milli) / 1000.0;
}

// A cause that is the port's own failure, not the board's answer.
bool PortCause(Error e) {
    // Any cause other than these four is counted as a port failure, so an Error value not listed
    // here falls into port_error by default.
    return e != Error::None && e != Error::Timeout && e != Error::ErrorStatus &&
           e != Error::Checksum;
}

std::string Number(int n) {
    return std::to_string(n);
}

}  // namespace

// The checks run in order, and the first match wins. A failed open beats everything, data from
// both blocks is "ok", and data from either block is "partial". Otherwise a port cause on either
// block gives "port_error", and two timeouts give "no_answer". For example, basic Timeout with
// cells Checksum falls through to "bad_answer".
const char* PassOutcome(const MonitorPassResult& pass) {
    if (pass.readStatus == kReadStatusOpenFailed) return "port_error";
    if (PassHasFreshPack(pass)) return "ok";
    if (PassShowsData(pass)) return "partial";
    if (PortCause(pass.basicCause) || PortCause(pass.cellsCause)) return "port_error";
    if (pass.basicCause == Error::Timeout && pass.cellsCause == Error::Timeout) return "no_answer";
    return "bad_answer";
}

// NewGauge reads registry_ and board_, so those two must be initialized before the family
// references; members are initialized in their declaration order.
PackMetrics::PackMetrics(const std::string& boardId)
    : registry_(std::make_shared<prometheus::Registry>()),
      board_{{"board", boardId}},
      packVolts_(NewGauge("kxr_pack_voltage_volts", "Pack voltage")),
      currentAmps_(NewGauge("kxr_pack_current_amperes",
                            "Pack current; positive while charging, negative while discharging")),
      remainCharge_(
          NewGauge("kxr_pack_remaining_capacity_coulombs", "Remaining capacity (1 Ah is 3600 C)")),
      fullCharge_(
          NewGauge("kxr_pack_full_capacity_coulombs", "Full charge capacity (1 Ah is 3600 C)")),
      soc_(NewGauge("kxr_state_of_charge_ratio", "Relative state of charge, 0 to 1")),
      cycles_(NewGauge("kxr_pack_cycles", "Charge cycles the board has counted")),
      averageCell_(NewGauge("kxr_cell_average_voltage_volts",
                            "Average cell voltage: pack voltage over the cell count")),
      highestCell_(NewGauge("kxr_cell_highest_voltage_volts", "Highest cell voltage")),
      lowestCell_(NewGauge("kxr_cell_lowest_voltage_volts", "Lowest cell voltage")),
      cellDifference_(NewGauge("kxr_cell_difference_volts", "Highest minus lowest cell voltage")),
      temperature_(NewGauge("kxr_temperature_celsius", "Temperature of each sensor")),
      cellVolts_(NewGauge("kxr_cell_voltage_volts", "Voltage of each cell")),
      balancing_(NewGauge("kxr_cell_balancing", "1 while the cell is being balanced")),
      fet_(NewGauge("kxr_fet_on", "1 while the charge or discharge FET is on")),
      protection_(NewGauge("kxr_protection_active", "1 while the protection is active")),
      fresh_(NewGauge("kxr_last_fresh_pass_timestamp_seconds",
                      "When a pass last read the block (basic: 0x03, cells: 0x04), Unix time")),
      passes_(NewCounter("kxr_passes_total", "Monitoring passes by outcome")),
      rowsWritten_(NewCounter("kxr_log_rows_written_total", "Rows written to the log")),
      rowsLost_(NewCounter("kxr_log_rows_lost_total", "Rows that could not be written")) {
    // Every outcome from the start, so that a rate over them is defined before the first of
    // each kind.
    for (const char* outcome : kPassOutcomes)
        passCounters_[outcome] = &passes_.Add({{"outcome", outcome}});
}

// The board label goes on as the family's constant labels, so every series added later carries it
// without repeating it in Add.
PackMetrics::GaugeFamily& PackMetrics::NewGauge(const std::string& name, const std::string& help) {
    return prometheus::BuildGauge().Name(name).Help(help).Labels(board_).Register(*registry_);
}

PackMetrics::CounterFamily& PackMetrics::NewCounter(const std::string& name,
                                                    const std::string& help) {
    return prometheus::BuildCounter().Name(name).Help(help).Labels(board_).Register(*registry_);
}

// The slot is passed by reference, so the first call stores the new series in the caller's field
// and later calls only set its value.
void PackMetrics::Set(GaugeFamily& family, prometheus::Gauge*& slot, double value) {
    if (!slot) slot = &family.Add({});
    slot->Set(value);
}

void PackMetrics::Resize(GaugeFamily& family, const std::string& label,
                         std::vector<prometheus::Gauge*>& slots, int count) {
    // Series are removed from the back, which keeps the labels contiguous. For example, 16 slots
    // with count 13 lose "16", "15" and "14". A later count of 15 then adds "14" and "15", each
    // labelled with its size plus one. A count of zero or less removes every series.
    while (static_cast<int>(slots.size()) > count) {
        family.Remove(slots.back());
        slots.pop_back();
    }
    while (static_cast<int>(slots.size()) < count)
        slots.push_back(&family.Add({{label, Number(static_cast<int>(slots.size()) + 1)}}));
}

void PackMetrics::RecordPass(const MonitorPassResult& pass, const PackStatus& s,
                             std::chrono::system_clock::time_point when) {
    // The outcome is counted before anything is recorded, so passes that decoded nothing are still
    // counted.
    passCounters_[PassOutcome(pass)]->Increment();
    // Seconds since the epoch, kept to the millisecond; this is the value both freshness gauges
    // receive.
    const double seconds =
        Decimal(std::chrono::duration<double>(when.time_since_epoch()).count(), 3);
    // Both blocks are recorded from this one copy, so ShownCellCount gives the same count in
    // RecordBasic and RecordCells.
    const PackStatus shown = WithShownCells(pass, s);
    // Basic runs first: it may already trim cells_ to a smaller count before RecordCells resizes
    // it again.
    if (pass.decodedBasic) RecordBasic(shown, seconds);
    if (pass.decodedCells) RecordCells(shown, seconds);
}

void PackMetrics::RecordBasic(const PackStatus& s, double when) {
    Set(packVolts_, packVoltsGauge_, Decimal(PackVolts(s), 2));
    Set(currentAmps_, currentGauge_, Decimal(CurrentAmps(s), 2));
    // Capacities are counted in 10 mAh, 36 C each.
    Set(remainCharge_, remainGauge_, static_cast<double>(s.RemainCapacity) * kCoulombsPerCount);
    // For example, a FullCapacity of 1000 counts becomes 36000 C, which is 10 Ah.
    Set(fullCharge_, fullGauge_, static_cast<double>(s.FullCapacity) * kCoulombsPerCount);
    // RSOC is a percentage: 87 becomes 0.87.
    Set(soc_, socGauge_, s.RSOC / 100.0);
    Set(cycles_, cyclesGauge_, s.Cycle);
    // With no shown cells, the average series is removed rather than left with an old value, and
    // its pointer is nulled so that Set adds it again later.
    if (ShownCellCount(s) > 0) {
        Set(averageCell_, averageGauge_, MilliToUnit(ComputeCellStats(s).viewAverageMv));
    } else if (averageGauge_) {
        averageCell_.Remove(averageGauge_);
        averageGauge_ = nullptr;
    }
    // Both FET series are added together under one check, so they exist or are absent as a pair.
    if (!chargeFetGauge_) {
        chargeFetGauge_ = &fet_.Add({{"fet", "charge"}});
        dischargeFetGauge_ = &fet_.Add({{"fet", "discharge"}});
    }
    chargeFetGauge_->Set(ChargeFetOn(s) ? 1 : 0);
    dischargeFetGauge_->Set(DischargeFetOn(s) ? 1 : 0);
    // The protection series are created once with a fixed count and never resized.
    if (protections_.empty())
        for (int b = 0; b < kProtectionLabelCount; ++b)
            protections_.push_back(&protection_.Add({{"protection", ProtectionKey(b)}}));
    // Bit b of ProtectStatus drives series b. For example, ProtectStatus 5 (binary 101) sets
    // series 0 and 2 to 1 and all the others to 0.
    for (int b = 0; b < kProtectionLabelCount; ++b)
        protections_[b]->Set((s.ProtectStatus >> b) & 1u);

    // The temperature series are resized to the shown sensor count before they are written, so
    // index i only goes up to that count.
    Resize(temperature_, "sensor", temperatures_, ShownTempCount(s));
    for (size_t i = 0; i < temperatures_.size(); ++i)
        temperatures_[i]->Set(Decimal(TemperatureC(s.Temperature[i]), 1));
    // Balance series follow the shown cell count even from the basic block; bit i of BalanceStatus
    // is cell i+1.
    Resize(balancing_, "cell", balance_, ShownCellCount(s));
    // Cells the pack no longer has lose their voltages too, before 0x04 is read again.
    if (static_cast<int>(cells_.size()) > ShownCellCount(s))
        Resize(cellVolts_, "cell", cells_, ShownCellCount(s));
    for (size_t i = 0; i < balance_.size(); ++i) balance_[i]->Set((s.BalanceStatus >> i) & 1u);
    // The freshness time is set last, after every basic value has been updated.
    if (!basicFreshGauge_) basicFreshGauge_ = &fresh_.Add({{"block", "basic"}});
    basicFreshGauge_->Set(when);
}

void PackMetrics::RecordCells(const PackStatus& s, double when) {
    // Highest, lowest and difference come from the same stats of the shown copy, so they describe
    // one set of cells.
    const CellStats st = ComputeCellStats(s);
    Set(highestCell_, highestGauge_, MilliToUnit(st.highestMv));
    Set(lowestCell_, lowestGauge_, MilliToUnit(st.lowestMv));
    Set(cellDifference_, differenceGauge_, MilliToUnit(st.differenceMv));
    // The voltage series are resized to the shown cells before writing, so CellVoltage is read
    // only up to that count.
    Resize(cellVolts_, "cell", cells_, ShownCellCount(s));
    for (size_t i = 0; i < cells_.size(); ++i) cells_[i]->Set(MilliToUnit(s.CellVoltage[i]));
    if (!cellsFreshGauge_) cellsFreshGauge_ = &fresh_.Add({{"block", "cells"}});
    cellsFreshGauge_->Set(when);
}

// operator[] creates the map entry on first use. The counters are added only once, so repeated
// calls change nothing, and both series read 0 until rows are counted.
void PackMetrics::DeclareLog(const std::string& log) {
    LogCounters& c = logs_[log];
    if (!c.written) {
        c.written = &rowsWritten_.Add({{"log", log}});
        c.lost = &rowsLost_.Add({{"log", log}});
    }
}

// Declaring first gives a log that was never declared its counters. Outcomes other than Written
// and Lost only make sure the series exist.
void PackMetrics::CountLogRow(const std::string& log, const LogRowResult& row) {
    DeclareLog(log);
    if (row.outcome == LogRowOutcome::Written) logs_[log].written->Increment();
    if (row.outcome == LogRowOutcome::Lost) logs_[log].lost->Increment();
}

// This is the only method that takes a lock, because the publisher's totals may arrive from any
// thread. The three MQTT families are created on the first call only.
void PackMetrics::SetMqttCounts(uint64_t published, size_t queued, uint64_t dropped) {
    std::lock_guard<std::mutex> lock(mqttMutex_);
    if (!mqtt_.published) {
        mqtt_.published =
            &NewCounter("kxr_mqtt_messages_published_total", "Messages the broker acknowledged")
                 .Add({});
        mqtt_.queued =
            &NewGauge("kxr_mqtt_messages_queued", "Messages waiting for the broker").Add({});
        mqtt_.dropped =
            &NewCounter("kxr_mqtt_messages_dropped_total", "Messages dropped from a full queue")
                 .Add({});
    }
    // Counters only go up: the publisher's totals are turned into steps.
    if (published > mqtt_.publishedSoFar)
        mqtt_.published->Increment(static_cast<double>(published - mqtt_.publishedSoFar));
    if (dropped > mqtt_.droppedSoFar)
        mqtt_.dropped->Increment(static_cast<double>(dropped - mqtt_.droppedSoFar));
    mqtt_.publishedSoFar = std::max(published, mqtt_.publishedSoFar);
    mqtt_.droppedSoFar = std::max(dropped, mqtt_.droppedSoFar);
    // The queue length can fall, so it is a gauge set to the current value rather than stepped.
    mqtt_.queued->Set(static_cast<double>(queued));
}

// Each call collects again, so the text shows the values as they are at that moment.
std::string PackMetrics::Text() const {
    return prometheus::TextSerializer().Serialize(registry_->Collect());
}

}  // namespace kxr::metrics
