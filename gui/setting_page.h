#pragma once
#include <QTimer>
#include <map>
#include <optional>
#include <string>

#include "link/port_job.h"
#include "params/page_values.h"
#include "params/param_record.h"
#include "params/param_write.h"
#include "params/read_worker.h"
#include "params/setting_flow.h"
#include "platform/prompt.h"
#include "template_page.h"

class QProgressBar;
class QPushButton;

namespace kxr::gui {

// "Setting": every parameter of the board in user units. "Read" waits for the port and reads
// the board on a worker; "Save" checks the page and writes a parameter file; "Open" loads
// one. The page keeps its values as plain page values and exchanges them with its controls;
// every conversion, check and text comes from the parameter core.
class CSettingPage : public CTemplatePage {
    Q_OBJECT
  public:
    explicit CSettingPage(QWidget* parent = nullptr);
    ~CSettingPage() override;

    // Handlers, named after their events.
    void OnRead();
    void OnReadTick();
    void OnReadDone();
    void OnSave();
    void OnOpen();
    // "Write": the page's checks, then the board is read, backed up and compared on the worker;
    // the diff is shown for confirmation; then the write and read-back run on the worker.
    void OnWrite();
    void OnWriteTick();
    void OnWritePrepared();
    void OnWriteDone();

    const PageValues& Values() const { return m_Values; }
    const ParamRecord& Record() const { return m_Record; }
    // True from "Read" until its completion message (or the port wait giving up).
    bool Reading() const { return !m_ReadJob.Idle(); }
    // True from "Write" until its last message.
    bool Writing() const { return !m_WriteJob.Idle() || m_Committing; }
    QProgressBar* ProgressBar() const { return m_Progress; }

  protected:
    bool event(QEvent* e) override;

  private:
    void OnInitDialog();
    void EnableButtons(bool enable);
    // Data exchange: every value field to its control; and back, the check boxes and lists
    // directly, the edit fields as texts that the core takes in the page's exchange order
    // (the first refused entry ends the exchange there).
    void PushToControls();
    void TakeChecksAndLists();
    std::map<int, std::string> EditTexts() const;
    void PrepareReadJob();
    // One tick of a port wait ("Read" and "Write" wait alike, and give up alike).
    void TickPortWait(PortJob& job, QTimer& timer);
    // The worker's progress, queued to the bar.
    void QueueProgress(int position, int range);

    PageValues m_Values;
    ParamRecord m_Record{};
    int m_nResult = 0;
    ParamJob m_Job;
    // A message the worker asked for (the port did not open); shown with its completion.
    std::optional<Prompt> m_WorkerMessage;

    // The write: the worker writes the outcome before it posts, the page reads it in the
    // handler; between Prepare and Commit the writer holds the port.
    ParamWriter m_Writer;
    WriteOutcome m_WriteOutcome;
    ParamRecord m_WriteTarget{};
    bool m_Committing = false;

    QTimer m_ReadTimer;
    QTimer m_WriteTimer;
    QPushButton* m_Read = nullptr;
    QPushButton* m_Write = nullptr;
    QPushButton* m_Save = nullptr;
    QPushButton* m_Open = nullptr;
    QProgressBar* m_Progress = nullptr;
    // Last: a read still under way is waited for before the fields it writes go.
    PortJob m_ReadJob{kReadPortWaitMs};
    PortJob m_WriteJob{kWritePortWaitMs};
};

}  // namespace kxr::gui
