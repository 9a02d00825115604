/*
 * Shows the pack's live status on a page built from a template. The constructor installs a battery
 * gauge for the gauge control, and OnInitDialog sets the lamp labels, the cell table's columns and
 * fonts, and the starting state of the lamps and FET pictures. UpdateView turns one status record
 * into text and numbers held in member fields. It rebuilds the table's rows only when the shown
 * cell count changes, then fills the voltage, balance and temperature cells and sets lamp and FET
 * visibility from bit fields. Setup and each update end in WriteMembers, which copies the member
 * fields into their edit boxes.
 */
#include "pack_info_page.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "battery_gauge.h"
#include "core_text.h"
#include "platform/cp936.h"

namespace kxr::gui {
namespace {

using namespace packinfo;

// One column of the cell table: its header title and its fixed width in pixels.
struct ListColumn {
    const char* title;
    int widthPx;
};
constexpr ListColumn kColumns[] = {
    {"NO.", 40}, {"Voltage(V)", 120}, {"Balance", 120}, {"Temp(`C)", 110}};
// Column indexes into kColumns; they must follow that array's order.
constexpr int kColNumber = 0;
constexpr int kColVoltage = 1;
constexpr int kColBalance = 2;
constexpr int kColTemp = 3;

constexpr int kGaugeStartPos = 100;
const QColor kGaugeBackColor(200, 200, 200);
constexpr int kFigureFontPoints = 14;
// Lamps and labels are taken in sequence from kFirstLamp and kFirstLampLabel, one per protection
// bit.
constexpr int kProtectionLamps = 12;  // bits 0..11; bit 12 is the lock lamp
constexpr int kLockBit = 12;
constexpr int kListRowPadding = 4;

// The edits that get the figure font; they are the same twelve edits that WriteMembers fills.
constexpr int kFigureEdits[] = {kPackVoltage,    kCurrent,     kAverage, kHighestCell,
                                kLowestCell,     kDifference,  kCycle,   kFullCapacity,
                                kRemainCapacity, kSoftVersion, kDate,    kHardwareVersion};

// Creates a centred item the first time a cell is written, and sets the text only when it differs,
// so an unchanged value leaves the item alone.
void SetCell(QTableWidget* list, int row, int col, const QString& text) {
    QTableWidgetItem* item = list->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        list->setItem(row, col, item);
    }
    if (item->text() != text) item->setText(text);
}

// Dropping to zero rows first discards every existing item, so all rows come back empty and
// SetCell recreates their items; going from 16 rows to 12 leaves none of the old texts.
void SetRowCount(QTableWidget* list, int rows) {
    list->setRowCount(0);
    list->setRowCount(rows);
}

}  // namespace

// The third argument maps the gauge's control number to a factory, so the template places a
// CBatteryGauge there; Control<> then fetches it.
CPackInfoPage::CPackInfoPage(QWidget* parent)
    : CTemplatePage(QStringLiteral("pack_info_129"), parent,
                    {{kGauge, [](QWidget* p) { return new CBatteryGauge(p); }}}) {
    m_Gauge = Control<CBatteryGauge>(this, kGauge);
    m_List = Control<QTableWidget>(this, kCellList);
    OnInitDialog();
}

// Called once from the constructor, after m_Gauge and m_List are set, which it relies on.
void CPackInfoPage::OnInitDialog() {
    // The lamp labels are the protection table's texts, in bit order.
    for (int i = 0; i < kProtectionLamps; ++i)
        Control<QLabel>(this, kFirstLampLabel + i)
            ->setText(QString::fromUtf8(kProtectionLabels[i]));
    // The lock label takes entry 12 of kProtectionLabels, so that table needs at least 13 entries.
    Control<QLabel>(this, kLockLampLabel)->setText(QString::fromUtf8(kProtectionLabels[kLockBit]));
    // Puts the member fields' starting values, such as "0.0" for the voltages, into the edits
    // before any status arrives.
    WriteMembers();

    m_List->setShowGrid(true);
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_List->setColumnCount(static_cast<int>(std::size(kColumns)));
    SetRowCount(m_List, kInitialRows);
    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
        auto* h = new QTableWidgetItem(QString::fromUtf8(kColumns[c].title));
        h->setTextAlignment(Qt::AlignCenter);
        m_List->setHorizontalHeaderItem(c, h);
        m_List->setColumnWidth(c, kColumns[c].widthPx);
    }

    // The gauge stands at kGaugeStartPos until the first UpdateView moves it to the status RSOC.
    m_Gauge->ApplyShape();
    m_Gauge->SetBackColor(kGaugeBackColor);
    m_Gauge->SetPos(kGaugeStartPos);

    // Every protection lamp starts hidden, and both FETs start in their off picture.
    for (int i = 0; i < kProtectionLamps; ++i) FindControl(this, kFirstLamp + i)->hide();
    FindControl(this, kLockLamp)->hide();

    FindControl(this, kChargeFetOff)->show();
    FindControl(this, kDischargeFetOff)->show();
    FindControl(this, kChargeFetOn)->hide();
    FindControl(this, kDischargeFetOn)->hide();

    // The list's font at one and a half times its height (the half truncated).
    const int h = QFontInfo(m_List->font()).pixelSize();
    m_ListFont = m_List->font();
    // With a pixel size of 13 this gives 13 + 6 = 19; row height is then that font's height plus 4
    // pixels.
    m_ListFont.setPixelSize(h + h / 2);
    m_List->setFont(m_ListFont);
    m_List->verticalHeader()->setDefaultSectionSize(QFontMetrics(m_ListFont).height() +
                                                    kListRowPadding);

    m_FigureFont = TemplateFont(QStringLiteral("宋体"), kFigureFontPoints);
    for (int id : kFigureEdits) Control<QLineEdit>(this, id)->setFont(m_FigureFont);
}

