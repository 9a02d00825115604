#pragma once
#include <cstdint>
#include <functional>

#include "link/serial_port.h"
#include "link/setting_mode.h"
#include "params/param_record.h"
#include "platform/error.h"
#include "platform/prompt.h"

namespace kxr {

// Posted to the window that started a read when the read has ended (WM_USER + 101); the
// outcome is in the job's result flag.
constexpr int WM_READ_PARAMS_DONE = 1125;
// The progress bar's range; positions run up to kReadParamsSteps, so the bar is full from
// step 50 on.
constexpr int kReadProgressLow = 0;
constexpr int kReadProgressHigh = 50;
// Enter the setting mode, 40 words, 8 byte pairs, 3 texts, the counters, leave.
constexpr int kReadParamsSteps = 54;

// Shown in the application's plain message box when the port cannot be opened.
constexpr const char* kOpenPortFailedMessage = "打开串口失败，请重试！";

// What the starting window hands to the read worker. It outlives the worker. The progress and
// post callbacks may be left empty where no window watches (the command line, benchmarks).
struct ParamJob {
    std::function<void(int low, int high)> setRange;  // progress bar range
    std::function<void(int position)> setPos;         // progress bar position
    int* result = nullptr;                            // 0 at start, 1 when every step succeeded
    std::function<void(int message)> post;            // posts to the starting window
    ParamRecord* record = nullptr;                    // filled by the worker
    CSerialPort port;                                 // opened and closed by the worker
    std::function<void(const Prompt&)> showMessage;   // message box (port not opened)
    // How long the open waits while another program holds the device: the window fails at
    // once; the command line waits kReadPortWaitMs and then shows the page's port-busy message.
    uint32_t heldWaitMs = 0;
};

// What a read saw, for headless callers; windows use the result flag.
struct ParamReadOutcome {
    int stepsDone = 0;  // the last progress position set
    bool portOpened = false;
    bool ok = false;          // every step succeeded
    Error why = Error::None;  // the cause of the failure (open or exchange)
    int failedRegister = -1;  // the register of the failed exchange, or -1
    SettingModeExit settingMode = SettingModeExit::NotEntered;
    bool stopped = false;  // a stop was requested (link/stop_request.h) and the read ended early
};

// The parameter read, on the caller's thread: opens the port of CommSettings, enters the
// setting mode, reads every parameter register into the record (zeroed first), the texts and
// the counters, leaves the setting mode and closes the port. The first failed exchange stops
// the read; once the board may have entered (it accepted, or its answer to the enter was lost
// or corrupt; not when it refused), it is then told to leave without storing (one try, not
// when the failed exchange was that leave itself) and the outcome says whether it confirmed. A stop
// request is looked at before each step and ends the read the same way. On every path the busy flag
// is cleared and then WM_READ_PARAMS_DONE is posted. A block whose checksum does not match counts
// as a failed exchange, so a corrupted text never reaches the record.
ParamReadOutcome ReadParamsThread(ParamJob& job);

// The steps of the read above on a port the caller opened (and closes): the setting mode
// entered, every parameter register, the texts and the counters read into `record` (zeroed
// first), the mode left storing nothing; on a failure or a stop, the same best-effort leave.
// `progress` (may be empty) gets each step's number, 1 .. kReadParamsSteps.
ParamReadOutcome ReadBoardParams(CSerialPort& port, ParamRecord& record,
                                 const std::function<void(int step)>& progress);

}  // namespace kxr
