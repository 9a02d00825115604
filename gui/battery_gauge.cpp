#include "battery_gauge.h"

#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <algorithm>
#include <cmath>

namespace kxr::gui {
namespace {

constexpr float kShoulderFraction = 0.33333334f;
constexpr float kBodyShare = 0.93333334f;  // 0.9 of the height over 27/28 of the range
constexpr float kSteps = 28.0f;
constexpr float kBodySteps = 27.0f;
constexpr float kTerminalBase = 18.0f;  // (v - 18) / 10 meets the body's 0.9 at v = 27

// Windows-style edges (right and bottom exclusive) as a region.
QRegion Box(int l, int t, int r, int b) {
    return QRegion(l, t, r - l, b - t);
}

}  // namespace

CBatteryGauge::CBatteryGauge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

QRegion CBatteryGauge::BatteryRegion(int w, int h) {
    // The one-pixel frame and the two shoulders beside the terminal are cut away; exclusive-or
    // leaves the frame's four corner pixels in.
    QRegion r = Box(0, 0, w, h);
    r = r.xored(Box(0, 0, w, 1));
    r = r.xored(Box(0, h - 1, w, h));
    r = r.xored(Box(0, 0, 1, h));
    r = r.xored(Box(w - 1, 0, w, h));
    r = r.xored(Box(1, 1, static_cast<int>(static_cast<float>(w) * kShoulderFraction), h / 10));
    r = r.xored(Box((w / 3) * 2, 1, w - 1, h / 10));
    return r;
}

int CBatteryGauge::FillHeight(int pos, int lower, int upper, int innerHeight) {
    // An empty range would divide by zero; it shows no charge.
    if (upper == lower) return 0;
    const float r = static_cast<float>(pos) / static_cast<float>(upper - lower);
    const float v = r * kSteps;
    const float level = v > kBodySteps ? (v - kTerminalBase) * 0.1f : r * kBodyShare;
    const float g = std::trunc(level * static_cast<float>(innerHeight));
    return static_cast<int>(std::clamp(g, 0.0f, static_cast<float>(innerHeight)));
}

void CBatteryGauge::ApplyShape() {
    setMask(BatteryRegion(width(), height()));
    update();
}

void CBatteryGauge::SetRange(int a, int b) {
    lower_ = std::min(a, b);
    upper_ = std::max(a, b);
}

void CBatteryGauge::SetPos(int pos) {
    if (pos < lower_ || pos > upper_) return;
    pos_ = pos;
    update();
}

void CBatteryGauge::paintEvent(QPaintEvent*) {
    innerWidth_ = width() - 2;
    innerHeight_ = height() - 2;
    const int w = innerWidth_;
    const int h = innerHeight_;
    // A fresh drawing surface starts black; the strip right of and below the inner area
    // stays so and frames the battery.
    QPixmap pm(size());
    pm.fill(Qt::black);
    {
        QPainter p(&pm);
        p.fillRect(0, 0, w, h, backColor_);
        const int g = FillHeight(pos_, lower_, upper_, h);
        p.fillRect(0, h - g, w, g, fillColor_);
        p.setPen(textColor_);
        p.setFont(QFont());
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter | Qt::TextSingleLine,
                   QStringLiteral("%1%").arg(pos_));
    }
    QPainter(this).drawPixmap(0, 0, pm);
}

}  // namespace kxr::gui
