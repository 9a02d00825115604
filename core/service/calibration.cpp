/*
 * Checks and runs calibration exchanges for the calibration page: it parses and checks the page's
 * inputs, formats its reading boxes and sends the chosen job's reference values to the board.
 * RunCalibration opens the port, enters the setting mode, waits and reads the NTC mask, then
 * passes its outcome record to WriteJob. Each WriteValue call adds the result code, the failure
 * cause, the attempt count and the stop flag to that same record. The setting mode is left storing
 * only when the mask was read and no stop was seen; every other path that entered leaves storing
 * nothing.
 */
#include "service/calibration.h"

#include <cstdio>

#include "link/configured_port.h"
#include "link/frame.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "link/setting_mode.h"
#include "link/stop_request.h"
#include "service/calibration_texts.h"
#include "service/service_port.h"

namespace kxr {
namespace {

// ReadCurrentReading refuses a block whose first byte is below this before it decodes the current.
constexpr size_t kCurrentBytesEnd = 4;  // the current is the second word of the basic information

// snprintf cuts any output that would not fit the buffer.
std::string Format(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string FormatDouble(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Writes one value; on failure the result takes `failure` and the cause is kept. Nothing is
// sent once a stop has been requested.
void WriteValue(CSerialPort& port, uint8_t reg, uint16_t value, int failure,
                CalibrationOutcome& out) {
    // The stop flag is sticky: once it is set, every later call returns at once, so the rest of
    // the job is skipped without sending.
    if (!out.stopped) out.stopped = StopRequested();
    if (out.stopped) return;
    Error why = Error::None;
    if (!WriteRegister(port, reg, value, &why)) {
        // A later failure overwrites an earlier one, so result and why name the last write that
        // failed.
        out.result = failure;
        out.why = why;
    }
    // Failed writes are counted and skipped ones are not. A count of 0 with result 0 makes the
    // prompt report that all values were 0.
    ++out.count;
}

void WriteJob(CSerialPort& port, const CalibrationRequest& request, CalibrationOutcome& out) {
    switch (request.job) {
        case CalibrationJob::VoltagesAndTemps:
            // Cells whose reference is 0 are skipped and not counted. Cell n writes register
            // kFirstCellCal + n - 1 and fails with the code n.
            for (int n = 1; n <= kMaxCells; ++n) {
                const uint32_t mv = request.cellReferenceMv[static_cast<size_t>(n - 1)];
                if (mv == 0) continue;
                WriteValue(port, static_cast<uint8_t>(reg::kFirstCellCal + n - 1),
                           static_cast<uint16_t>(mv), n, out);
            }
            for (int row = 1; row <= kMaxTemps; ++row) {
                // A negative bit ends the loop, so no later row is written. Both the register and
                // the failure code follow the bit, not the row: bit 2 writes kFirstTempCal + 2 and
                // fails as 33 + 2 = 35.
                const int bit = NtcBitForRow(out.ntcMask, row);
                if (bit < 0) break;
                const std::optional<int32_t>& tenths =
                    request.ntcReferenceTenths[static_cast<size_t>(row - 1)];
                // An empty box skips only its own row, and later rows are still written.
                if (!tenths) continue;
                WriteValue(port, static_cast<uint8_t>(reg::kFirstTempCal + bit),
                           NtcReferenceRegisterValue(*tenths), kFirstTempResult + bit, out);
            }
            break;
        case CalibrationJob::ZeroCurrent:
            // The zero-current job writes 0, and its failure code is its job number, 41.
            WriteValue(port, reg::kFirstCurrentCal, 0, static_cast<int>(request.job), out);
            break;
        case CalibrationJob::ChargeCurrent:
            // The reference is sent in 10 mA units and truncated, so 2505 mA sends 250.
            WriteValue(port, reg::kFirstCurrentCal + 1,
                       static_cast<uint16_t>(request.chargeReferenceMa / kCurrentReferenceUnitMa),
                       static_cast<int>(request.job), out);
            break;
        case CalibrationJob::DischargeCurrent:
            WriteValue(
                port, reg::kFirstCurrentCal + 2,
                static_cast<uint16_t>(request.dischargeReferenceMa / kCurrentReferenceUnitMa),
                static_cast<int>(request.job), out);
            break;
    }
}

}  // namespace

std::optional<Prompt> ReadNtcReferenceBoxes(const std::array<std::string, kMaxTemps>& boxes,
                                            CalibrationRequest& request) {
    // The boxes are parsed into a local array first, so a bad box returns its 1-based row prompt
    // with the request unchanged. Boxes read as neither Number nor NotNumber stay empty.
    std::array<std::optional<int32_t>, kMaxTemps> tenths{};
    for (size_t k = 0; k < boxes.size(); ++k) {
        const NtcReference ref = ReadNtcReference(boxes[k]);
        if (ref.box == NtcBox::NotNumber)
            return NtcReferenceNotNumberPrompt(static_cast<int>(k) + 1);
        if (ref.box == NtcBox::Number) tenths[k] = ref.tenths;
    }
    request.ntcReferenceTenths = tenths;
    return std::nullopt;
}

std::optional<Prompt> CheckCurrentReference(CalibrationJob job, uint32_t referenceMa) {
    // A charge reference of 99 mA is refused and 100 passes. A discharge reference only has to be
    // non-zero. Both refusals use the same text.
    if (job == CalibrationJob::ChargeCurrent && referenceMa < kMinChargeReferenceMa)
        return CalibrationCheckPrompt(kZeroCurrentReferenceText);
    if (job == CalibrationJob::DischargeCurrent && referenceMa == 0)
        return CalibrationCheckPrompt(kZeroCurrentReferenceText);
    return std::nullopt;
}

std::optional<Prompt> CheckCurrentDirection(CalibrationJob job, std::optional<int> readingMa) {
    // A reading of exactly 0 passes for both jobs. A discharge reading of 100 passes and 101 is
    // refused.
    if (job != CalibrationJob::ChargeCurrent && job != CalibrationJob::DischargeCurrent)
        return std::nullopt;
    if (!readingMa) return CalibrationCheckPrompt(kNoCurrentReadingText);
    if (job == CalibrationJob::ChargeCurrent && *readingMa < 0)
        return CalibrationCheckPrompt(kDischargingNoChargeText);
    if (job == CalibrationJob::DischargeCurrent && *readingMa > kMaxDischargeReadingMa)
        return CalibrationCheckPrompt(kChargingNoDischargeText);
    return std::nullopt;
}

std::optional<Prompt> CheckCurrentCalibration(CalibrationJob job, uint32_t referenceMa,
                                              std::optional<int> readingMa) {
    if (auto refused = CheckCurrentReference(job, referenceMa)) return refused;
    return CheckCurrentDirection(job, readingMa);
}

CalibrationReadings FormatCalibrationReadings(const PackStatus& s) {
    CalibrationReadings r;
    // Only as many boxes as the shown counts are filled, and the rest stay empty strings. The
    // current is SignedCurrent times 10, so a raw -15 shows as -150.
    const int cells = ShownCellCount(s);
    for (int i = 0; i < cells; ++i)
        r.cells[static_cast<size_t>(i)] = Format(kCellReadingFormat, s.CellVoltage[i]);
    const int temps = ShownTempCount(s);
    for (int k = 0; k < temps; ++k)
        r.ntcs[static_cast<size_t>(k)] =
            FormatDouble(kNtcReadingFormat, TemperatureC(s.Temperature[k]));
    r.current =
        Format(kCurrentReadingFormat, SignedCurrent(s) * static_cast<int>(kCurrentReferenceUnitMa));
    return r;
}

// Skips leading spaces and tabs, takes one optional sign, then needs a digit. Text after the
// digits is ignored, so "12mA" reads 12, while "--5" and "" give no reading. The magnitude is held
// at 2147483647, so a longer number reads as that value or its negative.
std::optional<int> ReadCurrentBox(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    long long v = 0;
    constexpr long long kLimit = 2147483647LL;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > kLimit) v = kLimit;
    }
    return static_cast<int>(negative ? -v : v);
}

std::optional<int> ReadCurrentReading(CSerialPort& port) {
    uint8_t block[kBlockBufferSize];
    bool checksumOk = false;
    // A value is returned only when the read succeeded and its checksum matched. It is scaled by
    // 10 mA the same way as the reading box.
    if (!ReadBlock(port, reg::kBasicInfo, block, &checksumOk) || !checksumOk ||
        block[0] < kCurrentBytesEnd)
        return std::nullopt;
    PackStatus status;
    DecodeBasicInfo(status, block);
    return SignedCurrent(status) * static_cast<int>(kCurrentReferenceUnitMa);
}

CalibrationOutcome RunCalibration(CSerialPort& port, const CalibrationRequest& request,
                                  const CalibrationWaits& waits, uint32_t heldWaitMs) {
    CalibrationOutcome out;
    out.portOpened = OpenServicePort(port, heldWaitMs) != 0;
    if (!out.portOpened) {
        out.why = port.LastError();
        ClearPortBusy();
        out.prompt = GaveUpOnHeldDevice(port, heldWaitMs) ? CalibrationPortBusyPrompt()
                                                          : CalibrationOpenFailedPrompt();
        return out;
    }
    out.stopped = StopRequested();
    // A stop seen before the enter sends nothing at all, and no leave follows.
    out.settingEntered = !out.stopped && EnterSettingMode(port, &out.why) != 0;
    if (!out.settingEntered) {
        if (!out.stopped) out.settingMode = LeaveAfterFailedEnter(port, out.why);
        port.Close();
        ClearPortBusy();
        out.prompt = CalibrationSettingRefusedPrompt();
        return out;
    }
    DelayMs(waits.afterEnterMs);
    Error maskWhy = Error::None;
    out.stopped = StopRequested();
    // The mask maps NTC rows to registers, so when it is not read, WriteJob never runs. Its
    // failure cause is kept apart and reported only when no stop accounts for the failure.
    out.maskRead = !out.stopped && ReadRegister(port, reg::kNtcMask, &out.ntcMask, &maskWhy) != 0;
    if (out.maskRead) WriteJob(port, request, out);
    // Failed value writes do not prevent storing; only a missing mask or a stop does.
    if (out.maskRead && !out.stopped) {
        Error exitWhy = Error::None;
        out.stored = LeaveSettingMode(port, true, &exitWhy) != 0;
        out.settingMode = out.stored ? SettingModeExit::Left : SettingModeExit::NotConfirmed;
        if (!out.stored) {
            // An unconfirmed store replaces any earlier write failure with 255 and with the exit's
            // cause.
            out.result = kCalibrationExitFailed;
            out.why = exitWhy;
        }
        // The wait after the store runs even when the leave was not confirmed.
        DelayMs(waits.afterStoreMs);
    } else {
        // Nothing of a calibration that did not run to its end is stored.
        if (!out.maskRead && !out.stopped) out.why = maskWhy;
        // This path also runs after a stop during the writes, so a board that entered the setting
        // mode is taken out.
        out.settingMode = LeaveAfterFailure(port);
    }
    port.Close();
    ClearPortBusy();
    // After a failed mask read, result and count are both still 0, so the prompt is the
    // all-values-0 outcome.
    out.prompt = CalibrationResultPrompt(out.result, out.count);
    return out;
}

}  // namespace kxr
