/*
 * Drives the page's two independent port jobs. The six command buttons each start a control job
 * through m_Control, and Send builds a MODBUS request through m_Modbus. Each job reads and checks
 * its boxes, starts its session, disables its buttons and then polls the session with a timer
 * until the port is taken or the wait gives up. The callbacks given to the two sessions queue
 * OnCommandDone or OnModbusDone onto the page's thread, which enables the buttons again and shows
 * the outcome.
 */
#include "other_function_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "platform/tick.h"
#include "prompt.h"
#include "service/control_texts.h"
#include "service/service_port.h"

namespace kxr::gui {
namespace {

using namespace otherfunc;

// Positions in m_ModbusBoxes, in the order the constructor fills it; OnSend walks them from
// kAddressBox to kLengthBox, so they must stay consecutive.
constexpr int kAddressBox = 0;
constexpr int kCommandBox = 1;
constexpr int kRegisterBox = 2;
constexpr int kLengthBox = 3;

// The reply box is a multi-line box with a vertical scroll bar, made here in place of the
// template's one-line box.
ControlFactories ReplyBoxFactory() {
    // Keyed by the reply box's control number, so CTemplatePage creates this widget for it, and
    // the constructor later fetches it as a QPlainTextEdit.
    return {{kModbusReply, [](QWidget* parent) {
                 auto* box = new QPlainTextEdit(parent);
                 box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                 return box;
             }}};
}

}  // namespace

COtherFunctionPage::COtherFunctionPage(QWidget* parent)
    : CTemplatePage(QStringLiteral("other_function_133"), parent, ReplyBoxFactory()),
      m_Control([this] {
          // From the worker: the outcome is read on the page's own thread.
          QMetaObject::invokeMethod(this, &COtherFunctionPage::OnCommandDone, Qt::QueuedConnection);
      }),
      m_Modbus([this] {
          // The same queued hand-off for the MODBUS session.
          QMetaObject::invokeMethod(this, &COtherFunctionPage::OnModbusDone, Qt::QueuedConnection);
      }) {
    m_CapacityBox = Control<QLineEdit>(this, kRemainingCapacity);
    m_ChargeOff = Control<QCheckBox>(this, kChargeOff);
    m_DischargeOff = Control<QCheckBox>(this, kDischargeOff);
    m_ModbusBoxes = {
        Control<QLineEdit>(this, kModbusAddress), Control<QLineEdit>(this, kModbusCommand),
        Control<QLineEdit>(this, kModbusRegister), Control<QLineEdit>(this, kModbusLength)};
    m_RequestBox = Control<QLineEdit>(this, kModbusRequest);
    m_ReplyBox = Control<QPlainTextEdit>(this, kModbusReply);
    m_Send = Control<QPushButton>(this, kModbusSend);

    struct Command {
        int id;
        void (COtherFunctionPage::*handler)();
    };
    // This order fixes the order of m_CommandButtons; the loop connects each button to its
    // handler.
    const Command commands[] = {
        {kEditCapacity, &COtherFunctionPage::OnEditCapacity},
        {kControlMos, &COtherFunctionPage::OnControlMos},
        {kOpenOddBalance, &COtherFunctionPage::OnOpenOddBalance},
        {kOpenEvenBalance, &COtherFunctionPage::OnOpenEvenBalance},
        {kCloseAllBalance, &COtherFunctionPage::OnCloseAllBalance},
        {kExitMode, &COtherFunctionPage::OnExitMode},
    };
    for (size_t i = 0; i < std::size(commands); ++i) {
        m_CommandButtons[i] = Control<QPushButton>(this, commands[i].id);
        connect(m_CommandButtons[i], &QPushButton::clicked, this, commands[i].handler);
    }
    connect(m_Send, &QPushButton::clicked, this, &COtherFunctionPage::OnSend);

    // Both timers poll at the port wait tick and are started only after a session accepts its
    // request.
    m_CommandTimer.setInterval(static_cast<int>(kPortWaitTickMs));
    m_ModbusTimer.setInterval(static_cast<int>(kPortWaitTickMs));
    connect(&m_CommandTimer, &QTimer::timeout, this, &COtherFunctionPage::OnCommandTick);
    connect(&m_ModbusTimer, &QTimer::timeout, this, &COtherFunctionPage::OnModbusTick);
    OnInitDialog();
}

// Both polls end here, before the sessions and the timers themselves are destroyed.
COtherFunctionPage::~COtherFunctionPage() {
    m_CommandTimer.stop();
    m_ModbusTimer.stop();
}

void COtherFunctionPage::OnInitDialog() {
    // The capacity and MODBUS boxes take decimal digits only, typed or pasted.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    m_CapacityBox->setValidator(digits);
    for (QLineEdit* box : m_ModbusBoxes) box->setValidator(digits);
    // The request box only shows the text of the last request that was accepted.
    m_RequestBox->setReadOnly(true);
    m_CapacityBox->setText(QString::number(m_nRemainCapacity));
    ShowModbusFields();
}

// On a bad value the user is told, and the box is focused with its text selected; callers stop at
// the first nullopt.
std::optional<uint32_t> COtherFunctionPage::ReadBox(QLineEdit* box) {
    const std::optional<uint32_t> value = ParseUnsignedBox(box->text().toStdString());
    if (!value) {
        ShowPrompt(this, NotUnsignedPrompt());
        box->setFocus();
        box->selectAll();
    }
    return value;
}

void COtherFunctionPage::OnEditCapacity() {
    StartCommand(ControlJob::EditCapacity);
}
void COtherFunctionPage::OnControlMos() {
    StartCommand(ControlJob::ControlMos);
}
void COtherFunctionPage::OnOpenOddBalance() {
    StartCommand(ControlJob::OpenOddBalance);
}
void COtherFunctionPage::OnOpenEvenBalance() {
    StartCommand(ControlJob::OpenEvenBalance);
}
void COtherFunctionPage::OnCloseAllBalance() {
    StartCommand(ControlJob::CloseAllBalance);
}
void COtherFunctionPage::OnExitMode() {
    StartCommand(ControlJob::ExitMode);
}

void COtherFunctionPage::StartCommand(ControlJob job) {
    // A click while a control job runs is ignored without any prompt.
    if (!m_Control.Idle()) return;
    // Only EditCapacity reads the box; the other jobs send the last capacity accepted, which at
    // first is the value shown by OnInitDialog.
    if (job == ControlJob::EditCapacity) {
        const std::optional<uint32_t> capacity = ReadBox(m_CapacityBox);
        if (!capacity) return;
        m_nRemainCapacity = *capacity;
    }
    ControlRequest request;
    request.job = job;
    request.capacityMah = m_nRemainCapacity;
    request.chargeOff = m_ChargeOff->isChecked();
    request.dischargeOff = m_DischargeOff->isChecked();
    // A returned prompt means the session refused the request; the buttons stay enabled and no
    // polling starts.
    if (auto refused = m_Control.Start(request, TickCount())) {
        ShowPrompt(this, *refused);
        return;
    }
    EnableCommandButtons(false);
    m_CommandTimer.start();
}

void COtherFunctionPage::OnCommandTick() {
    // Waiting keeps polling. Started stops the poll but leaves the buttons disabled until
    // OnCommandDone. GaveUp enables them again and reports the busy port.
    switch (m_Control.OnWaitTick(TickCount())) {
        case PortWait::Waiting:
            return;
        case PortWait::GaveUp:
            m_CommandTimer.stop();
            EnableCommandButtons(true);
            ShowPrompt(this, ControlSession::PortBusyPrompt());
            return;
        case PortWait::Started:
            m_CommandTimer.stop();
            return;
    }
}

// Reached through the queued call from the session's callback, so it runs on the page's thread.
void COtherFunctionPage::OnCommandDone() {
    const Prompt outcome = m_Control.OnExchangeDone();
    EnableCommandButtons(true);
    ShowPrompt(this, outcome);
}

void COtherFunctionPage::EnableCommandButtons(bool enable) {
    for (QPushButton* b : m_CommandButtons) b->setEnabled(enable);
}

void COtherFunctionPage::OnSend() {
    // A click while an exchange runs is ignored. Below, all four boxes are read first, and the
    // first bad one stops the send with m_ModbusFields unchanged.
    if (!m_Modbus.Idle()) return;
    ModbusFields fields;
    uint32_t* into[] = {&fields.address, &fields.command, &fields.reg, &fields.length};
    for (int i = kAddressBox; i <= kLengthBox; ++i) {
        const std::optional<uint32_t> value = ReadBox(m_ModbusBoxes[i]);
        if (!value) return;
        *into[i] = *value;
    }
    // Stored before Send, so a refused send still keeps the values that were typed.
    m_ModbusFields = fields;
    if (auto refused = m_Modbus.Send(m_ModbusFields, TickCount())) {
        ShowPrompt(this, *refused);
        return;
    }
    m_RequestBox->setText(QString::fromStdString(m_Modbus.RequestText()));
    // Writes the boxes again in plain decimal from the stored values.
    ShowModbusFields();
    m_Send->setEnabled(false);
    m_ModbusTimer.start();
}

void COtherFunctionPage::OnModbusTick() {
    // The same three outcomes as OnCommandTick, applied to the Send button.
    switch (m_Modbus.OnWaitTick(TickCount())) {
        case PortWait::Waiting:
            return;
        case PortWait::GaveUp:
            m_ModbusTimer.stop();
            m_Send->setEnabled(true);
            ShowPrompt(this, ModbusSession::PortBusyPrompt());
            return;
        case PortWait::Started:
            m_ModbusTimer.stop();
            return;
    }
}

void COtherFunctionPage::OnModbusDone() {
    const ModbusOutcome outcome = m_Modbus.OnExchangeDone();
    // A failed send or a missing length leaves the previous reply in the box.
    if (outcome.replyText) m_ReplyBox->setPlainText(QString::fromStdString(*outcome.replyText));
    m_Send->setEnabled(true);
    // The prompt is shown only when the outcome carries one.
    if (outcome.prompt) ShowPrompt(this, *outcome.prompt);
}

// The reverse of the reading in OnSend: each stored field goes back to its box by the same
// position.
void COtherFunctionPage::ShowModbusFields() {
    m_ModbusBoxes[kAddressBox]->setText(QString::number(m_ModbusFields.address));
    m_ModbusBoxes[kCommandBox]->setText(QString::number(m_ModbusFields.command));
    m_ModbusBoxes[kRegisterBox]->setText(QString::number(m_ModbusFields.reg));
    m_ModbusBoxes[kLengthBox]->setText(QString::number(m_ModbusFields.length));
}

}  // namespace kxr::gui
