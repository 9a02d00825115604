// The registry of one board: the exact figures and labels the page carries after a pass, what
// a stale block and a shrinking pack do to the series, and the counters.
#include "metrics/pack_metrics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace kxr::metrics {
namespace {

using std::chrono::system_clock;

// The value of one series in the text format ("25.98"), or "absent".
std::string Sample(const std::string& page, const std::string& series) {
    // Prefix match on the series plus a space, so the line kxr_pack_voltage_volts{board="rack-1"}
    // 25.98 yields "25.98". HELP and TYPE lines start with '#' and never match, and only the first
    // matching line counts.
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(series + " ", 0) == 0) return line.substr(series.size() + 1);
    return "absent";
}

// Counts sample lines that start with the name followed by '{', one per label set. Metadata lines
// and longer names that merely share the prefix are not counted.
size_t Series(const std::string& page, const std::string& name) {
    size_t n = 0;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + "{", 0) == 0) ++n;
    return n;
}

MonitorPassResult FreshPass(int cells) {
    MonitorPassResult r;
    // A pass that read successfully and decoded all three blocks. cellsInBlock follows the
    // requested count.
    r.readStatus = kReadStatusSuccess;
    r.decodedBasic = r.decodedCells = r.decodedVersion = true;
    r.cellsInBlock = cells;
    return r;
}

// 3 cells, 2 sensors, charging FET only, cell over-voltage and short circuit, cell 2 balancing.
PackStatus KnownPack() {
    PackStatus s;
    s.PackVoltage = 2598;                     // 25.98 V
    // Stored as the unsigned 16-bit pattern of -150. The page's -1.5 shows it is read back as
    // signed, in 10 mA units.
    s.Current = static_cast<uint16_t>(-150);  // -1.50 A
    s.RemainCapacity = 1500;                  // 15000 mAh
    s.FullCapacity = 2000;                    // 20000 mAh
    s.RSOC = 75;
    s.Cycle = 12;
    s.CellCount = 3;
    s.CellVoltage[0] = 3301;
    s.CellVoltage[1] = 3299;
    s.CellVoltage[2] = 3310;
    s.TempCount = 2;
    s.Temperature[0] = 2981;       // 25.0 degrees C
    s.Temperature[1] = 2731 - 52;  // -5.2 degrees C
    s.FetStatus = 1;               // charge on, discharge off
    // Bits 0 and 10 are cell_over_voltage and short_circuit in the protection name table below.
    s.ProtectStatus = (1u << 0) | (1u << 10);
    // Bit 1 is cell 2, since cell labels start at 1.
    s.BalanceStatus = 1u << 1;
    return s;
}

// The 250 ms fraction shows in the timestamp series as 1700000000.25 seconds. kLater, 5 s on,
// gives 1700000005.25.
const system_clock::time_point kFirst =
    system_clock::time_point(std::chrono::milliseconds(1700000000250));
const system_clock::time_point kLater = kFirst + std::chrono::seconds(5);

