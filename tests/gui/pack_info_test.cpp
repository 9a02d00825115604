// The "Pack Info" page: what each status record shows.
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "battery_gauge.h"
#include "gui_test_support.h"
#include "pack_info_page.h"
#include "platform/cp936.h"

using namespace kxr;
using namespace kxr::gui;
using namespace kxr::gui::packinfo;

namespace {

QString EditText(const CPackInfoPage& page, int id) {
    return Control<QLineEdit>(&page, id)->text();
}
QString Cell(const CPackInfoPage& page, int row, int col) {
    const QTableWidgetItem* item = page.CellList()->item(row, col);
    // An empty string stands for a cell with no item, so absent rows compare like blank cells.
    return item ? item->text() : QString();
}
// Uses isHidden because the page is never shown. isVisible would be false for every control,
// whatever the page set.
bool Shown(const CPackInfoPage& page, int id) {
    return !FindControl(&page, id)->isHidden();
}

// A record of `cells` cells at 3300, 3301, … mV, with the pack voltage at 4300.
PackStatus Pack(int cells) {
    PackStatus s;
    s.CellCount = static_cast<uint8_t>(cells);
    for (int i = 0; i < cells; ++i) s.CellVoltage[i] = static_cast<uint16_t>(3300 + i);
    s.PackVoltage = 4300;
    return s;
}

}  // namespace

class PackInfoTest : public QObject {
    Q_OBJECT

  private slots:
    void startsEmpty() {
        CPackInfoPage page;
        QCOMPARE(page.CellList()->rowCount(), kInitialRows);
        QCOMPARE(page.CellList()->columnCount(), 4);
        QCOMPARE(page.CellList()->horizontalHeaderItem(3)->text(), QStringLiteral("Temp(`C)"));
        QCOMPARE(page.CellList()->columnWidth(0), 40);
        for (int id : {kPackVoltage, kCurrent, kAverage, kHighestCell, kLowestCell})
            QCOMPARE(EditText(page, id), QStringLiteral("0.0"));
        for (int id : {kCycle, kDifference, kFullCapacity, kRemainCapacity})
            QCOMPARE(EditText(page, id), QStringLiteral("0"));
        QCOMPARE(EditText(page, kDate), QStringLiteral("2016-01-01"));
        QCOMPARE(EditText(page, kSoftVersion), QString());
        QCOMPARE(page.Gauge()->Pos(), 100);
        QCOMPARE(page.Gauge()->BackColor(), QColor(200, 200, 200));
        QVERIFY(Shown(page, kChargeFetOff) && Shown(page, kDischargeFetOff));
        QVERIFY(!Shown(page, kChargeFetOn) && !Shown(page, kDischargeFetOn));
        // The lamp ids run contiguously from kFirstLamp to kLockLamp, and every lamp starts
        // hidden.
        for (int id = kFirstLamp; id <= kLockLamp; ++id) QVERIFY(!Shown(page, id));
        // The list font is one and a half times the page's; the figures use the large font.
        QCOMPARE(QFontInfo(page.CellList()->font()).pixelSize(),
                 QFontInfo(page.font()).pixelSize() * 3 / 2);
        QCOMPARE(Control<QLineEdit>(&page, kHardwareVersion)->font().pointSize(), 14);
    }

