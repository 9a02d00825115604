// Window templates: the parser, the shipped templates, and units to pixels.
#include <QDir>
#include <QPixmap>
#include <QTest>

#include "dialog_template.h"
#include "dialog_units.h"
#include "template_builder.h"

using namespace kxr::gui;

// Each private slot is one test case that QTEST_MAIN runs in declaration order; the data slots
// with the _data suffix supply rows for the slot of the same name.
class TemplatesTest : public QObject {
    Q_OBJECT

  private slots:
    void parsesAWindow() {
        // The comment line and the DIALOG, CAPTION, FONT and STYLE lines make no control, so only
        // the three control lines count. A # inside quotes stays part of the text, while a # after
        // the last field starts a comment. Escaped quotes become plain quotes in the text.
        const auto t = ParseDialogTemplate(QStringLiteral(
            "# comment\nDIALOG 7 100 50\nCAPTION \"COM Settings(通讯设置)\"\nFONT 10 \"宋体\"\n"
            "STYLE popup caption\nPUSHBUTTON 1 \"say \\\"hi\\\"\" 1 2 3 4 HIDDEN DISABLED\n"
            "LTEXT -1 \"\" 0 0 5 5\nLTEXT -1 \"a # b\" 0 0 5 5 # trailing\n"));
        QVERIFY(t);
        QCOMPARE(t->id, 7);
        QCOMPARE(t->caption, QStringLiteral("COM Settings(通讯设置)"));
        QCOMPARE(t->fontPoints, 10);
        QCOMPARE(t->controls.size(), size_t(3));
        const TemplateControl& b = t->controls[0];
        QCOMPARE(b.text, QStringLiteral("say \"hi\""));
        QCOMPARE(QRect(b.x, b.y, b.w, b.h), QRect(1, 2, 3, 4));
        // Has looks up the flag words that follow a control's rectangle; a word not written on the
        // line, such as CENTER here, is absent.
        QVERIFY(b.Has("HIDDEN") && b.Has("DISABLED") && !b.Has("CENTER"));
        QCOMPARE(t->controls[2].text, QStringLiteral("a # b"));
    }

    void refusesMalformedTemplates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("no DIALOG") << "LTEXT -1 \"x\" 0 0 1 1"
                                   << "no DIALOG line";
        QTest::newRow("open text") << "DIALOG 1 2 3\nLTEXT -1 \"x 0 0 1 1"
                                   << "line 2: unterminated text";
        QTest::newRow("short control") << "DIALOG 1 2 3\nEDIT 5 \"\" 0 0 1"
                                       << "line 2: <KIND>";
        QTest::newRow("text not quoted") << "DIALOG 1 2 3\nEDIT 5 x 0 0 1 1"
                                         << "line 2: <KIND>";
        QTest::newRow("number twice") << "DIALOG 1 2 3\nEDIT 5 \"\" 0 0 1 1\nEDIT 5 \"\" 0 0 1 1"
                                      << "line 3: control number used twice";
        QTest::newRow("unknown kind") << "DIALOG 1 2 3\nSLIDER 5 \"\" 0 0 1 1"
                                      << "line 2: unknown keyword";
        QTest::newRow("bad size") << "DIALOG 1 wide 3"
                                  << "line 1: DIALOG";
    }
    void refusesMalformedTemplates() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QString why;
        QVERIFY(!ParseDialogTemplate(text, &why));
        // Only the prefix is compared, so the message may go on to say more; on failure the whole
        // message is printed.
        QVERIFY2(why.startsWith(error), qPrintable(why));
    }

    void shippedTemplatesLoadWithTheirBitmaps() {
        // The count is fixed at seven, so adding or removing a template in the resources means
        // changing this number.
        const QStringList names = QDir(QStringLiteral(":/templates")).entryList();
        QCOMPARE(names.size(), 7);
        for (const QString& file : names) {
            // completeBaseName drops the file extension, leaving the bare name that
            // LoadDialogTemplate looks up.
            const DialogTemplate& t = LoadDialogTemplate(QFileInfo(file).completeBaseName());
            QVERIFY(t.width > 0 && t.height > 0);
            for (const TemplateControl& c : t.controls) {
                // A PICTURE control keeps its bitmap number in its text, and that bitmap must load
                // as a non-empty pixmap.
                if (c.kind == QLatin1String("PICTURE"))
                    QVERIFY2(!QPixmap(BitmapPath(c.text.toInt())).isNull(), qPrintable(c.text));
                // Every control lies inside its window (a drop-down list may drop below it).
                const int h = c.kind == QLatin1String("COMBOBOX") ? 0 : c.h;
                QVERIFY2(c.x >= 0 && c.y >= 0 && c.x + c.w <= t.width && c.y + h <= t.height,
                         qPrintable(QStringLiteral("%1 %2").arg(file).arg(c.id)));
            }
        }
        // Bitmap 141 must come out at exactly 14 by 14 pixels.
        const QPixmap lamp(BitmapPath(141));
        QCOMPARE(lamp.size(), QSize(14, 14));
    }

    void dialogUnitsRoundLikeMulDiv() {
        const DluMetrics m{7, 15};             // e.g. a 9 pt CJK face
        QCOMPARE(DluToPixelsX(653, m), 1143);  // 653 * 7 / 4 = 1142.75
        QCOMPARE(DluToPixelsY(375, m), 703);   // 375 * 15 / 8 = 703.125
        QCOMPARE(DluToPixelsX(2, m), 4);       // 3.5 rounds up
        // Each field is converted and rounded on its own: x 87*7/4 = 152.25 gives 152, y 10*15/8 =
        // 18.75 gives 19, w 50*7/4 = 87.5 gives 88, h 24*15/8 = 45.
        QCOMPARE(DluToPixels(87, 10, 50, 24, m), QRect(152, 19, 88, 45));
        // A real font's pixel size depends on the fonts the platform has, so only lower bounds are
        // checked here.
        const DluMetrics dialogFont = MetricsForFont(TemplateFont(QStringLiteral("宋体"), 9));
        QVERIFY(dialogFont.cx >= 4 && dialogFont.cy >= 10);
    }
};

QTEST_MAIN(TemplatesTest)
#include "templates_test.moc"
