#pragma once
#include <QDialog>

#include "params/param_diff.h"

class QTableWidget;
class QLabel;

namespace kxr::gui {

// What a parameter write is about to change, before anything is sent: one row per changed
// value (parameter, board, new, unit), the fields that differ but are never written, and
// "Write" / "Cancel". Accepted means write.
class CParamDiffDlg : public QDialog {
    Q_OBJECT
  public:
    CParamDiffDlg(const ParamDiff& diff, const QString& backupPath, QWidget* parent = nullptr);

    QTableWidget* Table() const { return m_Table; }
    QLabel* NotWritten() const { return m_NotWritten; }

  private:
    QTableWidget* m_Table = nullptr;
    QLabel* m_NotWritten = nullptr;
};

}  // namespace kxr::gui
