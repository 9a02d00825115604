/*
 * Drives the Setting page. The "setting_130" template supplies the widgets, the parameter table's
 * PageControls list says which control holds which value, and m_Values is the one copy that
 * PushToControls, TakeChecksAndLists and EditTexts exchange with the widgets. Read and Write each
 * run a PortJob that a timer ticks through its port wait before work goes to a worker thread. The
 * worker reports back only by posting messages, which event() dispatches on the page's thread.
 * Fields the worker fills are read only in those handlers. A write takes two worker steps:
 * Prepare, then a confirmation dialog on this thread, then Commit.
 */
#include "setting_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "link/worker_slot.h"
#include "params/param_table.h"
#include "params/setting_flow.h"
#include "platform/cp936.h"
#include "platform/local_clock.h"
#include "platform/tick.h"
#include "posted_message.h"
#include "prompt.h"
#include "template_builder.h"

namespace kxr::gui {
namespace {

// A control the parameter table names but the template lacks is a build fault, like a
// malformed template.
template <class T>
T* Required(const QWidget* page, int id) {
    // Control searches only the page's direct children by object name and casts with qobject_cast,
    // so a missing id and a widget of another class both end here.
    T* c = Control<T>(page, id);
    if (!c) {
        std::fprintf(stderr, "kxrtools: the Setting page's template lacks control %d\n", id);
        std::abort();
    }
    return c;
}

// Texts the board and the file keep (the names) are code page 936; the screen is Unicode.
QString ShownText(const std::string& cp936) {
    return QString::fromStdString(Cp936ToUtf8(cp936));
}
std::string KeptText(const QString& shown) {
    return Utf8ToCp936(shown.toStdString());
}

}  // namespace

// OnInitDialog passes every table control through Required, so the unchecked Control calls
// elsewhere in this file always get a widget.
CSettingPage::CSettingPage(QWidget* parent) : CTemplatePage(QStringLiteral("setting_130"), parent) {
    m_Read = Required<QPushButton>(this, ctl::kRead);
    m_Write = Required<QPushButton>(this, ctl::kWrite);
    m_Save = Required<QPushButton>(this, ctl::kSave);
    m_Open = Required<QPushButton>(this, ctl::kOpen);
    m_Progress = Required<QProgressBar>(this, ctl::kProgress);
    connect(m_Read, &QPushButton::clicked, this, &CSettingPage::OnRead);
    connect(m_Write, &QPushButton::clicked, this, &CSettingPage::OnWrite);
    connect(m_Save, &QPushButton::clicked, this, &CSettingPage::OnSave);
    connect(m_Open, &QPushButton::clicked, this, &CSettingPage::OnOpen);
    // Both timers tick at the same port-wait interval; they start only in OnRead and OnWrite.
    m_ReadTimer.setInterval(static_cast<int>(kPortWaitTickMs));
    connect(&m_ReadTimer, &QTimer::timeout, this, &CSettingPage::OnReadTick);
    m_WriteTimer.setInterval(static_cast<int>(kPortWaitTickMs));
    connect(&m_WriteTimer, &QTimer::timeout, this, &CSettingPage::OnWriteTick);
    OnInitDialog();
}

// Stopping the timers first keeps a pending tick from acting on a page that is being destroyed.
CSettingPage::~CSettingPage() {
    m_ReadTimer.stop();
    m_WriteTimer.stop();
    // A write's worker uses the writer: it ends before the writer goes.
    if (m_Committing || m_WriteJob.Running()) JoinLatestWorker();
}

void CSettingPage::OnInitDialog() {
    m_Progress->setOrientation(Qt::Vertical);
    m_Progress->setTextVisible(false);
    m_Progress->setValue(0);
    for (const PageControl& c : PageControls()) {
        if (c.kind == ControlKind::List) {
            auto* list = Required<QComboBox>(this, c.control);
            // A list shows each item's value as text, but m_Values stores the index; picking the
            // third entry stores 2.
            for (int i = 0; i < c.items.count; ++i)
                list->addItem(QString::number(c.items.Value(i)));
        } else if (c.kind == ControlKind::CheckBox) {
            Required<QCheckBox>(this, c.control);
        } else {
            auto* edit = Required<QLineEdit>(this, c.control);
            // Counters are shown but never edited, and EditTexts leaves them out, so they never go
            // back to the core.
            if (c.kind == ControlKind::Counter) edit->setReadOnly(true);
        }
    }
    // Today's date, the lists' opening selections, only "LoadDetect" on; then every field.
    m_Values = DefaultPageValues(GetLocalTime());
    PushToControls();
}

void CSettingPage::PushToControls() {
    for (const PageControl& c : PageControls()) {
        switch (c.kind) {
            case ControlKind::List: {
                // A stored position outside 0..count-1 gives index -1, meaning no selection. With
                // 4 items, pos 4 becomes -1.
                const int64_t pos = m_Values.Number(c.control);
                Control<QComboBox>(this, c.control)
                    ->setCurrentIndex(pos >= 0 && pos < c.items.count ? static_cast<int>(pos) : -1);
                break;
            }
            case ControlKind::CheckBox:
                Control<QCheckBox>(this, c.control)->setChecked(m_Values.Number(c.control) != 0);
                break;
            // Only text edits are converted from code page 936; number edits and counters are set
            // from EditText as they are.
            case ControlKind::TextEdit:
                Control<QLineEdit>(this, c.control)
                    ->setText(ShownText(EditText(m_Values, c.control)));
                break;
            case ControlKind::NumberEdit:
            case ControlKind::Counter:
                Control<QLineEdit>(this, c.control)
                    ->setText(QString::fromStdString(EditText(m_Values, c.control)));
                break;
        }
    }
}

void CSettingPage::TakeChecksAndLists() {
    for (const PageControl& c : PageControls()) {
        if (c.kind == ControlKind::CheckBox) {
            m_Values.numbers[c.control] = Control<QCheckBox>(this, c.control)->isChecked() ? 1 : 0;
        } else if (c.kind == ControlKind::List) {
            const int pos = Control<QComboBox>(this, c.control)->currentIndex();
            // QComboBox reports -1 when nothing is selected; it is stored as kNoSelection, the
            // core's own marker.
            m_Values.numbers[c.control] = pos >= 0 ? pos : kNoSelection;
        }
    }
}

std::map<int, std::string> CSettingPage::EditTexts() const {
    std::map<int, std::string> edits;
    for (const PageControl& c : PageControls()) {
        // Lists, check boxes and counters are skipped. Text edits are converted to code page 936
        // and number edits are passed unconverted, keyed by control number.
        if (c.kind != ControlKind::NumberEdit && c.kind != ControlKind::TextEdit) continue;
        const QString text = Control<QLineEdit>(this, c.control)->text();
        edits[c.control] = c.kind == ControlKind::TextEdit ? KeptText(text) : text.toStdString();
    }
    return edits;
}

void CSettingPage::EnableButtons(bool enable) {
    m_Read->setEnabled(enable);
    m_Write->setEnabled(enable);
    m_Save->setEnabled(enable);
    m_Open->setEnabled(enable);
}

void CSettingPage::OnRead() {
    // Only one port job runs at a time. A click during either is ignored, and the buttons stay
    // disabled until the completion handler runs or the port wait gives up.
    if (Reading() || Writing()) return;
    EnableButtons(false);
    PrepareReadJob();
    m_ReadJob.Begin(TickCount(), [this] { ReadParamsThread(m_Job); });
    m_ReadTimer.start();
}

void CSettingPage::OnReadTick() {
    TickPortWait(m_ReadJob, m_ReadTimer);
}

void CSettingPage::TickPortWait(PortJob& job, QTimer& timer) {
    // Once the job has left its port wait, further ticks do nothing; Started and GaveUp also stop
    // the timer.
    if (job.GetPhase() != PortJob::Phase::WaitingForPort) return;
    switch (job.Tick(TickCount())) {
        case PortWait::Waiting:
            return;
        // No worker ran, so no completion message will come; the buttons are re-enabled here
        // rather than in a done handler.
        case PortWait::GaveUp:
            timer.stop();
            ShowPrompt(this, PortBusyPrompt());
            EnableButtons(true);
            return;
        // The buttons stay disabled until the worker's completion message is handled.
        case PortWait::Started:
            timer.stop();
            return;
    }
}

void CSettingPage::PrepareReadJob() {
    // The bar belongs to this thread: the worker's range and positions are queued to it.
    QProgressBar* bar = m_Progress;
    // These callbacks run on the worker. Queued invocation makes setRange and setValue run later
    // on the bar's thread, in the order posted.
    m_Job.setRange = [bar](int low, int high) {
        QMetaObject::invokeMethod(
            bar, [bar, low, high] { bar->setRange(low, high); }, Qt::QueuedConnection);
    };
    m_Job.setPos = [bar](int pos) {
        QMetaObject::invokeMethod(
            bar, [bar, pos] { bar->setValue(pos); }, Qt::QueuedConnection);
    };
    m_Job.result = &m_nResult;
    m_Job.post = [this](int message) { PostMessageTo(this, message); };
    m_Job.record = &m_Record;
    // Written before the completion message is posted and read only in its handler, like
    // the record.
    m_WorkerMessage.reset();
    m_Job.showMessage = [this](const Prompt& p) { m_WorkerMessage = p; };
}

bool CSettingPage::event(QEvent* e) {
    if (e->type() == PostedMessage::Type()) {
        // Each code is compared on its own. Any PostedMessage is consumed here, even one whose
        // code matches none of the three.
        const int message = static_cast<PostedMessage*>(e)->Message();
        if (message == WM_READ_PARAMS_DONE) OnReadDone();
        if (message == WM_WRITE_PREPARED) OnWritePrepared();
        if (message == WM_WRITE_DONE) OnWriteDone();
        return true;
    }
    return CTemplatePage::event(e);
}

void CSettingPage::OnReadDone() {
    // The job is finished and the buttons enabled before any prompt, because each ShowPrompt
    // blocks in a modal dialog.
    m_ReadJob.Finished();
    EnableButtons(true);
    if (m_WorkerMessage) {
        // Copied and cleared before it is shown, so nothing stale stays behind if a new read
        // starts while the box is open.
        const Prompt shown = *m_WorkerMessage;
        m_WorkerMessage.reset();
        ShowPrompt(this, shown);
    }
    // A failure prompt leaves the controls as they were; only a successful read is pushed to them.
    if (const std::optional<Prompt> failed = FinishRead(m_nResult, m_Record, m_Values)) {
        ShowPrompt(this, *failed);
        return;
    }
    PushToControls();
}

void CSettingPage::OnSave() {
    const std::optional<QString> path = ShowFileDialog(this, SaveDialogSpec(GetLocalTime()));
    if (!path) return;
    // Check boxes and lists go into m_Values first. The edit texts go to SaveFromEdits separately,
    // and every prompt it returns is shown in order.
    TakeChecksAndLists();
    const std::vector<Prompt> prompts =
        SaveFromEdits(EditTexts(), m_Values, m_Record, QFile::encodeName(*path).toStdString());
    for (const Prompt& p : prompts) ShowPrompt(this, p);
}

void CSettingPage::OnOpen() {
    const std::optional<QString> path = ShowFileDialog(this, OpenDialogSpec());
    if (!path) return;
    if (const std::optional<Prompt> failed =
            OpenParams(QFile::encodeName(*path).toStdString(), m_Record, m_Values)) {
        ShowPrompt(this, *failed);
        return;
    }
    PushToControls();
}

void CSettingPage::QueueProgress(int position, int range) {
    // Range and position are set in one queued call, so the bar never pairs a position from one
    // stage with another stage's range. For example, done 3 of total 10 gives range 0..10 and
    // value 3.
    QProgressBar* bar = m_Progress;
    QMetaObject::invokeMethod(
        bar,
        [bar, position, range] {
            bar->setRange(0, range);
            bar->setValue(position);
        },
        Qt::QueuedConnection);
}

void CSettingPage::OnWrite() {
    if (Reading() || Writing()) return;
    TakeChecksAndLists();
    // m_WriteTarget is a copy, so a refused page leaves m_Record untouched.
    m_WriteTarget = m_Record;  // the counters of the last read stay with the values
    const std::vector<Prompt> refused = TakePageForWrite(EditTexts(), m_Values, m_WriteTarget);
    if (!refused.empty()) {
        for (const Prompt& p : refused) ShowPrompt(this, p);
        return;
    }
    EnableButtons(false);
    // The read before the write fills the bar once; the writes, and then the read-back, again.
    m_Writer.SetProgress([this](WriteStage, int done, int total) { QueueProgress(done, total); });
    m_WriteJob.Begin(TickCount(), [this] {
        // Runs on the worker. The outcome is passed on through m_WriteOutcome, which is read only
        // in OnWritePrepared.
        m_WriteOutcome = m_Writer.Prepare(m_WriteTarget);
        PostMessageTo(this, WM_WRITE_PREPARED);
    });
    m_WriteTimer.start();
}

void CSettingPage::OnWriteTick() {
    TickPortWait(m_WriteJob, m_WriteTimer);
}

void CSettingPage::OnWritePrepared() {
    // The port job ends here even on success. From now on only m_Committing keeps Writing() true,
    // and the buttons stay disabled through the confirmation.
    m_WriteJob.Finished();
    if (m_WriteOutcome.result != WriteResult::Ready) {
        EnableButtons(true);
        ShowPrompt(this, WriteOutcomePrompt(m_WriteOutcome));
        return;
    }
    if (!Prompts().ConfirmWrite(this, m_Writer.Diff(),
                                QString::fromStdString(m_WriteOutcome.backupPath))) {
        // Declining after a successful Prepare calls Cancel instead of Commit, and empties the
        // bar.
        m_Writer.Cancel();
        m_Progress->setValue(0);
        EnableButtons(true);
        return;
    }
    // The writer holds the port and the busy flag since the read: the write runs at once.
    m_Committing = true;
    // Set before the worker starts, so the destructor joins the worker even if the page goes away
    // before WM_WRITE_DONE.
    StartLatestWorker([this] {
        m_WriteOutcome = m_Writer.Commit();
        PostMessageTo(this, WM_WRITE_DONE);
    });
}

void CSettingPage::OnWriteDone() {
    // Posting is the worker's last step, so the join waits at most for the lambda to return.
    JoinLatestWorker();
    m_Committing = false;
    EnableButtons(true);
    if (m_WriteOutcome.readBackDone) {
        // What the board holds now, whatever the outcome.
        m_Record = m_Writer.After();
        ShowRecord(m_Record, m_Values);
        PushToControls();
    }
    // Shown last, after the controls already show the read-back record.
    ShowPrompt(this, WriteOutcomePrompt(m_WriteOutcome));
}

}  // namespace kxr::gui