// Values are collected in the member fields first and reach the edits only in the final
// WriteMembers call.
void CPackInfoPage::UpdateView(const PackStatus& s) {
    m_strPackVoltage = Text(FormatPackVolts(s));
    m_strCurrent = Text(FormatCurrentAmps(s));
    // Capacities are shown at ten times the status value, truncated: 12.34 becomes 123.
    m_nRemainCapacity = static_cast<int>(s.RemainCapacity * 10);
    m_nFullCapacity = static_cast<int>(s.FullCapacity * 10);
    m_nCycle = static_cast<int>(s.Cycle);
    m_strSoftVersion = Text(FormatSoftVersion(s));
    m_strDate = Text(FormatProductionDate(s.ProductionDate));
    m_Gauge->SetPos(s.RSOC);
    // Text from the board is code page 936; a NUL byte adds nothing to the text.
    std::string hw = HardwareVersionBytes(s);
    // Removes every NUL byte, not only trailing ones: the bytes "V1\0\0" become "V1".
    std::erase(hw, '\0');
    m_strHardwareVersion = Text(Cp936ToUtf8(hw));

    // Rows are rebuilt only when the count changes; otherwise SetCell updates the existing items
    // in place.
    const int cells = ShownCellCount(s);
    if (cells != m_nRowsBuilt) {
        m_nRowsBuilt = cells;
        SetRowCount(m_List, cells);
    }
    for (int i = 0; i < cells; ++i) {
        SetCell(m_List, i, kColNumber, QString::number(i + 1));
        SetCell(m_List, i, kColVoltage, Text(FormatMilliVoltsAsVolts(s.CellVoltage[i])));
        // Bit i of BalanceStatus marks cell i; an empty text clears the column for cells that are
        // not balancing.
        const bool balancing = (s.BalanceStatus >> i) & 1u;
        SetCell(m_List, i, kColBalance, balancing ? QString::fromUtf8(kBalanceOnText) : QString());
    }
    const CellStats st = ComputeCellStats(s);
    m_strHighest = Text(FormatMilliVoltsAsVolts(st.highestMv));
    m_strLowest = Text(FormatMilliVoltsAsVolts(st.lowestMv));
    m_nDifference = st.differenceMv;
    // Without cells there is no average; the field keeps its previous text.
    if (s.CellCount > 0) m_strAverage = Text(FormatMilliVoltsAsVolts(st.viewAverageMv));

    // Temperatures fill the first rows in sensor order, beside the cell of the same index.
    for (int i = 0; i < ShownTempCount(s); ++i) {
        // A sensor without a row (more sensors than cells) is not shown.
        if (i < m_List->rowCount())
            SetCell(m_List, i, kColTemp, Text(FormatTemperatureC(s.Temperature[i])));
    }

    // Each FET has an on and an off picture, and exactly one of each pair is visible.
    const bool chg = ChargeFetOn(s);
    const bool dsg = DischargeFetOn(s);
    FindControl(this, kChargeFetOn)->setVisible(chg);
    FindControl(this, kChargeFetOff)->setVisible(!chg);
    FindControl(this, kDischargeFetOn)->setVisible(dsg);
    FindControl(this, kDischargeFetOff)->setVisible(!dsg);

    // Bit i of ProtectStatus shows lamp kFirstLamp + i; bit 12 shows the lock lamp.
    for (int i = 0; i < kProtectionLamps; ++i)
        FindControl(this, kFirstLamp + i)->setVisible((s.ProtectStatus >> i) & 1u);
    FindControl(this, kLockLamp)->setVisible((s.ProtectStatus >> kLockBit) & 1u);

    WriteMembers();
}

// Writes each edit only when its text differs, so edits with an unchanged value are left as they
// are.
void CPackInfoPage::WriteMembers() {
    auto set = [this](int id, const QString& text) {
        auto* e = Control<QLineEdit>(this, id);
        if (e->text() != text) e->setText(text);
    };
    set(kPackVoltage, m_strPackVoltage);
    set(kCurrent, m_strCurrent);
    set(kAverage, m_strAverage);
    set(kHighestCell, m_strHighest);
    set(kLowestCell, m_strLowest);
    set(kDifference, QString::number(m_nDifference));
    set(kCycle, QString::number(m_nCycle));
    set(kFullCapacity, QString::number(m_nFullCapacity));
    set(kRemainCapacity, QString::number(m_nRemainCapacity));
    set(kSoftVersion, m_strSoftVersion);
    set(kDate, m_strDate);
    set(kHardwareVersion, m_strHardwareVersion);
}

}  // namespace kxr::gui
