#include "service/service_session.h"

#include "link/worker_slot.h"
#include "service/control_texts.h"
#include "service/modbus_exchange.h"

namespace kxr {

ServiceExchange::ServiceExchange(uint32_t portWaitLimitMs, std::function<void()> notify)
    : limitMs_(portWaitLimitMs), notify_(std::move(notify)) {}

ServiceExchange::~ServiceExchange() {
    // While this exchange runs it holds the busy flag, so its worker is the latest one.
    if (phase_ == Phase::Running) JoinLatestWorker();
}

bool ServiceExchange::BeginWait(uint32_t now) {
    if (phase_ == Phase::Running) return false;
    phase_ = Phase::WaitingForPort;
    waitStart_ = now;
    return true;
}

ServiceWait ServiceExchange::Tick(uint32_t now, std::function<void()> exchange) {
    if (phase_ == Phase::Running) return ServiceWait::Started;
    if (phase_ != Phase::WaitingForPort) return ServiceWait::GaveUp;
    if (!IsPortFree()) {
        if (now - waitStart_ > limitMs_) {
            phase_ = Phase::Idle;
            return ServiceWait::GaveUp;
        }
        return ServiceWait::Waiting;
    }
    SetPortBusy();
    phase_ = Phase::Running;
    StartLatestWorker([exchange = std::move(exchange), notify = notify_] {
        exchange();
        if (notify) notify();
    });
    return ServiceWait::Started;
}

CalibrationSession::CalibrationSession(std::function<void()> notify, CalibrationWaits waits)
    : ServiceExchange(kCalibrationPortWaitMs, std::move(notify)), waits_(waits) {}

std::optional<Prompt> CalibrationSession::Start(const CalibrationRequest& request,
                                                std::optional<int> currentReadingMa, uint32_t now) {
    if (GetPhase() == Phase::Running) return std::nullopt;
    const uint32_t reference = request.job == CalibrationJob::ChargeCurrent
                                   ? request.chargeReferenceMa
                                   : request.dischargeReferenceMa;
    if (auto refused = CheckCurrentCalibration(request.job, reference, currentReadingMa))
        return refused;
    request_ = request;
    BeginWait(now);
    return std::nullopt;
}

ServiceWait CalibrationSession::OnWaitTick(uint32_t now) {
    return Tick(now, [this] { outcome_ = RunCalibration(Port(), request_, waits_); });
}

std::optional<Prompt> CalibrationSession::OnExchangeDone() {
    EndRun();
    return outcome_.prompt;
}

ControlSession::ControlSession(std::function<void()> notify)
    : ServiceExchange(kControlPortWaitMs, std::move(notify)) {}

std::optional<Prompt> ControlSession::Start(const ControlRequest& request, uint32_t now) {
    if (GetPhase() == Phase::Running) return std::nullopt;
    if (auto refused = CheckControlRequest(request)) return refused;
    request_ = request;
    BeginWait(now);
    return std::nullopt;
}

ServiceWait ControlSession::OnWaitTick(uint32_t now) {
    return Tick(now, [this] { outcome_ = RunBoardCommand(Port(), request_); });
}

Prompt ControlSession::PortBusyPrompt() {
    return ControlErrorPrompt(kControlPortBusyText);
}

Prompt ControlSession::OnExchangeDone() {
    EndRun();
    return outcome_.prompt;
}

ModbusSession::ModbusSession(std::function<void()> notify)
    : ServiceExchange(kModbusPortWaitMs, std::move(notify)) {}

std::optional<Prompt> ModbusSession::Send(const ModbusFields& fields, uint32_t now) {
    if (GetPhase() == Phase::Running) return std::nullopt;
    if (auto refused = CheckModbusFields(fields)) return refused;
    BuildModbusRequest(fields, request_);
    requestText_ = FormatModbusBytes(request_, kModbusRequestSize);
    BeginWait(now);
    return std::nullopt;
}

ServiceWait ModbusSession::OnWaitTick(uint32_t now) {
    return Tick(now, [this] { outcome_ = RunModbusExchange(Port(), request_); });
}

Prompt ModbusSession::PortBusyPrompt() {
    return ControlErrorPrompt(kControlPortBusyText);
}

const ModbusOutcome& ModbusSession::OnExchangeDone() {
    EndRun();
    return outcome_;
}

}  // namespace kxr
