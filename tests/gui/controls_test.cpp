// The drawn controls: tab strip, battery gauge, percent bar.
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "battery_gauge.h"
#include "page_tab_ctrl.h"
#include "percent_bar.h"

using namespace kxr::gui;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

void MoveMouse(QWidget* w, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// Rows of the gauge's middle column painted in `color`.
int RowsOf(const QImage& img, const QColor& color) {
    int n = 0;
    const int x = 5;  // well left of the centred text
    for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(x, y) == color) ++n;
    return n;
}

}  // namespace

class ControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void tabCtrlWithoutTabsPaintsOnlyPageColour() {
        CPageTabCtrl tabs;
        tabs.resize(200, 120);
        const QImage img = tabs.grab().toImage();
        for (int y = 0; y < img.height(); y += 7)
            for (int x = 0; x < img.width(); x += 7)
                QCOMPARE(img.pixelColor(x, y), QColor(232, 240, 255));
    }

    void tabCtrlShowsThePageOfTheSelectedTab() {
        QWidget window;
        auto* tabs = new CPageTabCtrl(&window);
        tabs->setGeometry(0, 0, 400, 300);
        QWidget* pages[3];
        const char* titles[] = {"Pack Info", "Setting", "Calibration "};
        for (int i = 0; i < 3; ++i) {
            pages[i] = new QLabel(QString::fromLatin1(titles[i]));
            tabs->AddPage(pages[i], QString::fromLatin1(titles[i]));
        }
        // Before any paint only the first page added is visible.
        QVERIFY(!pages[0]->isHidden());
        QVERIFY(pages[1]->isHidden() && pages[2]->isHidden());
        // Pages sit below the heads, inside the frame.
        const QRect head = tabs->GetItemRect(0);
        QCOMPARE(pages[1]->geometry(),
                 QRect(1, head.bottom() + 2, 398, 300 - (head.bottom() + 1) - 3));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->GetItemRect(2).center());
        QTRY_VERIFY(!pages[2]->isHidden());
        QVERIFY(pages[0]->isHidden() && pages[1]->isHidden());
        QCOMPARE(tabs->GetCurSel(), 2);
        // The selected head opens into the page: its bottom line is page-coloured.
        const QImage img = tabs->grab().toImage();
        const QRect sel = tabs->GetItemRect(2);
        QCOMPARE(img.pixelColor(sel.center().x(), sel.bottom()), tabs->pageColor);
        QCOMPARE(img.pixelColor(tabs->GetItemRect(0).center().x(), sel.top()), tabs->borderColor);
    }

    void tabCtrlHoverRepaintsOnlyOnChange() {
        CPageTabCtrl tabs;
        tabs.resize(400, 200);
        tabs.AddPage(new QWidget, QStringLiteral("Pack Info"));
        tabs.AddPage(new QWidget, QStringLiteral("Setting"));
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        PaintCounter paints(&tabs);
        // The hover look follows the hover timer, which a loaded machine may fire late: wait
        // for the state rather than for a fixed time where the state is what is checked.
        auto settle = [&] { QTest::qWait(50); };

        MoveMouse(&tabs, tabs.GetItemRect(1).center());
        QTRY_COMPARE(tabs.HoveredTab(), 1);
        QVERIFY(tabs.HoverActive());
        QTRY_VERIFY(paints.count > 0);
        settle();
        const QImage hovered = tabs.grab().toImage();
        const QRect h1 = tabs.GetItemRect(1);
        QCOMPARE(hovered.pixelColor(h1.left() + 4, h1.top() + 2), tabs.hoverFaceColor);

        // Resting on the same head again: no repaint.
        const int before = paints.count;
        MoveMouse(&tabs, tabs.GetItemRect(1).center() + QPoint(2, 1));
        settle();
        QCOMPARE(paints.count, before);

        // Another head: repaint. Off the heads: hover on, no tab.
        MoveMouse(&tabs, tabs.GetItemRect(0).center());
        QTRY_COMPARE(tabs.HoveredTab(), 0);
        QTRY_VERIFY(paints.count > before);
        MoveMouse(&tabs, QPoint(200, 150));
        QTRY_COMPARE(tabs.HoveredTab(), int(CPageTabCtrl::kNoTab));

        // Leaving the control clears the hover look.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&tabs, &leave);
        QVERIFY(!tabs.HoverActive());
        QCOMPARE(tabs.HoveredTab(), int(CPageTabCtrl::kNoTab));
        const QImage left = tabs.grab().toImage();
        QCOMPARE(left.pixelColor(h1.left() + 4, h1.top() + 2), tabs.tabFaceColor);
    }

    void gaugeFillsBodyThenTerminal_data() {
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("filledRows");
        // Inner height 148: up to 27/28 of the range the fill rises through nine tenths.
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("half") << 50 << 69;    // trunc(0.5 * 0.93333334 * 148)
        QTest::newRow("96") << 96 << 132;     // body only, below 0.9 * 148 = 133
        QTest::newRow("97") << 97 << 135;     // v = 27.16 > 27: (v - 18) / 10 = 0.916
        QTest::newRow("full") << 100 << 148;  // the terminal too
    }
    void gaugeFillsBodyThenTerminal() {
        QFETCH(int, pos);
        QFETCH(int, filledRows);
        CBatteryGauge g;
        g.resize(100, 150);
        g.SetPos(pos);
        QCOMPARE(CBatteryGauge::FillHeight(pos, 0, 100, 148), filledRows);
        const QImage img = g.grab().toImage();
        QCOMPARE(RowsOf(img, g.FillColor()), filledRows);
        QCOMPARE(RowsOf(img, g.BackColor()), 148 - filledRows);
        QCOMPARE(g.InnerHeight(), 148);
    }

    void gaugeIgnoresPositionsOutsideItsRange() {
        CBatteryGauge g;
        g.resize(100, 150);
        g.SetPos(40);
        for (int bad : {-1, 101, 1000}) {
            g.SetPos(bad);
            QCOMPARE(g.Pos(), 40);
        }
        g.SetRange(100, 0);
        QCOMPARE(g.Lower(), 0);
        QCOMPARE(g.Upper(), 100);
        // An empty range shows no charge instead of dividing by zero.
        QCOMPARE(CBatteryGauge::FillHeight(5, 5, 5, 148), 0);
    }

    void gaugeOutlineIsABattery() {
        const QRegion r = CBatteryGauge::BatteryRegion(100, 150);
        QVERIFY(r.contains(QPoint(0, 0)));  // frame corners stay
        QVERIFY(r.contains(QPoint(99, 149)));
        QVERIFY(!r.contains(QPoint(50, 0)));  // the frame is cut away
        QVERIFY(!r.contains(QPoint(0, 75)));
        QVERIFY(!r.contains(QPoint(10, 10)));  // left shoulder
        QVERIFY(!r.contains(QPoint(90, 10)));  // right shoulder
        QVERIFY(r.contains(QPoint(50, 10)));   // terminal
        QVERIFY(r.contains(QPoint(10, 20)));   // body
    }

    void percentBarWidthAndText_data() {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("barWidth");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0 << 100 << 50 << 100 << "50%";
        QTest::newRow("truncated") << 0 << 3 << 2 << 133 << "66%";
        QTest::newRow("offset range") << 100 << 300 << 150 << 50 << "25%";
        QTest::newRow("full") << 0 << 240 << 240 << 200 << "100%";
    }
    void percentBarWidthAndText() {
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, pos);
        QFETCH(int, barWidth);
        QFETCH(QString, text);
        CPercentBar bar;
        bar.resize(200, 20);
        bar.SetRange(lower, upper);
        QCOMPARE(bar.SetPos(pos), 0);
        QCOMPARE(bar.BarWidth(), barWidth);
        QCOMPARE(bar.ShownText(), text);
        bar.SetWindowText(QStringLiteral("Downloading"));
        QCOMPARE(bar.ShownText(), QStringLiteral("Downloading"));
        QCOMPARE(bar.GetWindowText(4), QStringLiteral("Down"));
    }

    void percentBarRepaintsOnlyWhenTheBarGrows() {
        CPercentBar bar;
        bar.resize(200, 20);
        bar.SetRange(0, 1000);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        PaintCounter paints(&bar);
        bar.SetPos(1);  // first width (0) differs from "not yet computed"
        QCOMPARE(paints.count, 1);
        bar.SetPos(2);  // still 0 pixels
        bar.StepIt();
        QCOMPARE(paints.count, 1);
        QCOMPARE(bar.GetPos(), 3);
        bar.OffsetPos(2);  // 5 / 1000 of 200 = 1 pixel
        QCOMPARE(paints.count, 2);
        bar.resize(300, 20);  // a resize forgets the width: the next SetPos repaints
        QCOMPARE(bar.BarWidth(), -1);
        bar.SetPos(5);
        QCOMPARE(bar.BarWidth(), 1);
        // No range: no bar, no percentage.
        bar.SetRange(7, 7);
        bar.SetPos(7);
        QCOMPARE(bar.BarWidth(), 0);
        QCOMPARE(bar.ShownText(), QString());
    }

    void percentBarTextChangesColourAtTheBarEnd() {
        CPercentBar bar;
        bar.resize(300, 40);
        QFont f = bar.font();
        f.setPixelSize(32);
        f.setBold(true);
        bar.setFont(f);
        bar.SetBarColor(QColor(0, 0, 255));
        bar.SetBgColor(QColor(255, 255, 255));
        bar.SetTextForeColor(QColor(255, 0, 0));  // over the bar
        bar.SetTextBkColor(QColor(0, 160, 0));    // over the background
        bar.SetWindowText(QStringLiteral("MMMMMMMMMMMM"));
        bar.SetPos(50);
        const QImage img = bar.grab().toImage();
        const int end = 150;
        int redLeft = 0, greenLeft = 0, redRight = 0, greenRight = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                const bool red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
                const bool green = c.green() > 120 && c.red() < 60 && c.blue() < 60;
                (x < end ? redLeft : redRight) += red;
                (x < end ? greenLeft : greenRight) += green;
            }
        QVERIFY(redLeft > 50);
        QVERIFY(greenRight > 50);
        QCOMPARE(greenLeft, 0);
        QCOMPARE(redRight, 0);
        QCOMPARE(img.pixelColor(2, 2), QColor(0, 0, 255));
        QCOMPARE(img.pixelColor(297, 2), QColor(255, 255, 255));
    }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
