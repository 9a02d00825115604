#pragma once
#include <QDialog>
#include <QTimer>

#include "firmware/update_session.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kxr::gui {

class CPercentBar;

// Control numbers of the "Update" window.
namespace updatedlg {
constexpr int kDownload = 1154;
constexpr int kProgress = 1155;
constexpr int kTime = 1157;
constexpr int kBrowse = 1158;
constexpr int kPath = 1159;
constexpr int kCloseNote = 1160;  // says why a close was refused
}  // namespace updatedlg

// "Update": the technician picks an Intel HEX file with "...", and "Download" sends it to the
// board's loader on a worker while the bar and the seconds counter move; a message reports
// the outcome. The download itself (port wait, worker, seconds, outcome) is the firmware
// core's session; this window shows it. While a download runs the window refuses to close:
// the worker uses the window's image, result and bar until it has reported.
class CUpdateDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPortWaitTimer = 1;
    static constexpr int kSecondsTimer = 2;

    explicit CUpdateDlg(QWidget* parent = nullptr);
    ~CUpdateDlg() override;

    // Handlers, named after their events.
    void OnBrowse();
    void OnDownload();
    void OnTimer(int id);
    void OnDownloadDone();

    // Closing (the close box, or done() from anywhere) is refused while a download runs; the
    // window then shows a note saying so.
    void done(int result) override;

    CPercentBar* ProgressBar() const { return m_Bar; }
    const UpdateSession& Session() const { return m_Session; }

  protected:
    bool event(QEvent* e) override;

  private:
    void OnInitDialog();
    void EnableButtons(bool enable);

    UpdateSession m_Session;
    QTimer m_PortWaitTimer;
    QTimer m_SecondsTimer;
    QLineEdit* m_Path = nullptr;
    QPushButton* m_Browse = nullptr;
    QPushButton* m_Download = nullptr;
    QLabel* m_Time = nullptr;
    QLabel* m_CloseNote = nullptr;
    CPercentBar* m_Bar = nullptr;
};

}  // namespace kxr::gui
