/*
 * Renders one monitoring pass as a JSON line or as a readable block, and writes local times in ISO
 * 8601. Both renderings take the MonitorPassResult and the PackStatus record. The result says
 * which blocks (0x03 basic, 0x04 cells, version) were decoded in this pass. Figures from a block
 * not decoded in this pass are null in JSON or marked not read in text, even though the record
 * still holds older values. Cell counts and statistics come from WithShownCells and
 * ComputeCellStats, applied to a copy of the record.
 */
#include "pack_report.h"

#include <cstdio>
#include <ctime>

#include "link/register_io.h"
#include "platform/cp936.h"
#include "platform/json_writer.h"
#include "platform/local_clock.h"

namespace kxr::cli {
namespace {

// snprintf cuts any output longer than the 64-byte buffer.
std::string Fmt(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), fmt, v);
    return buf;
}

std::string Int(long long v) {
    return std::to_string(v);
}

}  // namespace

std::string IsoLocalTime(const LocalTime& t, long utcOffsetSeconds) {
    // The sign is written separately and the size of the offset is split into hours and minutes:
    // 28800 s gives "+08:00" and -12600 s gives "-03:30".
    const long minutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, utcOffsetSeconds < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return buf;
}

std::string IsoLocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r and tm_gmtoff are POSIX and BSD extensions, and the offset is the one in force
    // at that moment, daylight saving included. tm_year counts from 1900 and tm_mon from 0, hence
    // the corrections below.
    localtime_r(&now, &tm);
    return IsoLocalTime(
        LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec},
        tm.tm_gmtoff);
}

namespace {

const char* Bool(bool b) {
    return b ? "true" : "false";
}

std::string NotRead(Error cause) {
    return std::string("not read this pass (") + ErrorText(cause) + ")";
}

}  // namespace

std::string NothingReadText(const MonitorPassResult& pass) {
    // The text is empty when the port did not open or when either block decoded, so it only
    // appears for a pass that reached the line and got nothing.
    if (pass.readStatus == kReadStatusOpenFailed || pass.decodedBasic || pass.decodedCells)
        return std::string();
    auto why = [](Error cause) {
        // A timeout is described by the frame deadline rather than by the error text.
        return cause == Error::Timeout
                   ? "no answer within " + std::to_string(kFrameDeadlineMs) + " ms"
                   : std::string(ErrorText(cause));
    };
    return "read nothing: 0x03 " + why(pass.basicCause) + ", 0x04 " + why(pass.cellsCause);
}

std::string PassJson(long long passNumber, const std::string& isoTime,
                     const MonitorPassResult& pass, const PackStatus& s) {
    std::string j = "{\"pass\": " + Int(passNumber);
    j += ", \"time\": " + JsonString(isoTime);
    j += ", \"read_status\": " + Int(pass.readStatus);
    // Only blocks that arrived can have a checksum: with none, there is nothing to claim.
    auto arrived = [](bool fresh, Error cause) {
        return fresh || cause == Error::Checksum || cause == Error::ErrorStatus;
    };
    const bool anyArrived = arrived(pass.decodedBasic, pass.basicCause) ||
                            arrived(pass.decodedCells, pass.cellsCause) ||
                            arrived(pass.decodedVersion, pass.versionCause);
    // checksum_ok is null when no block arrived at all; otherwise it is the pass's own flag.
    j += ", \"checksum_ok\": " + std::string(anyArrived ? Bool(pass.checksumOk) : "null");
    if (pass.readStatus == kReadStatusOpenFailed)
        j += ", \"error\": " + JsonString(ErrorText(pass.openError));
    j += ", \"fresh\": {\"basic\": " + std::string(Bool(pass.decodedBasic)) +
         ", \"cells\": " + Bool(pass.decodedCells) + ", \"version\": " + Bool(pass.decodedVersion) +
         "}";

    const bool basic = pass.decodedBasic;
    const bool cells = pass.decodedCells;
    // A value of a block not read in this pass is null, whatever the record still holds.
    auto value = [&](bool fresh, const std::string& text) { return fresh ? text : "null"; };
    // The cell count and the statistics use the shown copy, while the voltages themselves are read
    // from s.
    const PackStatus shown = WithShownCells(pass, s);
    const CellStats st = ComputeCellStats(shown);
    j += ", \"pack_voltage_v\": " + value(basic, JsonFixed(PackVolts(s), 2));
    j += ", \"current_a\": " + value(basic, JsonFixed(CurrentAmps(s), 2));
    // The record keeps capacities in tens of mAh, so 1234 becomes 12340. Widening to long long
    // first keeps the product out of the field's own type.
    j += ", \"remain_mah\": " + value(basic, Int(static_cast<long long>(s.RemainCapacity) * 10));
    j += ", \"full_mah\": " + value(basic, Int(static_cast<long long>(s.FullCapacity) * 10));
    j += ", \"cycles\": " + value(basic, Int(s.Cycle));
    j += ", \"date\": " + value(basic, JsonString(FormatProductionDate(s.ProductionDate)));
    j += ", \"soft_version\": " + value(basic, JsonString(FormatSoftVersion(s)));
    j += ", \"rsoc\": " + value(basic, Int(s.RSOC));
    j += ", \"charge_fet\": " + value(basic, Bool(ChargeFetOn(s)));
    j += ", \"discharge_fet\": " + value(basic, Bool(DischargeFetOn(s)));
    j += ", \"protect\": " + value(basic, Int(s.ProtectStatus));
    j += ", \"balance\": " + value(basic, Int(s.BalanceStatus));
    std::string list = "[";
    // Lists, in mV, every cell the shown copy counts. The whole list is null when 0x04 was not
    // fresh.
    for (int i = 0; i < ShownCellCount(shown); ++i) list += (i ? ", " : "") + Int(s.CellVoltage[i]);
    j += ", \"cells_mv\": " + value(cells, list + "]");
    j += ", \"max_cell_mv\": " + value(cells, Int(st.highestMv));
    j += ", \"min_cell_mv\": " + value(cells, Int(st.lowestMv));
    j += ", \"diff_mv\": " + value(cells, Int(st.differenceMv));
    j += ", \"avg_cell_mv\": " + value(basic, Int(st.viewAverageMv));
    list = "[";
    // Temperatures come from the 0x03 block, so their list depends on basic; each has one decimal.
    for (int i = 0; i < ShownTempCount(s); ++i)
        list += (i ? ", " : "") + JsonFixed(TemperatureC(s.Temperature[i]), 1);
    j += ", \"temps_c\": " + value(basic, list + "]");
    j += ", \"hardware_version\": " +
         value(pass.decodedVersion, JsonString(Cp936ToUtf8(HardwareVersionBytes(s))));
    return j + "}";
}