TEST(PackMetrics, APassGivesEveryFigureInBaseUnitsWithItsLabels) {
    PackMetrics m("rack-1");
    // Before any pass the figures and per-cell series are absent, yet the pass counter already
    // reads 0.
    const std::string before = m.Text();
    // Nothing is claimed before a pass has read it.
    EXPECT_EQ(Sample(before, "kxr_pack_voltage_volts{board=\"rack-1\"}"), "absent");
    EXPECT_EQ(Series(before, "kxr_cell_voltage_volts"), 0u);
    EXPECT_EQ(Sample(before, "kxr_passes_total{board=\"rack-1\",outcome=\"ok\"}"), "0");

    m.RecordPass(FreshPass(3), KnownPack(), kFirst);
    const std::string page = m.Text();
    auto at = [&](const std::string& series) { return Sample(page, series); };
    const std::string b = "board=\"rack-1\"";
    EXPECT_EQ(at("kxr_pack_voltage_volts{" + b + "}"), "25.98");
    EXPECT_EQ(at("kxr_pack_current_amperes{" + b + "}"), "-1.5");
    // 1500 × 10 mAh = 15 Ah, and 15 Ah × 3600 s = 54000 C. The full capacity of 2000 gives 72000 C
    // the same way.
    EXPECT_EQ(at("kxr_pack_remaining_capacity_coulombs{" + b + "}"), "54000");
    EXPECT_EQ(at("kxr_pack_full_capacity_coulombs{" + b + "}"), "72000");
    // RSOC 75 percent becomes the ratio 0.75. Values print without trailing zeros, as "25" and
    // "3.31" show.
    EXPECT_EQ(at("kxr_state_of_charge_ratio{" + b + "}"), "0.75");
    EXPECT_EQ(at("kxr_pack_cycles{" + b + "}"), "12");
    EXPECT_EQ(at("kxr_cell_average_voltage_volts{" + b + "}"), "8.66");  // 25.98 V / 3
    EXPECT_EQ(at("kxr_cell_highest_voltage_volts{" + b + "}"), "3.31");
    EXPECT_EQ(at("kxr_cell_lowest_voltage_volts{" + b + "}"), "3.299");
    // 3.310 − 3.299 V.
    EXPECT_EQ(at("kxr_cell_difference_volts{" + b + "}"), "0.011");
    EXPECT_EQ(at("kxr_cell_voltage_volts{" + b + ",cell=\"1\"}"), "3.301");
    EXPECT_EQ(at("kxr_cell_voltage_volts{" + b + ",cell=\"3\"}"), "3.31");
    EXPECT_EQ(at("kxr_temperature_celsius{" + b + ",sensor=\"1\"}"), "25");
    EXPECT_EQ(at("kxr_temperature_celsius{" + b + ",sensor=\"2\"}"), "-5.2");
    // Cell 1 is bit 0, which is clear.
    EXPECT_EQ(at("kxr_cell_balancing{" + b + ",cell=\"1\"}"), "0");
    EXPECT_EQ(at("kxr_cell_balancing{" + b + ",cell=\"2\"}"), "1");
    EXPECT_EQ(at("kxr_fet_on{" + b + ",fet=\"charge\"}"), "1");
    EXPECT_EQ(at("kxr_fet_on{" + b + ",fet=\"discharge\"}"), "0");
    EXPECT_EQ(at("kxr_last_fresh_pass_timestamp_seconds{" + b + ",block=\"basic\"}"),
              "1700000000.25");
    EXPECT_EQ(at("kxr_passes_total{" + b + ",outcome=\"ok\"}"), "1");
    EXPECT_EQ(Series(page, "kxr_cell_voltage_volts"), 3u);
    EXPECT_EQ(Series(page, "kxr_temperature_celsius"), 2u);

    // Every protection bit, under a stable name made from the pack view's label.
    const char* const names[kProtectionLabelCount] = {
        "cell_over_voltage", "cell_under_voltage", "pack_over_voltage", "pack_under_voltage",
        "chg_high_temp",     "chg_low_temp",       "dsg_high_temp",     "dsg_low_temp",
        "chg_over_current",  "dsg_over_current",   "short_circuit",     "afe_error",
        "bms_lock"};
    // All kProtectionLabelCount protection series are present whatever their state, and they read
    // 1 only for bits 0 and 10.
    EXPECT_EQ(Series(page, "kxr_protection_active"), static_cast<size_t>(kProtectionLabelCount));
    for (int bit = 0; bit < kProtectionLabelCount; ++bit)
        EXPECT_EQ(at("kxr_protection_active{" + b + ",protection=\"" + names[bit] + "\"}"),
                  bit == 0 || bit == 10 ? "1" : "0")
            << names[bit];
}

