#include "dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

namespace kxr::gui {
namespace {

int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : -((-p + half) / c));
}

}  // namespace

QFont TemplateFont(const QString& face, int points) {
    QFont f;
    // The template's face first; then the same face under its other name, then installed CJK
    // faces that carry both the Latin and the Chinese texts of the windows.
    f.setFamilies({face, QStringLiteral("SimSun"), QStringLiteral("宋体"),
                   QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
    f.setPointSize(points);
    return f;
}

DluMetrics MetricsForFont(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DluMetrics{(width / 26 + 1) / 2, fm.height()};
}

int DluToPixelsX(int x, const DluMetrics& m) {
    return MulDiv(x, m.cx, 4);
}
int DluToPixelsY(int y, const DluMetrics& m) {
    return MulDiv(y, m.cy, 8);
}

QRect DluToPixels(int x, int y, int w, int h, const DluMetrics& m) {
    // Position and size are converted each on its own, as the dialog manager does.
    return QRect(DluToPixelsX(x, m), DluToPixelsY(y, m), DluToPixelsX(w, m), DluToPixelsY(h, m));
}

}  // namespace kxr::gui