std::string PassText(long long passNumber, const MonitorPassResult& pass, const PackStatus& s) {
    // Reads its own clock, so its time can differ from the isoTime carried by a JSON line for the
    // same pass.
    const LocalTime t = GetLocalTime();
    char head[128];
    std::snprintf(head, sizeof(head), "Pass %lld  %04d-%02d-%02d %02d:%02d:%02d  ", passNumber,
                  t.year, t.month, t.day, t.hour, t.minute, t.second);
    std::string out = head + std::string(ScanStatusText(pass.readStatus, false));
    if (pass.readStatus == kReadStatusOpenFailed)
        out += std::string(" (") + ErrorText(pass.openError) + ")";
    out += "\n";
    // A pass that did not open the port is a single line.
    if (pass.readStatus == kReadStatusOpenFailed) return out;

    const bool basic = pass.decodedBasic;
    const bool cells = pass.decodedCells;
    const PackStatus shown = WithShownCells(pass, s);
    const CellStats st = ComputeCellStats(shown);
    const std::string version =
        pass.decodedVersion ? Cp936ToUtf8(HardwareVersionBytes(s)) : NotRead(pass.versionCause);
    if (basic) {
        // Without cells the average is "-". Otherwise millivolts are shown as volts with three
        // decimals, e.g. 3312 becomes "3.312".
        const std::string average = s.CellCount > 0 ? Fmt("%0.3f", st.viewAverageMv * 0.001) : "-";
        out += "  PackVoltage: " + Fmt("%0.2f", PackVolts(s)) +
               " V   Current: " + Fmt("%0.2f", CurrentAmps(s)) + " A   AverageVoltage: " + average +
               " V\n";
    } else {
        out += "  Basic information (0x03): " + NotRead(pass.basicCause) + "\n";
    }
    if (cells)
        out += "  MAX Cell: " + Fmt("%0.3f", st.highestMv * 0.001) +
               " V   Min Cell: " + Fmt("%0.3f", st.lowestMv * 0.001) +
               " V   Diff Voltage: " + Int(st.differenceMv) + " mV\n";
    else
        out += "  Cell voltages (0x04): " + NotRead(pass.cellsCause) + "\n";
    if (basic) {
        out += "  Cycle: " + Int(s.Cycle) +
               "   Full Capacity: " + Int(static_cast<long long>(s.FullCapacity) * 10) +
               " mAH   Remain Capacity: " + Int(static_cast<long long>(s.RemainCapacity) * 10) +
               " mAH   RSOC: " + Int(s.RSOC) + " %\n";
        out += "  SoftVersion: " + FormatSoftVersion(s) +
               " Hex   Date: " + FormatProductionDate(s.ProductionDate) +
               "   Hardware Version: " + version + "\n";
        out += std::string("  Charge FET: ") + (ChargeFetOn(s) ? "ON" : "OFF") +
               "   Discharge FET: " + (DischargeFetOn(s) ? "ON" : "OFF") + "\n";
        std::string lamps;
        // Each set bit below kProtectionLabelCount adds its label, in bit order. Higher bits are
        // not shown.
        for (int b = 0; b < kProtectionLabelCount; ++b)
            if (s.ProtectStatus & (1u << b)) lamps += std::string(" ") + kProtectionLabels[b];
        out += "  Protection:" + (lamps.empty() ? std::string(" none") : lamps) + "\n";
    } else {
        out += "  Hardware Version: " + version + "\n";
    }
    // With neither block fresh there is no table to print.
    if (!basic && !cells) return out;
    // Columns of a block not read in this pass are left empty ("-" for the voltages).
    out += "  NO.  Voltage(V)  Balance  Temp(`C)\n";
    // Rows follow the shown cell count. The temperature column fills only for rows below the
    // sensor count, and balance bit i marks cell i + 1.
    const int rows = ShownCellCount(shown);
    for (int i = 0; i < rows; ++i) {
        char row[96];
        const std::string temp =
            basic && i < ShownTempCount(s) ? Fmt("%0.1f", TemperatureC(s.Temperature[i])) : "";
        // The row buffer is 96 bytes, and snprintf cuts anything longer.
        std::snprintf(row, sizeof(row), "  %-4d %-11s %-8s %s\n", i + 1,
                      cells ? Fmt("%0.3f", s.CellVoltage[i] * 0.001).c_str() : "-",
                      basic && (s.BalanceStatus & (1u << i)) ? "ON" : "", temp.c_str());
        out += row;
    }
    return out;
}

}  // namespace kxr::cli