    void showsTheFiguresOfARecord() {
        CPackInfoPage page;
        PackStatus s = Pack(4);
        s.CellVoltage[0] = 3250;
        s.CellVoltage[1] = 3310;
        s.CellVoltage[2] = 3190;
        s.CellVoltage[3] = 3300;
        s.PackVoltage = 1305;  // 13.05 V; view average = 13050 / 4 = 3262 mV
        // 0xFF38 read as a signed 16-bit value is -200, shown as -2.00 with two decimals.
        s.Current = 0xFF38;    // -2.00 A
        s.RemainCapacity = 1499;
        // Capacities are shown times ten: 2000 gives "20000" and 1499 gives "14990".
        s.FullCapacity = 2000;
        s.Cycle = 12;
        s.SoftVersion = 0x1A;
        // The date packs the year since 2000 from bit 9, the month in bits 5–8 and the day in bits
        // 0–4. So 24, 5 and 20 are shown as "2024-05-20".
        s.ProductionDate = static_cast<uint16_t>((24 << 9) | (5 << 5) | 20);
        s.RSOC = 75;
        // Bit 2 marks the third cell, row 2, which is the only row whose balance column reads
        // "ON".
        s.BalanceStatus = 1u << 2;
        s.TempCount = 2;
        // Temperatures are in tenths of a kelvin, counted from 2731: 2981 gives (2981 - 2731) / 10
        // = 25.0.
        s.Temperature[0] = 2981;
        s.Temperature[1] = 2931;
        // Bit 1 set and bit 0 clear: discharge shows on and charge shows off.
        s.FetStatus = 2;           // charge off, discharge on
        // The two set bits show exactly two lamps, kFirstLamp and kLockLamp, and leave the rest
        // hidden.
        s.ProtectStatus = 0x1001;  // cell over-voltage and lock
        // The hardware version is stored as CP936 bytes with an explicit length, and the page
        // decodes it back to the same text.
        const std::string hw = Utf8ToCp936("板卡V2");
        s.HardwareVersionLength = static_cast<uint8_t>(hw.size());
        std::copy(hw.begin(), hw.end(), s.HardwareVersion);
        page.UpdateView(s);

        const struct {
            int id;
            const char* text;
        } expected[] = {
            {kPackVoltage, "13.05"}, {kCurrent, "-2.00"},      {kAverage, "3.262"},
            {kHighestCell, "3.310"}, {kLowestCell, "3.190"},   {kDifference, "120"},
            {kCycle, "12"},          {kFullCapacity, "20000"}, {kRemainCapacity, "14990"},
            {kSoftVersion, "1A"},    {kDate, "2024-05-20"},    {kHardwareVersion, "板卡V2"}};
        for (const auto& e : expected) QCOMPARE(EditText(page, e.id), QString::fromUtf8(e.text));
        QCOMPARE(page.Gauge()->Pos(), 75);

        QCOMPARE(page.CellList()->rowCount(), 4);
        QCOMPARE(Cell(page, 0, 0), QStringLiteral("1"));
        QCOMPARE(Cell(page, 2, 1), QStringLiteral("3.190"));
        for (int row = 0; row < 4; ++row)
            QCOMPARE(Cell(page, row, 2), row == 2 ? QStringLiteral("ON") : QString());
        QCOMPARE(Cell(page, 0, 3), QStringLiteral("25.0"));
        QCOMPARE(Cell(page, 1, 3), QStringLiteral("20.0"));
        // With two sensors, the third row's temperature cell stays empty.
        QCOMPARE(Cell(page, 2, 3), QString());

        QVERIFY(Shown(page, kChargeFetOff) && !Shown(page, kChargeFetOn));
        QVERIFY(Shown(page, kDischargeFetOn) && !Shown(page, kDischargeFetOff));
        for (int id = kFirstLamp; id <= kLockLamp; ++id)
            QCOMPARE(Shown(page, id), id == kFirstLamp || id == kLockLamp);
    }

    void rebuildsTheListOnlyWhenTheCellCountChanges() {
        CPackInfoPage page;
        page.UpdateView(Pack(13));
        QCOMPARE(page.CellList()->rowCount(), 13);
        QCOMPARE(Cell(page, 12, 0), QStringLiteral("13"));
        // The item pointer is kept so the next update can show that the row was changed in place,
        // not rebuilt.
        QTableWidgetItem* first = page.CellList()->item(0, 1);
        PackStatus next = Pack(13);
        next.CellVoltage[0] = 3000;
        page.UpdateView(next);
        QCOMPARE(page.CellList()->item(0, 1), first);  // updated in place
        QCOMPARE(Cell(page, 0, 1), QStringLiteral("3.000"));
        // A new cell count rebuilds the list to 14 rows, numbered from 1.
        page.UpdateView(Pack(14));
        QCOMPARE(page.CellList()->rowCount(), 14);
        QCOMPARE(Cell(page, 13, 0), QStringLiteral("14"));
    }

    void aRecordWithoutCells() {
        // Never shown a cell: the 15 empty rows stay; sensors fill them from the top.
        CPackInfoPage fresh;
        PackStatus none = Pack(0);
        // With no cells counted, CellVoltage[0] is still read for the highest cell. So it shows
        // 3.100, and the difference is 0.
        none.CellVoltage[0] = 3100;
        none.TempCount = 1;
        none.Temperature[0] = 2731;
        fresh.UpdateView(none);
        QCOMPARE(fresh.CellList()->rowCount(), kInitialRows);
        // 2731 is exactly the zero point, so the first sensor row shows "0.0".
        QCOMPARE(Cell(fresh, 0, 3), QStringLiteral("0.0"));
        QCOMPARE(EditText(fresh, kHighestCell), QStringLiteral("3.100"));
        QCOMPARE(EditText(fresh, kDifference), QStringLiteral("0"));

        // After cells: the list empties, sensors have no row, the average keeps its text.
        CPackInfoPage page;
        page.UpdateView(Pack(4));
        const QString average = EditText(page, kAverage);
        page.UpdateView(none);
        // After the page has shown cells, a record with none empties the list to 0 rows. The
        // sensor values then have no row to go in.
        QCOMPARE(page.CellList()->rowCount(), 0);
        QCOMPARE(EditText(page, kAverage), average);
    }

    void moreCellsThanTheRecordHoldsAreNotRead() {
        CPackInfoPage page;
        PackStatus s = Pack(kMaxCells);
        // The cell and sensor counts are both set past the record's arrays, and the list is capped
        // at kMaxCells rows.
        s.CellCount = 200;  // as a faulty board may report
        s.TempCount = 200;
        page.UpdateView(s);
        QCOMPARE(page.CellList()->rowCount(), kMaxCells);
        QCOMPARE(Cell(page, kMaxCells - 1, 0), QString::number(kMaxCells));
    }
};

QTEST_MAIN(PackInfoTest)
#include "pack_info_test.moc"
