#pragma once
#include <QTimer>
#include <array>
#include <cstdint>

#include "link/pack_status.h"
#include "service/service_session.h"
#include "template_page.h"

class QLineEdit;
class QPushButton;

namespace kxr::gui {

// Control numbers of the "Calibration " page.
namespace calib {
constexpr int kCellOneReference = 1127;
constexpr int kCurrentReading = 1019;
constexpr int kChargeReference = 1123;
constexpr int kDischargeReference = 1125;
constexpr int kCalibrate = 1126;
constexpr int kIdle = 1120;
constexpr int kChargeCurrent = 1121;
constexpr int kDischargeCurrent = 1124;
// Cell n = 1 ... 32 and NTC k = 1 ... 8.
constexpr int CellReadingId(int n) {
    return 1128 + n;
}
constexpr int CellReferenceId(int n) {
    return n == 1 ? kCellOneReference : 1159 + n;
}
constexpr int NtcReadingId(int k) {
    return 1190 + 2 * k;
}
constexpr int NtcReferenceId(int k) {
    return 1191 + 2 * k;
}
}  // namespace calib

// "Calibration ": the latest cell voltages, NTC temperatures and current, and the reference
// boxes the board calibrates its measurement against. A button checks its boxes and waits for
// the port on timer 1; the exchange itself runs on a worker, and the buttons stay disabled
// until its outcome has been shown.
class CCalibrationPage : public CTemplatePage {
    Q_OBJECT
  public:
    explicit CCalibrationPage(QWidget* parent = nullptr);
    ~CCalibrationPage() override;

    // Fills the reading boxes from the status record, after every monitoring pass with data.
    void ShowReadings(const PackStatus& status);

    // Buttons, named after their events.
    void OnCalibrate();
    void OnIdle();
    void OnChargeCurrent();
    void OnDischargeCurrent();

    // True while an exchange waits for the port or runs.
    bool Busy() const { return !m_Session.Idle(); }

  private:
    void OnInitDialog();
    // Transfers the cell and current reference boxes into the fields; false (after telling
    // the user) when one holds no unsigned number, so nothing is sent.
    bool TransferReferenceBoxes();
    void StartJob(CalibrationJob job, bool transferBoxes);
    void OnWaitTick();
    void OnExchangeDone();
    void EnableButtons(bool enable);

    std::array<uint32_t, kMaxCells> m_CellReference{};
    uint32_t m_nChargeReference = 0;
    uint32_t m_nDischargeReference = 0;

    std::array<QLineEdit*, kMaxCells> m_CellReading{};
    std::array<QLineEdit*, kMaxCells> m_CellReferenceBox{};
    std::array<QLineEdit*, kMaxTemps> m_NtcReading{};
    std::array<QLineEdit*, kMaxTemps> m_NtcReferenceBox{};
    QLineEdit* m_CurrentReading = nullptr;
    QLineEdit* m_ChargeReferenceBox = nullptr;
    QLineEdit* m_DischargeReferenceBox = nullptr;
    std::array<QPushButton*, 4> m_Buttons{};

    QTimer m_WaitTimer;  // timer 1: the wait for the port
    // Last, so it is destroyed first: its destructor waits for a running exchange, whose
    // completion is queued to this page.
    CalibrationSession m_Session;
};

}  // namespace kxr::gui
