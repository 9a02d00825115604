// Draws the window's bitmaps and the program icon into PNG files at build time:
//   139.png  the MOSFET symbol on a grey disc (switch off)
//   140.png  the same symbol on a green disc (switch on)
//   141.png  the red protection lamp, 14 x 14 pixels
//   kxrtools.png, kxrtools-48.png  the program icon
// usage: kxr_draw_bitmaps <output directory>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

constexpr int kFetSize = 40;
constexpr int kLampSize = 14;
constexpr int kIconSize = 256;
constexpr int kSmallIconSize = 48;

QImage Blank(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void Disc(QPainter& p, const QRectF& r, const QColor& face) {
    QRadialGradient g(r.center() - QPointF(r.width() / 6, r.height() / 6), r.width() * 0.7);
    g.setColorAt(0, face.lighter(135));
    g.setColorAt(1, face.darker(115));
    p.setPen(QPen(face.darker(160), 1.2));
    p.setBrush(g);
    p.drawEllipse(r);
}

// An n-channel enhancement MOSFET: gate on the left, the broken channel, drain at the top,
// source at the bottom with the body arrow pointing in.
QImage Fet(const QColor& disc) {
    QImage img = Blank(kFetSize);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = kFetSize;
    Disc(p, QRectF(1, 1, s - 2, s - 2), disc);
    QPen line(QColor(20, 20, 20), s / 20.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    const double gx = s * 0.34, cx = s * 0.43, rx = s * 0.70;
    const double top = s * 0.24, bottom = s * 0.76, mid = s * 0.5;
    p.drawLine(QPointF(s * 0.14, bottom - s * 0.06), QPointF(gx, bottom - s * 0.06));  // gate lead
    p.drawLine(QPointF(gx, top + s * 0.06), QPointF(gx, bottom - s * 0.06));           // gate plate
    const double seg = (bottom - top) / 5.0;
    for (int i = 0; i < 3; ++i) {  // the channel, in three pieces
        const double y0 = top + i * 2 * seg;
        p.drawLine(QPointF(cx, y0), QPointF(cx, y0 + seg));
    }
    const double yd = top + seg / 2, ys = bottom - seg / 2;
    p.drawLine(QPointF(cx, yd), QPointF(rx, yd));
    p.drawLine(QPointF(rx, yd), QPointF(rx, s * 0.08));  // drain
    p.drawLine(QPointF(cx, ys), QPointF(rx, ys));
    p.drawLine(QPointF(rx, ys), QPointF(rx, s * 0.92));  // source
    p.drawLine(QPointF(cx + seg * 0.6, mid), QPointF(rx, mid));
    p.drawLine(QPointF(rx, mid), QPointF(rx, ys));
    QPainterPath arrow;  // body arrow towards the channel
    arrow.moveTo(cx + s * 0.01, mid);
    arrow.lineTo(cx + s * 0.12, mid - s * 0.06);
    arrow.lineTo(cx + s * 0.12, mid + s * 0.06);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20));
    p.drawPath(arrow);
    return img;
}

QImage Lamp() {
    QImage img = Blank(kLampSize);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(5, 5), 9);
    g.setColorAt(0, QColor(255, 190, 190));
    g.setColorAt(0.35, QColor(240, 30, 30));
    g.setColorAt(1, QColor(150, 0, 0));
    p.setPen(QPen(QColor(110, 0, 0), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(0.5, 0.5, kLampSize - 1, kLampSize - 1));
    return img;
}

// A battery standing upright, two thirds charged, with a pulse line across it: the pack
// watched live.
QImage Icon() {
    QImage img = Blank(kIconSize);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = kIconSize;
    const QRectF body(s * 0.25, s * 0.16, s * 0.50, s * 0.78);
    const QRectF terminal(s * 0.40, s * 0.06, s * 0.20, s * 0.10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(38, 38, 217));
    p.drawRoundedRect(terminal, s * 0.02, s * 0.02);
    p.drawRoundedRect(body, s * 0.06, s * 0.06);
    const QRectF inner = body.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04);
    p.setBrush(QColor(232, 240, 255));
    p.drawRoundedRect(inner, s * 0.03, s * 0.03);
    QRectF fill = inner;
    fill.setTop(inner.top() + inner.height() / 3);
    p.setBrush(QColor(70, 240, 20));
    p.drawRoundedRect(fill, s * 0.03, s * 0.03);
    QPainterPath pulse;
    const double y = inner.top() + inner.height() * 0.52;
    pulse.moveTo(s * 0.12, y);
    pulse.lineTo(s * 0.38, y);
    pulse.lineTo(s * 0.45, y - s * 0.16);
    pulse.lineTo(s * 0.54, y + s * 0.14);
    pulse.lineTo(s * 0.60, y);
    pulse.lineTo(s * 0.88, y);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255), s * 0.065, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(pulse);
    p.setPen(QPen(QColor(200, 20, 20), s * 0.035, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(pulse);
    return img;
}

bool Save(const QImage& img, const QString& path) {
    if (img.save(path, "PNG")) return true;
    std::fprintf(stderr, "kxr_draw_bitmaps: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxr_draw_bitmaps <output directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) return 1;
    const QImage icon = Icon();
    const bool ok = Save(Fet(QColor(150, 150, 150)), dir.filePath(QStringLiteral("139.png"))) &&
                    Save(Fet(QColor(40, 200, 40)), dir.filePath(QStringLiteral("140.png"))) &&
                    Save(Lamp(), dir.filePath(QStringLiteral("141.png"))) &&
                    Save(icon, dir.filePath(QStringLiteral("kxrtools.png"))) &&
                    Save(icon.scaled(kSmallIconSize, kSmallIconSize, Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation),
                         dir.filePath(QStringLiteral("kxrtools-48.png")));
    return ok ? 0 : 1;
}
