/*
 * Shows each pass's cell, NTC and current readings, and runs the four calibration exchanges
 * through m_Session. StartJob refuses a press while the session is busy and reads the reference
 * boxes into a CalibrationRequest. It then starts the session and the wait timer. OnWaitTick polls
 * the session until the port is taken or the wait gives up. The session's completion callback,
 * which comes from the worker, is queued to OnExchangeDone on the page's thread; that re-enables
 * the buttons and shows the outcome.
 */
#include "calibration_page.h"

#include <QLineEdit>
#include <QPushButton>

#include "core_text.h"
#include "platform/tick.h"
#include "prompt.h"
#include "service/calibration_texts.h"
#include "service/service_port.h"

namespace kxr::gui {
namespace {

using namespace calib;

// Writes only when the text differs, so a pass that brings the same value leaves the box
// untouched.
void SetText(QLineEdit* box, const QString& text) {
    if (box->text() != text) box->setText(text);
}

}  // namespace

// The callback runs on the worker, so it only queues OnExchangeDone and touches no widget itself.
CCalibrationPage::CCalibrationPage(QWidget* parent)
    : CTemplatePage(QStringLiteral("calibration_131"), parent), m_Session([this] {
          // From the worker: the outcome is read on the page's own thread.
          QMetaObject::invokeMethod(this, &CCalibrationPage::OnExchangeDone, Qt::QueuedConnection);
      }) {
    // The control-number helpers count from 1 while the arrays count from 0; for example, cell 1's
    // reference box is 1127 and cell 2's is 1159 + 2 = 1161.
    for (int n = 1; n <= kMaxCells; ++n) {
        m_CellReading[n - 1] = Control<QLineEdit>(this, CellReadingId(n));
        m_CellReferenceBox[n - 1] = Control<QLineEdit>(this, CellReferenceId(n));
    }
    for (int k = 1; k <= kMaxTemps; ++k) {
        m_NtcReading[k - 1] = Control<QLineEdit>(this, NtcReadingId(k));
        m_NtcReferenceBox[k - 1] = Control<QLineEdit>(this, NtcReferenceId(k));
    }
    m_CurrentReading = Control<QLineEdit>(this, kCurrentReading);
    m_ChargeReferenceBox = Control<QLineEdit>(this, kChargeReference);
    m_DischargeReferenceBox = Control<QLineEdit>(this, kDischargeReference);
    // EnableButtons switches all four buttons together, in this order.
    m_Buttons = {Control<QPushButton>(this, kCalibrate), Control<QPushButton>(this, kIdle),
                 Control<QPushButton>(this, kChargeCurrent),
                 Control<QPushButton>(this, kDischargeCurrent)};
    connect(m_Buttons[0], &QPushButton::clicked, this, &CCalibrationPage::OnCalibrate);
    connect(m_Buttons[1], &QPushButton::clicked, this, &CCalibrationPage::OnIdle);
    connect(m_Buttons[2], &QPushButton::clicked, this, &CCalibrationPage::OnChargeCurrent);
    connect(m_Buttons[3], &QPushButton::clicked, this, &CCalibrationPage::OnDischargeCurrent);
    m_WaitTimer.setInterval(static_cast<int>(kPortWaitTickMs));
    connect(&m_WaitTimer, &QTimer::timeout, this, &CCalibrationPage::OnWaitTick);
    OnInitDialog();
}

CCalibrationPage::~CCalibrationPage() {
    m_WaitTimer.stop();
}

void CCalibrationPage::OnInitDialog() {
    // Only ShowReadings writes the reading boxes.
    for (QLineEdit* box : m_CellReading) box->setReadOnly(true);
    for (QLineEdit* box : m_NtcReading) box->setReadOnly(true);
    m_CurrentReading->setReadOnly(true);
    // The bound fields start at 0 and show as such; the NTC boxes are read only on a press.
    for (int n = 0; n < kMaxCells; ++n)
        m_CellReferenceBox[n]->setText(QString::number(m_CellReference[n]));
    m_ChargeReferenceBox->setText(QString::number(m_nChargeReference));
    m_DischargeReferenceBox->setText(QString::number(m_nDischargeReference));
}

void CCalibrationPage::ShowReadings(const PackStatus& status) {
    const CalibrationReadings r = FormatCalibrationReadings(status);
    for (int n = 0; n < kMaxCells; ++n) SetText(m_CellReading[n], Text(r.cells[n]));
    for (int k = 0; k < kMaxTemps; ++k) SetText(m_NtcReading[k], Text(r.ntcs[k]));
    SetText(m_CurrentReading, Text(r.current));
}

void CCalibrationPage::OnCalibrate() {
    // Idle transfers no boxes; it sends the reference values kept from the last accepted press.
    StartJob(CalibrationJob::VoltagesAndTemps, true);
}
void CCalibrationPage::OnIdle() {
    StartJob(CalibrationJob::ZeroCurrent, false);
}
void CCalibrationPage::OnChargeCurrent() {
    StartJob(CalibrationJob::ChargeCurrent, true);
}
void CCalibrationPage::OnDischargeCurrent() {
    StartJob(CalibrationJob::DischargeCurrent, true);
}

bool CCalibrationPage::TransferReferenceBoxes() {
    // All or nothing: a box that holds no number refuses the press, and the fields keep what
    // the last accepted press transferred.
    auto read = [this](QLineEdit* box, uint32_t& into) {
        const std::optional<uint32_t> value = ParseUnsignedBox(box->text().toStdString());
        if (!value) {
            ShowPrompt(this, NotUnsignedPrompt());
            box->setFocus();
            box->selectAll();
            return false;
        }
        into = *value;
        return true;
    };
    // Values are collected in locals first. For example, with good cell boxes and "abc" in the
    // discharge box, the fields keep their earlier values.
    std::array<uint32_t, kMaxCells> cells{};
    uint32_t charge = 0, discharge = 0;
    for (int n = 0; n < kMaxCells; ++n)
        if (!read(m_CellReferenceBox[n], cells[n])) return false;
    if (!read(m_ChargeReferenceBox, charge) || !read(m_DischargeReferenceBox, discharge))
        return false;
    m_CellReference = cells;
    m_nChargeReference = charge;
    m_nDischargeReference = discharge;
    return true;
}

void CCalibrationPage::StartJob(CalibrationJob job, bool transferBoxes) {
    // A press is ignored while an exchange waits for the port or runs.
    if (!m_Session.Idle()) return;
    if (transferBoxes && !TransferReferenceBoxes()) return;
    CalibrationRequest request;
    request.job = job;
    request.cellReferenceMv = m_CellReference;
    request.chargeReferenceMa = m_nChargeReference;
    request.dischargeReferenceMa = m_nDischargeReference;
    // Only VoltagesAndTemps reads the NTC boxes; a refusal is shown and nothing starts.
    if (job == CalibrationJob::VoltagesAndTemps) {
        std::array<std::string, kMaxTemps> ntcBoxes;
        for (int k = 0; k < kMaxTemps; ++k)
            ntcBoxes[k] = m_NtcReferenceBox[k]->text().toStdString();
        if (auto refused = ReadNtcReferenceBoxes(ntcBoxes, request)) {
            ShowPrompt(this, *refused);
            return;
        }
    }
    // The current reading box goes in as parsed, along with the start tick; the session decides
    // whether the request may start.
    const std::optional<int> reading = ReadCurrentBox(m_CurrentReading->text().toStdString());
    if (auto refused = m_Session.Start(request, reading, TickCount())) {
        ShowPrompt(this, *refused);
        return;
    }
    // The buttons stay disabled until the wait gives up or the exchange's outcome has been
    // handled.
    EnableButtons(false);
    m_WaitTimer.start();
}

void CCalibrationPage::OnWaitTick() {
    // Waiting keeps the timer running. GaveUp stops it, re-enables the buttons and says the port
    // is busy. Started stops only the timer; the buttons wait for OnExchangeDone.
    switch (m_Session.OnWaitTick(TickCount())) {
        case PortWait::Waiting:
            return;
        case PortWait::GaveUp:
            m_WaitTimer.stop();
            EnableButtons(true);
            ShowPrompt(this, CalibrationSession::PortBusyPrompt());
            return;
        case PortWait::Started:
            m_WaitTimer.stop();
            return;
    }
}

void CCalibrationPage::OnExchangeDone() {
    // The buttons come back whether or not the outcome brings a prompt.
    const std::optional<Prompt> outcome = m_Session.OnExchangeDone();
    EnableButtons(true);
    if (outcome) ShowPrompt(this, *outcome);
}

void CCalibrationPage::EnableButtons(bool enable) {
    for (QPushButton* b : m_Buttons) b->setEnabled(enable);
}

}  // namespace kxr::gui
