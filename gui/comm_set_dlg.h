#pragma once
#include <QDialog>
#include <functional>
#include <vector>

#include "link/port_scan.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kxr::gui {

// Control numbers of the port settings dialog.
namespace commset {
constexpr int kPortList = 1050;
constexpr int kBaudList = 1051;
constexpr int kParityList = 1052;
constexpr int kDataBitList = 1053;
constexpr int kStopBitList = 1054;
constexpr int kRefresh = 1055;
constexpr int kOk = 1;
constexpr int kCancel = 2;
}  // namespace commset

// The ports present on the machine; tests hand in their own list.
using PortScanner = std::function<std::vector<FoundPort>()>;

// "COM Settings": the user chooses the port and the baud rate of every exchange. OK writes
// the choice into CommSettings and the main window's port status line; saving the file is
// the main window's step after OK.
class CCommSetDlg : public QDialog {
    Q_OBJECT
  public:
    CCommSetDlg(QWidget* parent, QLabel* portStatusLine, PortScanner scan = DefaultScanner());

    static PortScanner DefaultScanner();

    void OnRefresh();
    void OnOK();
    void OnCancel();

  private:
    void OnInitDialog();
    void ShowLists(const ComDialogLists& l);

    QLabel* portStatusLine_;
    PortScanner scan_;
    QComboBox* port_;
    QComboBox* baud_;
    QComboBox* parity_;
    QComboBox* data_;
    QComboBox* stop_;
    QPushButton* refresh_;
};

}  // namespace kxr::gui
