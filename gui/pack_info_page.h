#pragma once
#include <QFont>
#include <QString>

#include "link/pack_status.h"
#include "template_page.h"

class QTableWidget;

namespace kxr::gui {

class CBatteryGauge;

// Control numbers of the "Pack Info" page.
namespace packinfo {
constexpr int kCellList = 1017;
constexpr int kPackVoltage = 1018;
constexpr int kCurrent = 1019;
constexpr int kHighestCell = 1020;
constexpr int kLowestCell = 1021;
constexpr int kDifference = 1022;
constexpr int kFullCapacity = 1023;
constexpr int kRemainCapacity = 1024;
constexpr int kSoftVersion = 1025;
constexpr int kDate = 1026;
constexpr int kAverage = 1029;
constexpr int kCycle = 1030;
constexpr int kGauge = 1031;
constexpr int kHardwareVersion = 1178;
constexpr int kChargeFetOff = 1046;
constexpr int kChargeFetOn = 1047;
constexpr int kDischargeFetOff = 1048;
constexpr int kDischargeFetOn = 1045;
constexpr int kFirstLamp = 1128;       // protection bit 0; bits 0..11 are 1128..1139
constexpr int kLockLamp = 1140;        // protection bit 12
constexpr int kFirstLampLabel = 1033;  // labels of bits 0..11
constexpr int kLockLampLabel = 1049;
constexpr int kInitialRows = 15;
}  // namespace packinfo

// "Pack Info": the live view of the pack. It keeps no data of its own: each update redraws
// everything from the status record.
class CPackInfoPage : public CTemplatePage {
    Q_OBJECT
  public:
    explicit CPackInfoPage(QWidget* parent = nullptr);

    void UpdateView(const PackStatus& s);

    CBatteryGauge* Gauge() const { return m_Gauge; }
    QTableWidget* CellList() const { return m_List; }

  private:
    void OnInitDialog();
    void WriteMembers();

    CBatteryGauge* m_Gauge = nullptr;
    QTableWidget* m_List = nullptr;
    QString m_strCurrent = QStringLiteral("0.0");
    int m_nCycle = 0;
    int m_nDifference = 0;
    int m_nFullCapacity = 0;
    QString m_strHighest = QStringLiteral("0.0");
    QString m_strLowest = QStringLiteral("0.0");
    QString m_strAverage = QStringLiteral("0.0");
    int m_nRemainCapacity = 0;
    QString m_strPackVoltage = QStringLiteral("0.0");
    QString m_strSoftVersion;
    QString m_strDate = QStringLiteral("2016-01-01");
    QString m_strHardwareVersion;
    QFont m_FigureFont;
    QFont m_ListFont;
    // Rows built for the last cell count. Kept per page, so every page starts from its
    // own 15 empty rows.
    int m_nRowsBuilt = 0;
};

}  // namespace kxr::gui
