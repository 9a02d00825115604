#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/port_job.h"
#include "link/serial_port.h"
#include "platform/prompt.h"
#include "service/board_command.h"
#include "service/calibration.h"
#include "service/calibration_texts.h"
#include "service/modbus.h"

namespace kxr {

// The service pages' exchanges without the windows, so that the pages, `kxr calibrate`,
// `kxr control`, `kxr modbus` and the tests share them. Each session first takes the request
// and checks it (Start and Send for a window, Prepare for the command line). A window then
// ticks the port wait every 20 ms (OnWaitTick); once the port is free the exchange runs on
// the worker (the window keeps painting and its buttons stay disabled meanwhile), which calls
// `notify` on its own thread after the port is closed and the busy flag cleared; the window
// then asks for the outcome on its own thread. The command line calls RunHere instead, which
// waits for the port and runs the exchange on the calling thread. Every call except `notify`
// comes from one thread.

constexpr uint32_t kCalibrationPortWaitMs = 5000;
constexpr uint32_t kControlPortWaitMs = 5000;
constexpr uint32_t kModbusPortWaitMs = 2000;

// What RunHere's open does while another program holds the device: fail at once, as the
// windows do, or try again for as long as the page waits for the port (its limit above) and
// then give the page's port-busy message, as the command line asks.
enum class HeldDevice { FailAtOnce, WaitUpToLimit };

// What the three sessions share around their exchange: the port wait, the worker and the
// completion call for a window, and the synchronous run for the command line.
class SessionJob {
  public:
    // `exchange` runs the prepared exchange; its argument is how long the open waits for a
    // device held by another program.
    SessionJob(uint32_t limitMs, std::function<void()> notify,
               std::function<void(uint32_t heldWaitMs)> exchange);
    // The wait for the port begins at `now`; the exchange then runs on the worker and calls
    // `notify` there. False (nothing begun) while an exchange runs.
    bool Begin(uint32_t now);
    PortWait Tick(uint32_t now) { return job_.Tick(now); }
    // Waits for the port up to the limit and runs the exchange here; false when it stayed busy.
    bool RunHere(HeldDevice held);
    void Finished() { job_.Finished(); }
    PortJob::Phase GetPhase() const { return job_.GetPhase(); }
    bool Idle() const { return job_.Idle(); }
    bool Running() const { return job_.Running(); }

  private:
    std::function<void()> notify_;
    std::function<void(uint32_t)> exchange_;
    PortJob job_;  // last: a running exchange is waited for first
};

// "Calibration ", "Idle", "Charge Current" and "Discharge Current".
class CalibrationSession {
  public:
    explicit CalibrationSession(std::function<void()> notify = nullptr,
                                CalibrationWaits waits = {});

    // The checks of a button with the page's fields (NTC boxes already read with
    // ReadNtcReferenceBoxes) and its current reading (ReadCurrentBox of the reading box): their
    // refusal, or nothing with the request kept for the exchange.
    std::optional<Prompt> Prepare(const CalibrationRequest& request,
                                  std::optional<int> currentReadingMa);
    // Prepare, then the wait for the port begins at `now`. Ignored while an exchange runs.
    std::optional<Prompt> Start(const CalibrationRequest& request,
                                std::optional<int> currentReadingMa, uint32_t now);
    PortWait OnWaitTick(uint32_t now) { return job_.Tick(now); }
    // The prepared exchange on the calling thread; false when the port stayed busy.
    bool RunHere(HeldDevice held = HeldDevice::FailAtOnce);
    static Prompt PortBusyPrompt() { return CalibrationPortBusyPrompt(); }
    // The completion: the message to show (absent only if nothing ran).
    std::optional<Prompt> OnExchangeDone();
    const CalibrationOutcome& Outcome() const { return outcome_; }
    PortJob::Phase GetPhase() const { return job_.GetPhase(); }
    bool Idle() const { return job_.Idle(); }

  private:
    void Exchange(uint32_t heldWaitMs);

    CalibrationWaits waits_;
    CalibrationRequest request_;
    CalibrationOutcome outcome_;
    CSerialPort port_;
    SessionJob job_;  // last: a running exchange is waited for first
};

// The board commands of "OtherFunction".
class ControlSession {
  public:
    explicit ControlSession(std::function<void()> notify = nullptr);

    std::optional<Prompt> Prepare(const ControlRequest& request);
    std::optional<Prompt> Start(const ControlRequest& request, uint32_t now);
    PortWait OnWaitTick(uint32_t now) { return job_.Tick(now); }
    bool RunHere(HeldDevice held = HeldDevice::FailAtOnce);
    static Prompt PortBusyPrompt();
    Prompt OnExchangeDone();
    const ControlOutcome& Outcome() const { return outcome_; }
    PortJob::Phase GetPhase() const { return job_.GetPhase(); }
    bool Idle() const { return job_.Idle(); }

  private:
    void Exchange(uint32_t heldWaitMs);

    ControlRequest request_;
    ControlOutcome outcome_;
    CSerialPort port_;
    SessionJob job_;
};

// "Send" of the MODBUS test.
class ModbusSession {
  public:
    explicit ModbusSession(std::function<void()> notify = nullptr);

    // The boxes' refusal, or nothing: the request is built and RequestText() is what the
    // request box shows from now on.
    std::optional<Prompt> Prepare(const ModbusFields& fields);
    // Prepare, then the wait for the port begins.
    std::optional<Prompt> Send(const ModbusFields& fields, uint32_t now);
    const std::string& RequestText() const { return requestText_; }
    const uint8_t* Request() const { return request_; }
    PortWait OnWaitTick(uint32_t now) { return job_.Tick(now); }
    bool RunHere(HeldDevice held = HeldDevice::FailAtOnce);
    static Prompt PortBusyPrompt();
    // The completion: the reply box's new text, if any, and the message, if any.
    const ModbusOutcome& OnExchangeDone();
    const ModbusOutcome& Outcome() const { return outcome_; }
    PortJob::Phase GetPhase() const { return job_.GetPhase(); }
    bool Idle() const { return job_.Idle(); }

  private:
    void Exchange(uint32_t heldWaitMs);

    uint8_t request_[kModbusRequestSize] = {};
    std::string requestText_;
    ModbusOutcome outcome_;
    CSerialPort port_;
    SessionJob job_;
};

}  // namespace kxr
