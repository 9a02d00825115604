/*
 * Builds the port settings dialog from its template and fills the fixed baud, parity, data-bit and
 * stop-bit lists. It then scans the ports and lets the commset helpers choose each list's
 * selection and enabled state. Refresh rescans through the same path. OK gathers the chosen texts
 * and positions into a choice, writes it into CommSettings, tries opening the port and puts the
 * resulting status text on the main window's line when one was given. The scanner is called once
 * on open and once per refresh.
 */
#include "comm_set_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "key_filter.h"
#include "link/comm_settings.h"
#include "skin.h"
#include "template_builder.h"

namespace kxr::gui {
namespace {

using namespace commset;

// Clears first, so refilling after a rescan replaces the entries instead of appending to them.
void Fill(QComboBox* box, const std::vector<std::string>& entries) {
    box->clear();
    for (const auto& e : entries) box->addItem(QString::fromStdString(e));
}

// An index below zero means no entry is chosen, for example in an empty port list; that case is
// returned as nullopt instead of an empty string.
std::optional<std::string> Selected(const QComboBox* box) {
    if (box->currentIndex() < 0) return std::nullopt;
    return box->currentText().toStdString();
}

}  // namespace

// The lambda defers the real scan until the dialog calls the scanner.
PortScanner CCommSetDlg::DefaultScanner() {
    return [] { return ScanPorts(); };
}

CCommSetDlg::CCommSetDlg(QWidget* parent, QLabel* portStatusLine, PortScanner scan)
    : QDialog(parent), portStatusLine_(portStatusLine), scan_(std::move(scan)) {
    SkinWindow(this);
    SwallowEnterEscape(this);
    // Caption with its close box (which cancels), and nothing else in the frame.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The controls must exist before the lookups below; each Control<> call finds one by its
    // number from commset.
    BuildFromTemplate(this, LoadDialogTemplate(QStringLiteral("comm_set")));
    port_ = Control<QComboBox>(this, kPortList);
    baud_ = Control<QComboBox>(this, kBaudList);
    parity_ = Control<QComboBox>(this, kParityList);
    data_ = Control<QComboBox>(this, kDataBitList);
    stop_ = Control<QComboBox>(this, kStopBitList);
    refresh_ = Control<QPushButton>(this, kRefresh);
    connect(refresh_, &QPushButton::clicked, this, &CCommSetDlg::OnRefresh);
    connect(Control<QPushButton>(this, kOk), &QPushButton::clicked, this, &CCommSetDlg::OnOK);
    connect(Control<QPushButton>(this, kCancel), &QPushButton::clicked, this,
            &CCommSetDlg::OnCancel);
    // Runs last, after every combo box pointer is set, because filling and selecting need them.
    OnInitDialog();
}

// Only the port list is refilled, since a scan can change it; the other lists keep the entries
// from OnInitDialog and only move their selection and enabled state.
void CCommSetDlg::ShowLists(const ComDialogLists& l) {
    Fill(port_, l.portEntries);
    port_->setCurrentIndex(l.portSelection);
    port_->setEnabled(l.portEnabled);
    baud_->setCurrentIndex(l.baudSelection);
    baud_->setEnabled(l.baudEnabled);
    data_->setCurrentIndex(l.dataSelection);
    parity_->setCurrentIndex(l.paritySelection);
    stop_->setCurrentIndex(l.stopSelection);
    parity_->setEnabled(l.parityEnabled);
    data_->setEnabled(l.dataEnabled);
    stop_->setEnabled(l.stopEnabled);
}

// The fixed lists must be filled before ShowLists, whose selection indexes refer to their entries.
void CCommSetDlg::OnInitDialog() {
    Fill(baud_, kBaudRateEntries);
    Fill(parity_, kParityEntries);
    Fill(data_, kDataBitEntries);
    Fill(stop_, kStopBitEntries);
    // May choose the first port found as the current port, even if the dialog is cancelled.
    ShowLists(ScanOnOpen(CommSettings, scan_()));
}

// The Refresh button is greyed while the scan runs on this thread and enabled again once the lists
// are shown.
void CCommSetDlg::OnRefresh() {
    refresh_->setEnabled(false);
    ShowLists(ScanOnRefresh(CommSettings, scan_()));
    refresh_->setEnabled(true);
}

// Port, baud and data bits are passed as their texts, while parity and stop bits are passed as
// list positions; a list with nothing chosen gives nullopt or -1.
void CCommSetDlg::OnOK() {
    ComDialogChoice choice;
    choice.portText = Selected(port_);
    choice.baudText = Selected(baud_);
    choice.dataText = Selected(data_);
    choice.parityPosition = parity_->currentIndex();
    choice.stopPosition = stop_->currentIndex();
    ApplyComDialogChoice(CommSettings, choice);
    TrialOpen(CommSettings);  // the outcome is not shown and changes nothing
    // The status line is optional; with a null label only CommSettings changes.
    if (portStatusLine_)
        portStatusLine_->setText(QString::fromStdString(PortStatusAfterOk(CommSettings)));
    accept();
}

// Rejecting leaves CommSettings as OnInitDialog left it, which may already include a port chosen
// at the scan on open.
void CCommSetDlg::OnCancel() {
    reject();
}

}  // namespace kxr::gui
