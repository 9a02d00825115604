/*
 * The dialog shows an UpdateSession that runs the download on a worker thread. The worker's bar
 * positions are queued to the dialog's thread, and its completion is posted as a message that
 * event() catches. OnDownload starts the session. While the session waits for the port, a timer
 * polls OnWaitTick until it reports Started, which starts the seconds counter, or GaveUp.
 * OnDownloadDone stops the counter, re-enables the buttons and shows the outcome, and done()
 * refuses to close while the session says it cannot.
 */
#include "update_dlg.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "key_filter.h"
#include "percent_bar.h"
#include "platform/tick.h"
#include "posted_message.h"
#include "prompt.h"
#include "skin.h"
#include "template_builder.h"

namespace kxr::gui {
namespace {

using namespace updatedlg;

// The progress bar's colour.
constexpr int kBarRed = 26;
constexpr int kBarGreen = 255;
constexpr int kBarBlue = 26;

}  // namespace

CUpdateDlg::CUpdateDlg(QWidget* parent)
    : QDialog(parent),
      // The worker's calls come from its own thread: the bar's positions are queued to this
      // window's thread, and the completion message is posted to it.
      m_Session(
          [this](int pos) {
              // The queued call runs on the dialog's thread, so the bar is never touched from the
              // worker.
              QMetaObject::invokeMethod(
                  this, [this, pos] { m_Bar->SetPos(pos); }, Qt::QueuedConnection);
          },
          [this](int message) { PostMessageTo(this, message); }) {
    SkinWindow(this);
    SwallowEnterEscape(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The progress control is built as a CPercentBar, so the Control<CPercentBar> lookup below
    // finds it.
    BuildFromTemplate(this, LoadDialogTemplate(QStringLiteral("update_143")),
                      {{kProgress, [](QWidget* p) { return new CPercentBar(p); }}});
    m_Path = Control<QLineEdit>(this, kPath);
    m_Browse = Control<QPushButton>(this, kBrowse);
    m_Download = Control<QPushButton>(this, kDownload);
    m_Time = Control<QLabel>(this, kTime);
    m_CloseNote = Control<QLabel>(this, kCloseNote);
    m_Bar = Control<CPercentBar>(this, kProgress);
    connect(m_Browse, &QPushButton::clicked, this, &CUpdateDlg::OnBrowse);
    connect(m_Download, &QPushButton::clicked, this, &CUpdateDlg::OnDownload);
    connect(&m_PortWaitTimer, &QTimer::timeout, this, [this] { OnTimer(kPortWaitTimer); });
    connect(&m_SecondsTimer, &QTimer::timeout, this, [this] { OnTimer(kSecondsTimer); });
    OnInitDialog();
}

CUpdateDlg::~CUpdateDlg() {
    m_PortWaitTimer.stop();
    m_SecondsTimer.stop();
    // The session waits for a worker that has not reported yet.
}

void CUpdateDlg::OnInitDialog() {
    m_Path->setReadOnly(true);
    m_Bar->SetBarColor(QColor(kBarRed, kBarGreen, kBarBlue));
    m_CloseNote->setText(QString::fromUtf8(kCloseRefusedNote));
    m_CloseNote->setWordWrap(true);
}

void CUpdateDlg::EnableButtons(bool enable) {
    m_Browse->setEnabled(enable);
    m_Download->setEnabled(enable);
}

void CUpdateDlg::OnBrowse() {
    if (const std::optional<QString> path = ShowFileDialog(this, HexFileDialogSpec()))
        m_Path->setText(*path);
}

void CUpdateDlg::OnDownload() {
    const std::string path = QFile::encodeName(m_Path->text()).toStdString();
    // A returned prompt means the session refused to start, and nothing else changes.
    if (const std::optional<Prompt> refused = m_Session.Download(path, TickCount())) {
        ShowPrompt(this, *refused);
        return;
    }
    // Only the port-wait phase needs the timer and the locked buttons.
    if (m_Session.GetPhase() != UpdateSession::Phase::WaitingForPort) return;
    m_CloseNote->hide();
    m_PortWaitTimer.start(static_cast<int>(kPortWaitTickMs));
    EnableButtons(false);
}

void CUpdateDlg::OnTimer(int id) {
    if (id == kSecondsTimer) {
        // The seconds timer only refreshes the counter text from the session.
        m_Time->setText(QString::fromStdString(m_Session.NextSecondsText()));
        return;
    }
    if (id != kPortWaitTimer) return;
    switch (m_Session.OnWaitTick(TickCount())) {
        case PortWait::Waiting:
            return;
        case PortWait::GaveUp:
            // Both final answers stop polling. Giving up re-enables the buttons; a start keeps
            // them off until the download reports.
            m_PortWaitTimer.stop();
            ShowPrompt(this, kPromptPortBusy);
            EnableButtons(true);
            return;
        case PortWait::Started:
            m_PortWaitTimer.stop();
            m_Time->setText(QString::fromStdString(m_Session.StartSecondsText()));
            m_SecondsTimer.start(static_cast<int>(kSecondsTickMs));
            return;
    }
}

bool CUpdateDlg::event(QEvent* e) {
    if (e->type() == PostedMessage::Type()) {
        // Posted messages of other numbers are taken and dropped.
        if (static_cast<PostedMessage*>(e)->Message() == WM_DOWNLOAD_DONE) OnDownloadDone();
        return true;
    }
    return QDialog::event(e);
}

void CUpdateDlg::OnDownloadDone() {
    m_SecondsTimer.stop();
    EnableButtons(true);
    const Prompt outcome = m_Session.OnDownloadDone();
    // The note line says, after a download that succeeded, whether the board came back.
    const std::string cameBack = ComeBackText(m_Session.Report());
    m_CloseNote->setText(QString::fromStdString(cameBack));
    m_CloseNote->setVisible(!cameBack.empty());
    ShowPrompt(this, outcome);
}

void CUpdateDlg::done(int result) {
    if (!m_Session.CanClose()) {
        // The refusal text is set again because a download may have hidden the note or replaced it
        // with the came-back text.
        m_CloseNote->setText(QString::fromUtf8(kCloseRefusedNote));
        m_CloseNote->show();
        return;
    }
    QDialog::done(result);
}

}  // namespace kxr::gui
