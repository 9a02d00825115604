#include "pack_report.h"

#include <cstdio>

#include "json_writer.h"
#include "platform/cp936.h"
#include "platform/local_clock.h"

namespace kxr::cli {
namespace {

std::string Fmt(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), fmt, v);
    return buf;
}

std::string Int(long long v) {
    return std::to_string(v);
}

}  // namespace

std::string PassJson(const MonitorPassResult& pass, const PackStatus& s) {
    std::string j = "{\"read_status\": " + Int(pass.readStatus);
    j += ", \"checksum_ok\": " + std::string(pass.checksumOk ? "true" : "false");
    if (pass.readStatus == kReadStatusOpenFailed)
        j += ", \"error\": " + JsonString(ErrorText(pass.openError));
    if (!PassHasData(pass.readStatus)) return j + "}";

    const CellStats st = ComputeCellStats(s);
    j += ", \"pack_voltage_v\": " + JsonFixed(PackVolts(s), 2);
    j += ", \"current_a\": " + JsonFixed(CurrentAmps(s), 2);
    j += ", \"remain_mah\": " + Int(static_cast<long long>(s.RemainCapacity) * 10);
    j += ", \"full_mah\": " + Int(static_cast<long long>(s.FullCapacity) * 10);
    j += ", \"cycles\": " + Int(s.Cycle);
    j += ", \"date\": " + JsonString(FormatProductionDate(s.ProductionDate));
    j += ", \"soft_version\": " + JsonString(FormatSoftVersion(s));
    j += ", \"rsoc\": " + Int(s.RSOC);
    j += ", \"charge_fet\": " + std::string(ChargeFetOn(s) ? "true" : "false");
    j += ", \"discharge_fet\": " + std::string(DischargeFetOn(s) ? "true" : "false");
    j += ", \"protect\": " + Int(s.ProtectStatus);
    j += ", \"balance\": " + Int(s.BalanceStatus);
    j += ", \"cells_mv\": [";
    for (int i = 0; i < ShownCellCount(s); ++i) j += (i ? ", " : "") + Int(s.CellVoltage[i]);
    j += "], \"max_cell_mv\": " + Int(st.highestMv);
    j += ", \"min_cell_mv\": " + Int(st.lowestMv);
    j += ", \"diff_mv\": " + Int(st.differenceMv);
    j += ", \"avg_cell_mv\": " + Int(st.viewAverageMv);
    j += ", \"temps_c\": [";
    for (int i = 0; i < ShownTempCount(s); ++i)
        j += (i ? ", " : "") + JsonFixed(TemperatureC(s.Temperature[i]), 1);
    j += "], \"hardware_version\": " + JsonString(Cp936ToUtf8(HardwareVersionBytes(s)));
    return j + "}";
}

std::string PassText(int passNumber, const MonitorPassResult& pass, const PackStatus& s) {
    const LocalTime t = GetLocalTime();
    char head[128];
    std::snprintf(head, sizeof(head), "Pass %d  %04d-%02d-%02d %02d:%02d:%02d  ", passNumber,
                  t.year, t.month, t.day, t.hour, t.minute, t.second);
    std::string out = head + std::string(ScanStatusText(pass.readStatus, false));
    if (pass.readStatus == kReadStatusOpenFailed)
        out += std::string(" (") + ErrorText(pass.openError) + ")";
    out += "\n";
    if (!PassHasData(pass.readStatus)) return out;

    const CellStats st = ComputeCellStats(s);
    const std::string average = s.CellCount > 0 ? Fmt("%0.3f", st.viewAverageMv * 0.001) : "-";
    out += "  PackVoltage: " + Fmt("%0.2f", PackVolts(s)) +
           " V   Current: " + Fmt("%0.2f", CurrentAmps(s)) + " A   AverageVoltage: " + average +
           " V\n";
    out += "  MAX Cell: " + Fmt("%0.3f", st.highestMv * 0.001) +
           " V   Min Cell: " + Fmt("%0.3f", st.lowestMv * 0.001) +
           " V   Diff Voltage: " + Int(st.differenceMv) + " mV\n";
    out += "  Cycle: " + Int(s.Cycle) +
           "   Full Capacity: " + Int(static_cast<long long>(s.FullCapacity) * 10) +
           " mAH   Remain Capacity: " + Int(static_cast<long long>(s.RemainCapacity) * 10) +
           " mAH   RSOC: " + Int(s.RSOC) + " %\n";
    out += "  SoftVersion: " + FormatSoftVersion(s) +
           " Hex   Date: " + FormatProductionDate(s.ProductionDate) +
           "   Hardware Version: " + Cp936ToUtf8(HardwareVersionBytes(s)) + "\n";
    out += std::string("  Charge FET: ") + (ChargeFetOn(s) ? "ON" : "OFF") +
           "   Discharge FET: " + (DischargeFetOn(s) ? "ON" : "OFF") + "\n";
    std::string lamps;
    for (int b = 0; b < kProtectionLabelCount; ++b)
        if (s.ProtectStatus & (1u << b)) lamps += std::string(" ") + kProtectionLabels[b];
    out += "  Protection:" + (lamps.empty() ? std::string(" none") : lamps) + "\n";
    out += "  NO.  Voltage(V)  Balance  Temp(`C)\n";
    const int rows = ShownCellCount(s);
    for (int i = 0; i < rows; ++i) {
        char row[96];
        const std::string temp =
            i < ShownTempCount(s) ? Fmt("%0.1f", TemperatureC(s.Temperature[i])) : "";
        std::snprintf(row, sizeof(row), "  %-4d %-11s %-8s %s\n", i + 1,
                      Fmt("%0.3f", s.CellVoltage[i] * 0.001).c_str(),
                      (s.BalanceStatus & (1u << i)) ? "ON" : "", temp.c_str());
        out += row;
    }
    return out;
}

}  // namespace kxr::cli
