#include "bms_tool_dlg.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "calibration_page.h"
#include "core_text.h"
#include "key_filter.h"
#include "link/comm_settings.h"
#include "link/worker_slot.h"
#include "other_function_page.h"
#include "pack_info_page.h"
#include "page_tab_ctrl.h"
#include "platform/error.h"
#include "platform/local_clock.h"
#include "posted_message.h"
#include "prompt.h"
#include "service/calibration_texts.h"
#include "service/control_texts.h"
#include "setting_page.h"
#include "skin.h"
#include "template_builder.h"
#include "trend_page.h"
#include "update_dlg.h"

namespace kxr::gui {
namespace {

using namespace mainwnd;

}  // namespace

CBmsToolDlg::CBmsToolDlg(QWidget* parent) : QDialog(parent) {
    SkinWindow(this);
    SwallowEnterEscape(this);
    // Caption, system menu and close box; no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    BuildFromTemplate(this, LoadDialogTemplate(QStringLiteral("main_window_102")));
    m_TabCtrl = Control<CPageTabCtrl>(this, kTabCtrl);
    m_Clock = Control<QLabel>(this, kClock);
    m_ScanStatus = Control<QLabel>(this, kScanStatusLine);
    m_PortStatus = Control<QLabel>(this, kPortStatusLine);
    m_Com = Control<QPushButton>(this, kComButton);
    m_Start = Control<QPushButton>(this, kStartButton);
    m_StopButton = Control<QPushButton>(this, kStopButton);
    m_SaveData = Control<QCheckBox>(this, kSaveDataCheck);
    connect(m_Com, &QPushButton::clicked, this, &CBmsToolDlg::OnComm);
    connect(m_Start, &QPushButton::clicked, this, &CBmsToolDlg::OnStart);
    connect(m_StopButton, &QPushButton::clicked, this, &CBmsToolDlg::OnStop);
    connect(m_SaveData, &QCheckBox::clicked, this, &CBmsToolDlg::OnSaveData);
    connect(Control<QPushButton>(this, kUpdateButton), &QPushButton::clicked, this,
            &CBmsToolDlg::OnUpdate);
    connect(&m_ClockTimer, &QTimer::timeout, this, [this] { OnTimer(kClockTimer); });
    connect(&m_ScanTimer, &QTimer::timeout, this, [this] { OnTimer(kScanTimer); });
    OnInitDialog();
}

CBmsToolDlg::~CBmsToolDlg() {
    m_ScanTimer.stop();
    // A pass still under way uses this window's port and posts to it: let it end first.
    JoinLatestWorker();
}

void CBmsToolDlg::OnInitDialog() {
    const QIcon icon(QStringLiteral(":/icons/kxrtools.png"));
    setWindowIcon(icon);

    m_pPackInfoPage = new CPackInfoPage(m_TabCtrl);
    m_pSettingPage = new CSettingPage(m_TabCtrl);
    m_pCalibrationPage = new CCalibrationPage(m_TabCtrl);
    m_pOtherFunctionPage = new COtherFunctionPage(m_TabCtrl);
    m_TabCtrl->AddPage(m_pPackInfoPage, QStringLiteral("Pack Info"));
    m_TabCtrl->AddPage(m_pSettingPage, QStringLiteral("Setting"));
    m_TabCtrl->AddPage(m_pCalibrationPage, Text(kCalibrationTabTitle));
    m_TabCtrl->AddPage(m_pOtherFunctionPage, Text(kOtherFunctionTabTitle));
    m_pTrendPage = new CTrendPage(m_TabCtrl);
    m_TabCtrl->AddPage(m_pTrendPage, QStringLiteral("Trend"));

    LoadCommSettings(CommSettings, ComfigPath());
    ShowPortStatus();

    m_ClockTimer.start(kClockPeriodMs);
    m_StopButton->hide();
    m_ScanStatus->setText(Text(kNotConnectedText));
}

void CBmsToolDlg::ShowPortStatus() {
    m_PortStatus->setText(Text(PortStatusAtStart(CommSettings)));
}

void CBmsToolDlg::OnComm() {
    CCommSetDlg dlg(this, m_PortStatus, m_Scan);
    if (dlg.exec() != QDialog::Accepted) return;
    if (m_bPersistSettings) SaveCommSettings(CommSettings, ComfigPath());
    ClearPortBusy();
}

void CBmsToolDlg::OnUpdate() {
    CUpdateDlg dlg(this);
    dlg.exec();
}

void CBmsToolDlg::OnStart() {
    if (CommSettings.CommPortNum == -1) {
        ShowPrompt(this, Prompt{kNoPortStartText, std::string(kCaptionError), PromptIcon::Error});
        return;
    }
    m_Com->setEnabled(false);
    m_Start->hide();
    m_StopButton->show();
    // The first pass comes with the first tick, a period after START.
    m_ScanTimer.start(kScanPeriodMs);
    m_bScanStopped = false;
}

void CBmsToolDlg::OnStop() {
    m_Com->setEnabled(true);
    m_Start->show();
    m_StopButton->hide();
    m_ScanTimer.stop();
    m_ScanStatus->setText(Text(kScanStopText));
    m_bScanStopped = true;
}

void CBmsToolDlg::OnTimer(int id) {
    if (id == kClockTimer) {
        m_Clock->setText(Text(FormatClock(GetLocalTime())));
        return;
    }
    if (id != kScanTimer) return;
    // Never two exchanges on the line: skip the tick while any worker runs or the port is
    // taken; the pass clears the flag as its last step.
    if (LatestWorkerRunning() || !IsPortFree()) return;
    SetPortBusy();
    m_MonitorParam.post = [this](int message) { PostMessageTo(this, message); };
    m_MonitorParam.status = &g_PackStatus;
    m_MonitorParam.readStatus = &m_nReadStatus;
    m_MonitorParam.port = &m_Port;
    m_MonitorParam.result = &m_PassResult;
    StartLatestWorker([this] { MonitorThread(m_MonitorParam); });
}

bool CBmsToolDlg::event(QEvent* e) {
    if (e->type() == PostedMessage::Type()) {
        switch (static_cast<PostedMessage*>(e)->Message()) {
            case WM_PACK_DATA:
                OnPackData();
                break;
            case WM_READ_STATUS:
                OnReadStatus();
                break;
            default:
                break;
        }
        return true;
    }
    return QDialog::event(e);
}

void CBmsToolDlg::OnReadStatus() {
    m_ScanStatus->setText(Text(ScanStatusText(m_nReadStatus.load(), m_bScanStopped)));
}

void CBmsToolDlg::OnPackData() {
    ShowPass(m_PassResult, QDateTime::currentMSecsSinceEpoch());
}

void CBmsToolDlg::ShowPass(const MonitorPassResult& pass, int64_t timeMs) {
    // The view shows the blocks read in this pass and keeps the others as they were; a pass
    // that read neither 0x03 nor 0x04 changes no view.
    if (PassShowsData(pass)) {
        m_pPackInfoPage->UpdateView(g_PackStatus);
        m_pCalibrationPage->ShowReadings(g_PackStatus);
    }
    // The trend keeps fresh pack data only, like the log.
    if (PassHasFreshPack(pass)) m_pTrendPage->AddPass(g_PackStatus, timeMs);
    // Only a pass that read both 0x03 and 0x04 makes a row of the log.
    const LogRowResult row = m_Log.LogPass(pass, g_PackStatus);
    if (row.Lost()) OnLogRowLost(row);
    if (row.outcome == LogRowOutcome::Written) m_ScanStatus->setToolTip(QString());
}

void CBmsToolDlg::OnLogRowLost(const LogRowResult& row) {
    const QString text = Text(LogLostStatusText(row, m_Log.RowsLost()));
    m_ScanStatus->setText(text);
    m_ScanStatus->setToolTip(Text(LogWriteFailureText(row)));
    // Once per cause; monitoring and logging go on meanwhile.
    if (row.newCause) ShowPrompt(this, LogWriteFailurePrompt(row));
}

void CBmsToolDlg::OnSaveData() {
    m_bSaveData = m_SaveData->isChecked() ? 1 : 0;
    if (!m_bSaveData) {
        m_Log.Stop();
        return;
    }
    const std::optional<QString> path = ShowFileDialog(this, LogFileDialogSpec(GetLocalTime()));
    if (!path) {
        m_Log.Stop();
        m_bSaveData = 0;
        m_SaveData->setChecked(false);
        return;
    }
    if (!m_Log.Begin(QFile::encodeName(*path).toStdString())) {
        ShowPrompt(this, LogOpenErrorPrompt());
        m_bSaveData = 0;
        m_SaveData->setChecked(false);
    }
}

}  // namespace kxr::gui