TEST(PackMetrics, AStaleBlockKeepsItsFiguresAndASmallerPackLosesItsExtraSeries) {
    PackMetrics m("rack-1");
    m.RecordPass(FreshPass(3), KnownPack(), kFirst);

    // The basic information is not answered: its figures and time stay, the cells are new.
    PackStatus s = KnownPack();
    // Changed values reveal which blocks the next pass is allowed to overwrite.
    s.PackVoltage = 1000;
    s.CellVoltage[0] = 3000;
    MonitorPassResult cellsOnly = FreshPass(3);
    cellsOnly.decodedBasic = false;
    cellsOnly.basicCause = Error::Timeout;
    // With basic not decoded, the pack voltage stays 25.98 and the basic timestamp stays at
    // kFirst. The cell voltage takes 3.000 V and the cells timestamp moves to kLater, and the pass
    // counts as partial.
    m.RecordPass(cellsOnly, s, kLater);
    std::string page = m.Text();
    const std::string b = "board=\"rack-1\"";
    EXPECT_EQ(Sample(page, "kxr_pack_voltage_volts{" + b + "}"), "25.98");
    EXPECT_EQ(Sample(page, "kxr_cell_voltage_volts{" + b + ",cell=\"1\"}"), "3");
    EXPECT_EQ(Sample(page, "kxr_last_fresh_pass_timestamp_seconds{" + b + ",block=\"basic\"}"),
              "1700000000.25");
    EXPECT_EQ(Sample(page, "kxr_last_fresh_pass_timestamp_seconds{" + b + ",block=\"cells\"}"),
              "1700000005.25");
    EXPECT_EQ(Sample(page, "kxr_passes_total{" + b + ",outcome=\"partial\"}"), "1");

    // A port that did not open changes no figure.
    MonitorPassResult unopened;
    unopened.readStatus = kReadStatusOpenFailed;
    unopened.openError = Error::DeviceGone;
    // An all-zero status with a failed open must not clear or change any series.
    m.RecordPass(unopened, PackStatus{}, kLater);
    page = m.Text();
    EXPECT_EQ(Sample(page, "kxr_pack_voltage_volts{" + b + "}"), "25.98");
    EXPECT_EQ(Series(page, "kxr_cell_voltage_volts"), 3u);

    // Two cells and one sensor now: cell 3 and sensor 2 are gone, not left at their old value.
    s = KnownPack();
    s.CellCount = 2;
    s.TempCount = 1;
    // With CellCount 2 and TempCount 1, the series for cell 3 and sensor 2 are removed, both
    // voltage and balancing.
    m.RecordPass(FreshPass(2), s, kLater);
    page = m.Text();
    EXPECT_EQ(Series(page, "kxr_cell_voltage_volts"), 2u);
    EXPECT_EQ(Series(page, "kxr_cell_balancing"), 2u);
    EXPECT_EQ(Series(page, "kxr_temperature_celsius"), 1u);
    EXPECT_EQ(Sample(page, "kxr_cell_voltage_volts{" + b + ",cell=\"3\"}"), "absent");
    EXPECT_EQ(Sample(page, "kxr_temperature_celsius{" + b + ",sensor=\"1\"}"), "25");
    // The basic information alone says one cell: the voltages of cells 2 and 3 go as well.
    s.CellCount = 1;
    // The cells block is not decoded, but the decoded basic block's CellCount of 1 still trims the
    // cell voltage series to one.
    MonitorPassResult basicOnly = FreshPass(0);
    basicOnly.decodedCells = false;
    basicOnly.cellsCause = Error::Checksum;
    m.RecordPass(basicOnly, s, kLater);
    EXPECT_EQ(Series(m.Text(), "kxr_cell_voltage_volts"), 1u);
    // And back to three.
    m.RecordPass(FreshPass(3), KnownPack(), kLater);
    EXPECT_EQ(Sample(m.Text(), "kxr_cell_voltage_volts{" + b + ",cell=\"3\"}"), "3.31");
}

// The table sets PassOutcome's precedence. Both blocks decoded is ok, even with a checksum read
// status, and one decoded is partial. With neither decoded, a Busy, DeviceGone or Io cause is
// port_error, a Checksum or ErrorStatus cause is bad_answer, and timeouts alone are no_answer. Io
// wins over a timeout, and so does Checksum.
TEST(PackMetrics, PassesAreCountedByOutcome) {
    struct Case {
        const char* outcome;
        MonitorPassResult pass;
    };
    // cellsInBlock is 3 when cells decoded and 0 otherwise.
    auto make = [](int status, bool basic, bool cells, Error basicCause, Error cellsCause) {
        MonitorPassResult r;
        r.readStatus = status;
        r.decodedBasic = basic;
        r.decodedCells = cells;
        r.basicCause = basicCause;
        r.cellsCause = cellsCause;
        r.cellsInBlock = cells ? 3 : 0;
        return r;
    };
    const Error none = Error::None, timeout = Error::Timeout;
    // clang-format off
    const Case cases[] = {
        {"ok",         make(kReadStatusSuccess,       true,  true,  none,               none)},
        {"ok",         make(kReadStatusChecksumError, true,  true,  none,               none)},
        {"partial",    make(kReadStatusSuccess,       true,  false, none,               timeout)},
        {"partial",    make(kReadStatusSuccess,       false, true,  Error::ErrorStatus, none)},
        {"no_answer",  make(kReadStatusReading,       false, false, timeout,            timeout)},
        {"bad_answer", make(kReadStatusChecksumError, false, false, Error::Checksum,    timeout)},
        {"bad_answer", make(kReadStatusReading,       false, false, Error::ErrorStatus, Error::ErrorStatus)},
        {"port_error", make(kReadStatusOpenFailed,    false, false, Error::Busy,        Error::Busy)},
        {"port_error", make(kReadStatusReading,       false, false, Error::DeviceGone,  Error::DeviceGone)},
        {"port_error", make(kReadStatusSuccess,       false, false, timeout,            Error::Io)},
    };
    // clang-format on
    PackMetrics m("b");
    for (const Case& c : cases) {
        EXPECT_STREQ(PassOutcome(c.pass), c.outcome);
        m.RecordPass(c.pass, KnownPack(), kFirst);
    }
    const std::string page = m.Text();
    // Every outcome has its series, and the five counts sum to the ten recorded passes.
    EXPECT_EQ(Series(page, "kxr_passes_total"), static_cast<size_t>(kPassOutcomeCount));
    EXPECT_EQ(Sample(page, "kxr_passes_total{board=\"b\",outcome=\"ok\"}"), "2");
    EXPECT_EQ(Sample(page, "kxr_passes_total{board=\"b\",outcome=\"partial\"}"), "2");
    EXPECT_EQ(Sample(page, "kxr_passes_total{board=\"b\",outcome=\"no_answer\"}"), "1");
    EXPECT_EQ(Sample(page, "kxr_passes_total{board=\"b\",outcome=\"bad_answer\"}"), "2");
    EXPECT_EQ(Sample(page, "kxr_passes_total{board=\"b\",outcome=\"port_error\"}"), "3");
}

