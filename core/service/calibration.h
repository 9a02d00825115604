#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "link/pack_status.h"
#include "link/serial_port.h"
#include "link/setting_mode.h"
#include "platform/error.h"
#include "platform/prompt.h"
#include "service/ntc_reference.h"

namespace kxr {

// What the next calibration exchange does; the values are the job numbers the results use.
enum class CalibrationJob : int {
    VoltagesAndTemps = 0,   // "Calibration "
    ZeroCurrent = 41,       // "Idle"
    ChargeCurrent = 42,     // "Charge Current"
    DischargeCurrent = 43,  // "Discharge Current"
};

// Results of an exchange: 0, a cell 1 ... 32 whose write failed, 33 + the mask bit of a
// temperature write that failed, the job number of a failed current write, or 255 when the
// board did not confirm leaving the setting mode (which hides any earlier failure).
constexpr int kCalibrationOk = 0;
constexpr int kLastCellResult = 32;
constexpr int kFirstTempResult = 33;
constexpr int kLastTempResult = kFirstTempResult + kNtcMaskBits - 1;
constexpr int kCalibrationExitFailed = 255;

// The board settles after entering the setting mode before the NTC mask is read, and stores
// what it was sent after leaving it before the port is closed.
constexpr uint32_t kCalibrationEnterWaitMs = 50;
constexpr uint32_t kCalibrationStoreWaitMs = 1000;

// Checks of the current buttons: a charge reference must be at least 100 mA (any non-zero
// discharge reference passes), a charge calibration is refused at any negative reading and a
// discharge calibration above +100 mA.
constexpr uint32_t kMinChargeReferenceMa = 100;
constexpr int kMaxDischargeReadingMa = 100;
// The current registers take the reference in 10 mA.
constexpr uint32_t kCurrentReferenceUnitMa = 10;

// What the page hands to an exchange: the fields as its boxes held them when the button was
// pressed.
struct CalibrationRequest {
    CalibrationJob job = CalibrationJob::VoltagesAndTemps;
    std::array<uint32_t, kMaxCells> cellReferenceMv{};  // cell n at [n - 1]; 0: not calibrated
    // NTC reference rows 1 ... 8 at [row - 1], in tenths of a degree C; empty: the box is empty.
    std::array<std::optional<int32_t>, kMaxTemps> ntcReferenceTenths{};
    uint32_t chargeReferenceMa = 0;
    uint32_t dischargeReferenceMa = 0;
};

// The NTC reference boxes (rows 1 ... 8) read into the request; the prompt of the first box
// that holds no number, with nothing changed, when one does.
std::optional<Prompt> ReadNtcReferenceBoxes(const std::array<std::string, kMaxTemps>& boxes,
                                            CalibrationRequest& request);

// Checks of the "Charge Current" and "Discharge Current" buttons, in order: the reference,
// then the direction of the current reading (mA, as the current reading box shows it). With no
// reading yet the direction is unknown and the press is refused. The other jobs pass.
std::optional<Prompt> CheckCurrentReference(CalibrationJob job, uint32_t referenceMa);
std::optional<Prompt> CheckCurrentDirection(CalibrationJob job, std::optional<int> readingMa);
std::optional<Prompt> CheckCurrentCalibration(CalibrationJob job, uint32_t referenceMa,
                                              std::optional<int> readingMa);

// The reading boxes as ShowReadings fills them from the status record: cells 1 ... 32 as
// "%dmV" and NTC rows 1 ... 8 as "%0.1fC" up to the record's counts (empty beyond), the
// current in mA as "%d" (negative while discharging).
struct CalibrationReadings {
    std::array<std::string, kMaxCells> cells;
    std::array<std::string, kMaxTemps> ntcs;
    std::string current;
};
CalibrationReadings FormatCalibrationReadings(const PackStatus& status);
// The current reading box read back as "%d"; empty or unreadable text is no reading.
std::optional<int> ReadCurrentBox(const std::string& text);

// A fresh current reading (mA) from the basic information register, on an open port.
std::optional<int> ReadCurrentReading(CSerialPort& port);

struct CalibrationWaits {
    uint32_t afterEnterMs = kCalibrationEnterWaitMs;
    uint32_t afterStoreMs = kCalibrationStoreWaitMs;
};

// What an exchange did and what the page shows at its end.
struct CalibrationOutcome {
    bool portOpened = false;
    bool settingEntered = false;
    bool maskRead = false;
    uint16_t ntcMask = 0;
    int result = kCalibrationOk;
    int count = 0;            // values written (attempted)
    Error why = Error::None;  // the port's cause of the last failure
    SettingModeExit settingMode = SettingModeExit::NotEntered;
    bool stored = false;   // the board confirmed leaving with 0x2828 (store)
    bool stopped = false;  // a stop was requested and the exchange ended before storing
    std::optional<Prompt> prompt;
};

// The exchange, on the calling thread, with the busy flag already set by the starter: opens
// the port, enters the setting mode, waits, reads the NTC mask, writes the job's values (a
// failed write does not stop the others), leaves the setting mode storing them, waits, closes
// the port and clears the busy flag. When the mask cannot be read nothing is written and the
// setting mode is left storing nothing; the outcome is then "all values 0". When the setting
// mode is not entered the outcome says so (and an enter whose answer was lost or corrupt, which
// the board may have taken, is followed by a leave storing nothing). A stop request is looked at
// before each exchange after the open: the calibration then ends without storing (leaving with
// 0x0000 if the board had entered). A device held by another program is waited for up to
// `heldWaitMs`, and then the outcome is the page's port-busy message.
CalibrationOutcome RunCalibration(CSerialPort& port, const CalibrationRequest& request,
                                  const CalibrationWaits& waits = {}, uint32_t heldWaitMs = 0);

}  // namespace kxr
