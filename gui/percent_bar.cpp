/*
 * Draws a progress bar whose centred text changes colour where the bar ends. SetPos works out the
 * bar width in whole pixels and repaints at once only when that width changes. SetShowText and
 * SetWindowText schedule an update when their value changes, while SetRange and SetStep never
 * repaint. resizeEvent resets the stored width to -1, so the next SetPos repaints even at an
 * unchanged position. paintEvent fills the bar and the rest into a pixmap and draws the text
 * twice, each time clipped to one part.
 */
#include "percent_bar.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace kxr::gui {

CPercentBar::CPercentBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Default colours come from the palette: Highlight on Base, with the text in the opposite
    // colour of each part.
    barColor_ = palette().color(QPalette::Highlight);
    bgColor_ = palette().color(QPalette::Base);
    textOnBgColor_ = palette().color(QPalette::Highlight);
    textOnBarColor_ = palette().color(QPalette::Base);
}

int CPercentBar::SetPos(int pos) {
    const int previous = pos_;
    pos_ = pos;
    // An empty range has no bar (the paint draws nothing for it either).
    int w = 0;
    // Range 0..100 on a 200-pixel bar at position 37 gives 74 pixels; truncation goes toward zero.
    if (upper_ != lower_)
        w = static_cast<int>(std::trunc(static_cast<double>(pos - lower_) /
                                        static_cast<double>(upper_ - lower_) * width()));
    if (w != barWidth_) {
        barWidth_ = w;
        repaint();
    }
    return previous;
}

int CPercentBar::SetStep(int step) {
    const int previous = step_;
    step_ = step;
    return previous;
}

void CPercentBar::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

void CPercentBar::SetShowText(bool show) {
    const int v = show ? 1 : 0;
    if (v == showText_) return;
    showText_ = v;
    update();
}

void CPercentBar::SetWindowText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

// A buffer size of zero or less yields an empty text.
QString CPercentBar::GetWindowText(int bufferSize) const {
    return bufferSize <= 0 ? QString() : text_.left(bufferSize);
}

QString CPercentBar::ShownText() const {
    if (!text_.isEmpty()) return text_;
    if (lower_ >= upper_) return QString();
    const double f = static_cast<double>(pos_ - lower_) / static_cast<double>(upper_ - lower_);
    // Position 37 in 0..200 is 18.5 percent, shown as "18%".
    return QStringLiteral("%1%").arg(static_cast<int>(std::trunc(f * 100.0)));
}

void CPercentBar::resizeEvent(QResizeEvent* event) {
    barWidth_ = -1;
    QWidget::resizeEvent(event);
}

void CPercentBar::paintEvent(QPaintEvent*) {
    // A reversed or empty range draws nothing.
    if (lower_ >= upper_) return;
    const QRect client = rect();
    const double f = static_cast<double>(pos_ - lower_) / static_cast<double>(upper_ - lower_);
    // A position outside the range draws an empty or a full bar, never past the edges.
    const int end = std::clamp(client.left() + static_cast<int>(std::trunc(client.width() * f)),
                               client.left(), client.right() + 1);
    const QRect bar(client.left(), client.top(), end - client.left(), client.height());
    const QRect rest(end, client.top(), client.right() + 1 - end, client.height());
    QPixmap pm(size());
    {
        QPainter p(&pm);
        p.fillRect(bar, barColor_);
        p.fillRect(rest, bgColor_);
        if (showText_) {
            const QString text = ShownText();
            p.setFont(font());
            // The same text is drawn twice, clipped first to the bar and then to the rest, so a
            // character across the bar's end splits its colour at that pixel.
            p.setClipRect(bar);
            p.setPen(textOnBarColor_);
            p.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
            p.setClipRect(rest);
            p.setPen(textOnBgColor_);
            p.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
        }
    }
    QPainter(this).drawPixmap(0, 0, pm);
}

}  // namespace kxr::gui