TEST(PackMetrics, LogRowsAndMqttMessagesAreCounted) {
    PackMetrics m("b");
    // Declaring a log creates its written and lost series at 0. An undeclared log such as csv has
    // none.
    m.DeclareLog("data");
    std::string page = m.Text();
    EXPECT_EQ(Sample(page, "kxr_log_rows_written_total{board=\"b\",log=\"data\"}"), "0");
    EXPECT_EQ(Sample(page, "kxr_log_rows_lost_total{board=\"b\",log=\"data\"}"), "0");
    EXPECT_EQ(Sample(page, "kxr_log_rows_written_total{board=\"b\",log=\"csv\"}"), "absent");
    // No MQTT series before the publisher reports.
    EXPECT_EQ(page.find("kxr_mqtt"), std::string::npos);

    LogRowResult row;
    // Skipped and NotLogging rows raise neither counter, leaving data at 2 written and 1 lost.
    for (LogRowOutcome o : {LogRowOutcome::Written, LogRowOutcome::Written, LogRowOutcome::Lost,
                            LogRowOutcome::Skipped, LogRowOutcome::NotLogging}) {
        row.outcome = o;
        m.CountLogRow("data", row);
    }
    row.outcome = LogRowOutcome::Lost;
    // Counting a row for an undeclared log creates its series: csv ends at 0 written and 1 lost.
    m.CountLogRow("csv", row);
    // These are set, not added: after the second call the page shows 25 published, 0 queued and 2
    // dropped.
    m.SetMqttCounts(10, 3, 0);
    m.SetMqttCounts(25, 0, 2);
    page = m.Text();
    EXPECT_EQ(Sample(page, "kxr_log_rows_written_total{board=\"b\",log=\"data\"}"), "2");
    EXPECT_EQ(Sample(page, "kxr_log_rows_lost_total{board=\"b\",log=\"data\"}"), "1");
    EXPECT_EQ(Sample(page, "kxr_log_rows_written_total{board=\"b\",log=\"csv\"}"), "0");
    EXPECT_EQ(Sample(page, "kxr_log_rows_lost_total{board=\"b\",log=\"csv\"}"), "1");
    EXPECT_EQ(Sample(page, "kxr_mqtt_messages_published_total{board=\"b\"}"), "25");
    EXPECT_EQ(Sample(page, "kxr_mqtt_messages_queued{board=\"b\"}"), "0");
    EXPECT_EQ(Sample(page, "kxr_mqtt_messages_dropped_total{board=\"b\"}"), "2");
}

// The server's thread collects while the monitoring thread adds and removes series.
TEST(PackMetrics, ScrapesWhilePassesChangeThePack) {
    PackMetrics m("b");
    std::atomic<bool> done{false};
    // Every scrape, even one taken during an update, must contain the pass counter.
    std::thread scraper([&] {
        while (!done) {
            const std::string page = m.Text();
            ASSERT_NE(page.find("kxr_passes_total"), std::string::npos);
        }
    });
    PackStatus s = KnownPack();
    for (int i = 0; i < 2000; ++i) {
        // Cell count cycles from 1 to kMaxCells and sensors from 0 to kMaxTemps, so series are
        // added and removed between passes.
        s.CellCount = static_cast<uint8_t>(1 + i % kMaxCells);
        s.TempCount = static_cast<uint8_t>(i % (kMaxTemps + 1));
        m.RecordPass(FreshPass(s.CellCount), s, kFirst);
        m.SetMqttCounts(static_cast<uint64_t>(i), 1, 0);
    }
    done = true;
    scraper.join();
    // Each of the 2000 fresh passes counts as ok, even with the scraper running.
    EXPECT_EQ(Sample(m.Text(), "kxr_passes_total{board=\"b\",outcome=\"ok\"}"), "2000");
}

}  // namespace
}  // namespace kxr::metrics
