#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/serial_port.h"
#include "platform/prompt.h"
#include "service/board_command.h"
#include "service/calibration.h"
#include "service/calibration_texts.h"
#include "service/modbus.h"

namespace kxr {

// The service pages' exchanges without the windows, so that the pages, `kxr calibrate`,
// `kxr control`, `kxr modbus` and the tests share them. A button starts an exchange after its
// checks; a 20 ms tick waits for the port and, once it is free, takes it and runs the exchange
// on a worker (the window keeps painting and its buttons stay disabled meanwhile); the worker
// calls `notify` on its own thread when the exchange has ended, after the port is closed and the
// busy flag cleared; the window then asks for the outcome on its own thread. Every call except
// `notify` comes from one thread (the window's).

constexpr uint32_t kServicePortTickMs = 20;
constexpr int kServiceCommandTimerId = 1;  // calibration and board commands
constexpr int kModbusTimerId = 2;
constexpr uint32_t kCalibrationPortWaitMs = 5000;
constexpr uint32_t kControlPortWaitMs = 5000;
constexpr uint32_t kModbusPortWaitMs = 2000;

enum class ServiceWait {
    Waiting,  // the port is busy: tick again
    GaveUp,   // busy for longer than the page's limit: show the page's port-busy message
    Started,  // the busy flag is set and the exchange runs on the worker
};

// The port wait and the worker of one page's exchange.
class ServiceExchange {
  public:
    enum class Phase { Idle, WaitingForPort, Running };

    ServiceExchange(uint32_t portWaitLimitMs, std::function<void()> notify);
    // Waits for a running exchange, which uses the session's port and fields.
    ~ServiceExchange();
    ServiceExchange(const ServiceExchange&) = delete;
    ServiceExchange& operator=(const ServiceExchange&) = delete;

    Phase GetPhase() const { return phase_; }
    // The page's buttons are enabled only while no exchange waits or runs.
    bool Idle() const { return phase_ == Phase::Idle; }

  protected:
    // Begins, or while waiting restarts, the wait for the port; false while an exchange runs.
    bool BeginWait(uint32_t now);
    // One tick: gives up after the limit, waits while the port is busy, or takes the port and
    // runs `exchange` on the worker.
    ServiceWait Tick(uint32_t now, std::function<void()> exchange);
    // The completion has arrived: the exchange's results may be read.
    void EndRun() { phase_ = Phase::Idle; }
    CSerialPort& Port() { return port_; }

  private:
    uint32_t limitMs_;
    std::function<void()> notify_;
    Phase phase_ = Phase::Idle;
    uint32_t waitStart_ = 0;
    CSerialPort port_;
};

// "Calibration ", "Idle", "Charge Current" and "Discharge Current".
class CalibrationSession : public ServiceExchange {
  public:
    explicit CalibrationSession(std::function<void()> notify, CalibrationWaits waits = {});

    // A button with the page's fields (NTC boxes already read with ReadNtcReferenceBoxes) and
    // its current reading (ReadCurrentBox of the reading box): the checks' refusal, or nothing
    // when the wait for the port has begun. Ignored while an exchange runs.
    std::optional<Prompt> Start(const CalibrationRequest& request,
                                std::optional<int> currentReadingMa, uint32_t now);
    ServiceWait OnWaitTick(uint32_t now);
    static Prompt PortBusyPrompt() { return CalibrationPortBusyPrompt(); }
    // The completion: the message to show (absent only if nothing ran).
    std::optional<Prompt> OnExchangeDone();
    const CalibrationOutcome& Outcome() const { return outcome_; }

  private:
    CalibrationWaits waits_;
    CalibrationRequest request_;
    CalibrationOutcome outcome_;
};

// The board commands of "OtherFunction".
class ControlSession : public ServiceExchange {
  public:
    explicit ControlSession(std::function<void()> notify);

    std::optional<Prompt> Start(const ControlRequest& request, uint32_t now);
    ServiceWait OnWaitTick(uint32_t now);
    static Prompt PortBusyPrompt();
    Prompt OnExchangeDone();
    const ControlOutcome& Outcome() const { return outcome_; }

  private:
    ControlRequest request_;
    ControlOutcome outcome_;
};

// "Send" of the MODBUS test.
class ModbusSession : public ServiceExchange {
  public:
    explicit ModbusSession(std::function<void()> notify);

    // The boxes' refusal, or nothing: the request is built, RequestText() is what the request box
    // shows from now on, and the wait for the port has begun.
    std::optional<Prompt> Send(const ModbusFields& fields, uint32_t now);
    const std::string& RequestText() const { return requestText_; }
    const uint8_t* Request() const { return request_; }
    ServiceWait OnWaitTick(uint32_t now);
    static Prompt PortBusyPrompt();
    // The completion: the reply box's new text, if any, and the message, if any.
    const ModbusOutcome& OnExchangeDone();
    const ModbusOutcome& Outcome() const { return outcome_; }

  private:
    uint8_t request_[kModbusRequestSize] = {};
    std::string requestText_;
    ModbusOutcome outcome_;
};

}  // namespace kxr
