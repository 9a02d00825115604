/*
 * Runs the service pages' three exchanges (calibration, board commands, MODBUS test) on top of
 * SessionJob. Each session's Prepare checks a request and keeps it only when nothing is refused.
 * Start or Send does Prepare and then begins the port wait, unless an exchange is already running.
 * The exchange then runs either on the worker through the closure given to SessionJob, or on the
 * caller's thread through RunHere. Exchange writes outcome_ from the kept request and the member
 * port, and OnExchangeDone marks the job finished before handing that outcome back.
 */
#include "service/service_session.h"

#include "service/control_texts.h"
#include "service/modbus_exchange.h"

namespace kxr {

SessionJob::SessionJob(uint32_t limitMs, std::function<void()> notify,
                       std::function<void(uint32_t heldWaitMs)> exchange)
    : notify_(std::move(notify)), exchange_(std::move(exchange)), job_(limitMs) {}

bool SessionJob::Begin(uint32_t now) {
    // This closure runs on the worker once the port is free. It passes 0, so a device held by
    // another program fails at once, and it calls notify only after exchange_ returns, so outcome_
    // is already written.
    return job_.Begin(now, [this] {
        exchange_(0);
        if (notify_) notify_();
    });
}

bool SessionJob::RunHere(HeldDevice held) {
    if (!TakePortWithin(job_.LimitMs())) return false;
    // With WaitUpToLimit the open retries for as long as the port wait, for example 5000 ms for
    // calibration or 2000 ms for MODBUS.
    exchange_(held == HeldDevice::WaitUpToLimit ? job_.LimitMs() : 0);
    return true;
}

CalibrationSession::CalibrationSession(std::function<void()> notify, CalibrationWaits waits)
    : waits_(waits),
      job_(kCalibrationPortWaitMs, std::move(notify), [this](uint32_t held) { Exchange(held); }) {}

std::optional<Prompt> CalibrationSession::Prepare(const CalibrationRequest& request,
                                                  std::optional<int> currentReadingMa) {
    // Any job other than ChargeCurrent is checked against dischargeReferenceMa.
    const uint32_t reference = request.job == CalibrationJob::ChargeCurrent
                                   ? request.chargeReferenceMa
                                   : request.dischargeReferenceMa;
    if (auto refused = CheckCurrentCalibration(request.job, reference, currentReadingMa))
        return refused;
    // A refused request returns before this point, so the previously kept request stays.
    request_ = request;
    return std::nullopt;
}

std::optional<Prompt> CalibrationSession::Start(const CalibrationRequest& request,
                                                std::optional<int> currentReadingMa, uint32_t now) {
    // While running this returns nothing, so a repeated click is neither refused nor queued, and
    // the caller cannot tell it was ignored.
    if (job_.Running()) return std::nullopt;
    if (auto refused = Prepare(request, currentReadingMa)) return refused;
    job_.Begin(now);
    return std::nullopt;
}

void CalibrationSession::Exchange(uint32_t heldWaitMs) {
    // For a window this runs on the worker thread; the request and the port are members, so they
    // outlive the call.
    outcome_ = RunCalibration(port_, request_, waits_, heldWaitMs);
}

bool CalibrationSession::RunHere(HeldDevice held) {
    return job_.RunHere(held);
}

std::optional<Prompt> CalibrationSession::OnExchangeDone() {
    // The job is marked finished on the window's thread before the outcome written by Exchange is
    // handed back.
    job_.Finished();
    return outcome_.prompt;
}

ControlSession::ControlSession(std::function<void()> notify)
    : job_(kControlPortWaitMs, std::move(notify), [this](uint32_t held) { Exchange(held); }) {}

std::optional<Prompt> ControlSession::Prepare(const ControlRequest& request) {
    if (auto refused = CheckControlRequest(request)) return refused;
    request_ = request;
    return std::nullopt;
}

std::optional<Prompt> ControlSession::Start(const ControlRequest& request, uint32_t now) {
    if (job_.Running()) return std::nullopt;
    if (auto refused = Prepare(request)) return refused;
    job_.Begin(now);
    return std::nullopt;
}

void ControlSession::Exchange(uint32_t heldWaitMs) {
    outcome_ = RunBoardCommand(port_, request_, heldWaitMs);
}

bool ControlSession::RunHere(HeldDevice held) {
    return job_.RunHere(held);
}

Prompt ControlSession::PortBusyPrompt() {
    return ControlErrorPrompt(kControlPortBusyText);
}

Prompt ControlSession::OnExchangeDone() {
    job_.Finished();
    return outcome_.prompt;
}

ModbusSession::ModbusSession(std::function<void()> notify)
    : job_(kModbusPortWaitMs, std::move(notify), [this](uint32_t held) { Exchange(held); }) {}

std::optional<Prompt> ModbusSession::Prepare(const ModbusFields& fields) {
    if (auto refused = CheckModbusFields(fields)) return refused;
    // request_ and its hex text for the request box change only after the fields pass the checks.
    BuildModbusRequest(fields, request_);
    requestText_ = FormatModbusBytes(request_, kModbusRequestSize);
    return std::nullopt;
}

std::optional<Prompt> ModbusSession::Send(const ModbusFields& fields, uint32_t now) {
    if (job_.Running()) return std::nullopt;
    if (auto refused = Prepare(fields)) return refused;
    job_.Begin(now);
    return std::nullopt;
}

void ModbusSession::Exchange(uint32_t heldWaitMs) {
    outcome_ = RunModbusExchange(port_, request_, heldWaitMs);
}

bool ModbusSession::RunHere(HeldDevice held) {
    return job_.RunHere(held);
}

Prompt ModbusSession::PortBusyPrompt() {
    return ControlErrorPrompt(kControlPortBusyText);
}

const ModbusOutcome& ModbusSession::OnExchangeDone() {
    job_.Finished();
    // The reference stays valid, but the next exchange overwrites it.
    return outcome_;
}

}  // namespace kxr
