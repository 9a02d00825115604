#pragma once
#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>

#include "service/service_session.h"
#include "template_page.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kxr::gui {

// Control numbers of the "OtherFunction" page.
namespace otherfunc {
constexpr int kRemainingCapacity = 1024;
constexpr int kChargeOff = 1152;
constexpr int kDischargeOff = 1153;
constexpr int kControlMos = 1145;
constexpr int kOpenOddBalance = 1149;
constexpr int kOpenEvenBalance = 1151;
constexpr int kCloseAllBalance = 1154;
constexpr int kExitMode = 1150;
constexpr int kEditCapacity = 1142;
constexpr int kModbusAddress = 1180;
constexpr int kModbusCommand = 1181;
constexpr int kModbusRegister = 1182;
constexpr int kModbusLength = 1183;
constexpr int kModbusRequest = 1184;
constexpr int kModbusReply = 1185;
constexpr int kModbusSend = 1179;
}  // namespace otherfunc

// "OtherFunction": direct commands to the board (remaining capacity, FETs, balancing, leaving
// the setting mode) on timer 1, and the MODBUS test on timer 2. The two exchanges are
// independent: each waits for the port on its own timer, runs on a worker, and keeps its own
// buttons disabled until its outcome has been shown.
class COtherFunctionPage : public CTemplatePage {
    Q_OBJECT
  public:
    explicit COtherFunctionPage(QWidget* parent = nullptr);
    ~COtherFunctionPage() override;

    // Buttons, named after their events.
    void OnEditCapacity();
    void OnControlMos();
    void OnOpenOddBalance();
    void OnOpenEvenBalance();
    void OnCloseAllBalance();
    void OnExitMode();
    void OnSend();

    // True while a board command, or the MODBUS exchange, waits for the port or runs.
    bool CommandBusy() const { return !m_Control.Idle(); }
    bool ModbusBusy() const { return !m_Modbus.Idle(); }

  private:
    void OnInitDialog();
    // An unsigned number from a digits-only box; nothing (after telling the user) when the
    // box is empty or beyond 32 bits.
    std::optional<uint32_t> ReadBox(QLineEdit* box);
    void StartCommand(ControlJob job);
    void OnCommandTick();
    void OnCommandDone();
    void OnModbusTick();
    void OnModbusDone();
    void EnableCommandButtons(bool enable);
    void ShowModbusFields();

    uint32_t m_nRemainCapacity = 0;
    ModbusFields m_ModbusFields;

    QLineEdit* m_CapacityBox = nullptr;
    QCheckBox* m_ChargeOff = nullptr;
    QCheckBox* m_DischargeOff = nullptr;
    std::array<QLineEdit*, 4> m_ModbusBoxes{};  // address, command, register, length
    QLineEdit* m_RequestBox = nullptr;
    QPlainTextEdit* m_ReplyBox = nullptr;
    std::array<QPushButton*, 6> m_CommandButtons{};
    QPushButton* m_Send = nullptr;

    QTimer m_CommandTimer;  // timer 1
    QTimer m_ModbusTimer;   // timer 2
    // Last, so they are destroyed first: each destructor waits for its running exchange,
    // whose completion is queued to this page.
    ControlSession m_Control;
    ModbusSession m_Modbus;
};

}  // namespace kxr::gui
