/*
 * Builds the confirmation shown before a parameter write from a ParamDiff. It shows a summary with
 * the register count and the backup path, and a read-only four-column table built from diff.shown.
 * Below that is a label listing diff.notWritten, hidden when that list is empty, and Write and
 * Cancel buttons tied to accept and reject. The caller acts on the result.
 */
#include "param_diff_dlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kxr::gui {

CParamDiffDlg::CParamDiffDlg(const ParamDiff& diff, const QString& backupPath, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Write parameters"));
    auto* layout = new QVBoxLayout(this);

    auto* summary = new QLabel(
        QStringLiteral("%1 register(s) of the board will change. The board's present values "
                       "were saved first:\n%2")
            .arg(diff.registers.size())
            .arg(backupPath),
        this);
    // Mouse selection lets the user copy the backup path.
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary->setWordWrap(true);
    layout->addWidget(summary);

    m_Table = new QTableWidget(static_cast<int>(diff.shown.size()), 4, this);
    m_Table->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Board"),
                                        QStringLiteral("New"), QStringLiteral("Unit")});
    m_Table->verticalHeader()->hide();
    m_Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_Table->setSelectionMode(QAbstractItemView::NoSelection);
    m_Table->setFocusPolicy(Qt::NoFocus);
    for (int row = 0; row < static_cast<int>(diff.shown.size()); ++row) {
        const ShownChange& c = diff.shown[static_cast<size_t>(row)];
        const QString cells[] = {QString::fromStdString(c.name), QString::fromStdString(c.board),
                                 QString::fromStdString(c.target), QString::fromStdString(c.unit)};
        for (int col = 0; col < 4; ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            // The Board and New columns are right-aligned so their values line up.
            if (col == 1 || col == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_Table->setItem(row, col, item);
        }
    }
    // The Parameter column takes the spare width.
    m_Table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_Table->resizeColumnsToContents();
    m_Table->setMinimumSize(460, 220);
    layout->addWidget(m_Table);

    QStringList unwritten;
    for (const std::string& n : diff.notWritten) unwritten << QString::fromStdString(n);
    m_NotWritten = new QLabel(
        unwritten.isEmpty()
            ? QString()
            : QStringLiteral("Differ but are not written (texts and protection counters are "
                             "never written): %1")
                  .arg(unwritten.join(QStringLiteral(", "))),
        this);
    m_NotWritten->setWordWrap(true);
    // Hidden when no differing field is left unwritten.
    m_NotWritten->setVisible(!unwritten.isEmpty());
    layout->addWidget(m_NotWritten);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Write"), QDialogButtonBox::AcceptRole);
    // Cancel is the default button, so pressing Enter without choosing cancels instead of writing.
    buttons->addButton(QDialogButtonBox::Cancel)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace kxr::gui
