#pragma once
#include <QDialog>
#include <QTimer>
#include <atomic>

#include "comm_set_dlg.h"
#include "link/serial_port.h"
#include "monitor/data_log.h"
#include "monitor/monitor_pass.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace kxr::gui {

class CPageTabCtrl;
class CPackInfoPage;
class CSettingPage;
class CCalibrationPage;
class COtherFunctionPage;
class CTrendPage;

// Control numbers of the main window.
namespace mainwnd {
constexpr int kTabCtrl = 1000;
constexpr int kComButton = 1001;
constexpr int kStartButton = 1002;
constexpr int kStopButton = 1003;
constexpr int kUpdateButton = 1004;
constexpr int kSaveDataCheck = 1005;
constexpr int kPortStatusLine = 1014;
constexpr int kClock = 1015;
constexpr int kScanStatusLine = 1016;

constexpr int kClockTimer = 1;
constexpr int kScanTimer = 2;
constexpr int kClockPeriodMs = 1000;
}  // namespace mainwnd

// The main window: the command buttons, the four pages and the Trend tab, the clock and the two
// status lines. START runs a monitoring pass on a worker at every free tick of the scan timer; the
// worker reports through two posted messages, and only their handlers read what it wrote.
class CBmsToolDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CBmsToolDlg(QWidget* parent = nullptr);
    ~CBmsToolDlg() override;

    // A run whose port is not the user's (the demo's virtual board) leaves Comfig.ini alone.
    void SetPersistSettings(bool persist) { m_bPersistSettings = persist; }
    void SetPortScanner(PortScanner scan) { m_Scan = std::move(scan); }
    // Shows CommSettings in the port status line as at start.
    void ShowPortStatus();

    // Handlers, named after their events.
    void OnComm();
    void OnStart();
    void OnStop();
    void OnSaveData();
    // UPDATE: the firmware update dialog, modal; the monitoring cycle goes on meanwhile.
    void OnUpdate();
    void OnTimer(int id);
    void OnPackData();
    // What a pass at `timeMs` (ms since the epoch) brings to the window: the views, the trend
    // and the log row. OnPackData shows the window's own pass now; measurements and tests hand
    // in passes of their own.
    void ShowPass(const MonitorPassResult& pass, int64_t timeMs);
    void OnReadStatus();

    int ReadStatus() const { return m_nReadStatus.load(); }
    bool ScanStopped() const { return m_bScanStopped; }
    bool Logging() const { return m_Log.IsLogging(); }
    const DataLog& Log() const { return m_Log; }
    CPageTabCtrl* TabCtrl() const { return m_TabCtrl; }
    CPackInfoPage* PackInfoPage() const { return m_pPackInfoPage; }
    CTrendPage* TrendPage() const { return m_pTrendPage; }

  protected:
    bool event(QEvent* e) override;

  private:
    void OnInitDialog();
    // A row the log could not write: the scan status line says why and how many rows are
    // lost; a message box tells each new cause once.
    void OnLogRowLost(const LogRowResult& row);

    CPackInfoPage* m_pPackInfoPage = nullptr;
    CSettingPage* m_pSettingPage = nullptr;
    CCalibrationPage* m_pCalibrationPage = nullptr;
    COtherFunctionPage* m_pOtherFunctionPage = nullptr;
    CTrendPage* m_pTrendPage = nullptr;
    MonitorParam m_MonitorParam;
    MonitorPassResult m_PassResult;  // written by the pass before it posts WM_PACK_DATA
    CSerialPort m_Port;              // the window's own port, used by one pass at a time
    std::atomic<int> m_nReadStatus{0};
    DataLog m_Log;
    bool m_bScanStopped = false;
    int m_bSaveData = 0;
    bool m_bPersistSettings = true;
    PortScanner m_Scan = CCommSetDlg::DefaultScanner();

    CPageTabCtrl* m_TabCtrl = nullptr;
    QLabel* m_Clock = nullptr;
    QLabel* m_ScanStatus = nullptr;
    QLabel* m_PortStatus = nullptr;
    QPushButton* m_Com = nullptr;
    QPushButton* m_Start = nullptr;
    QPushButton* m_StopButton = nullptr;
    QCheckBox* m_SaveData = nullptr;
    QTimer m_ClockTimer;
    QTimer m_ScanTimer;
};

}  // namespace kxr::gui
