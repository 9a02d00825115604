/*
 * Draws a tab strip of equal-width heads and switches the pages it carries. AddPage appends an
 * item and places its page below the heads. A click on a head, the Left and Right keys, or
 * SetCurSel only stores curSel_ and schedules a repaint. paintEvent then draws the heads and frame
 * into a pixmap and shows the selected page while hiding the others. Each mouse move restarts a
 * single-shot timer; when it fires, OnMouseHover hit-tests the last position and repaints if the
 * hovered head changed, and leaving the control clears the hover. GetItemRect is shared by
 * painting and hit testing, so both agree on where the heads are.
 */
#include "page_tab_ctrl.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace kxr::gui {
namespace {

constexpr int kHoverTimeMs = 1;     // the mouse counts as resting after this pause
constexpr int kMaxTitleChars = 63;  // longest title drawn
constexpr int kHeadsLeft = 2;       // the heads start inside the control's edge
constexpr int kHeadsTop = 2;
constexpr int kHeadPaddingX = 6;
constexpr int kHeadPaddingY = 3;
constexpr int kSelectedWeight = 600;
constexpr int kNormalWeight = 400;

// Edges with right and bottom exclusive, as the drawing steps count them.
struct Edges {
    int left, top, right, bottom;
};
// QRect(2, 2, 50, 20) gives edges 2, 2, 52, 22, whereas QRect::right() would report 51.
Edges EdgesOf(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
// The inverse of EdgesOf: RectOf(2, 2, 52, 22) is QRect(2, 2, 50, 20).
QRect RectOf(int l, int t, int r, int b) {
    return QRect(l, t, r - l, b - t);
}

}  // namespace

const QColor CPageTabCtrl::kHoverBorderColor{219, 224, 230};

CPageTabCtrl::CPageTabCtrl(QWidget* parent) : QWidget(parent) {
    // Everything is painted from an off-screen picture; there is no background to erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Move events then arrive without a button held, which the hover timer needs.
    setMouseTracking(true);
    // Tab focus lets the arrow keys reach keyPressEvent.
    setFocusPolicy(Qt::TabFocus);
    hoverTimer_.setSingleShot(true);
    hoverTimer_.setInterval(kHoverTimeMs);
    connect(&hoverTimer_, &QTimer::timeout, this, &CPageTabCtrl::OnMouseHover);
}

int CPageTabCtrl::HeadHeight() const {
    // The font height, the vertical padding above and below, and 2 more pixels.
    return fontMetrics().height() + 2 * kHeadPaddingY + 2;
}

// Measured in the selected weight, so the bold title of the selected head fits. A widest title of
// 80 pixels gives 80 + 12 + 4 = 96.
int CPageTabCtrl::HeadWidth() const {
    QFont bold = font();
    bold.setWeight(static_cast<QFont::Weight>(kSelectedWeight));
    const QFontMetrics fm(bold);
    int widest = 0;
    for (const Item& it : items_) widest = std::max(widest, fm.horizontalAdvance(it.title));
    // Fixed-width heads: the widest title in the selected weight, padded, plus the few pixels
    // that the outline steps take off the right edge.
    return widest + 2 * kHeadPaddingX + 4;
}

// Heads sit side by side from (2, 2): with a width of 96, head 2 starts at 194. An index out of
// range gives a null rect, which contains no point.
QRect CPageTabCtrl::GetItemRect(int index) const {
    if (index < 0 || index >= GetItemCount()) return QRect();
    const int w = HeadWidth();
    return QRect(kHeadsLeft + index * w, kHeadsTop, w, HeadHeight());
}

// Scans the heads in order and returns the first that contains the point; with no items it returns
// -1.
int CPageTabCtrl::HitTest(const QPoint& pos) const {
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItemRect(i).contains(pos)) return i;
    return -1;
}

QWidget* CPageTabCtrl::Page(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[static_cast<size_t>(index)].page : nullptr;
}

QString CPageTabCtrl::Title(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[static_cast<size_t>(index)].title
                                                : QString();
}

// Only the first page added sets the selection to 0. The page's geometry comes from the control's
// size at this call: with a head bottom of 24 and a 400×300 control, the page is placed at (1, 25)
// with size 398×273.
int CPageTabCtrl::AddPage(QWidget* page, const QString& title) {
    items_.push_back(Item{title, page});
    const int index = GetItemCount() - 1;
    if (curSel_ < 0) curSel_ = 0;
    page->setParent(this);
    const Edges h = EdgesOf(GetItemRect(index));
    const QRect client = rect();
    page->setGeometry(client.left() + 1, h.bottom + 1, client.width() - 2,
                      client.height() - h.bottom - 3);
    page->raise();
    // Only page 0 is shown here; the others are shown or hidden by the next paint.
    page->setVisible(index == 0);
    update();
    return index;
}

// Does not change page visibility itself; the repaint it schedules shows the new page and hides
// the old one.
void CPageTabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount() || index == curSel_) return;
    curSel_ = index;
    update();
}

void CPageTabCtrl::paintEvent(QPaintEvent*) {
    QPixmap pm(size());
    {
        QPainter p(&pm);
        const QRect client = rect();
        p.fillRect(client, pageColor);
        if (!items_.empty()) {
            const QFont dialogFont = font();
            const Edges first = EdgesOf(GetItemRect(0));
            // The strip colour covers from the top down to the first head's bottom edge; below it
            // the page colour remains.
            p.fillRect(RectOf(0, 0, client.width(), first.bottom), stripColor);
            const int clientRight = client.width();
            const int clientBottom = client.height();
            for (int i = GetItemCount() - 1; i >= 0; --i) {
                const Item& it = items_[static_cast<size_t>(i)];
                const QString title = it.title.left(kMaxTitleChars);
                const bool hovered = hoverActive_ && hoveredTab_ == i;
                p.setPen(QPen(hovered ? kHoverBorderColor : borderColor, 1));
                Edges e = EdgesOf(GetItemRect(i));
                QFont f = dialogFont;
                if (i == curSel_) {
                    // Top is raised by 2, bottom is unchanged overall, left moves out by 2 and
                    // right in by 4: edges 2, 2, 98, 22 become 0, 0, 94, 22.
                    e.top -= 2;
                    e.bottom += 2;
                    e.left -= 2;
                    e.right -= 4;
                    e.bottom -= 2;
                    // The selected head and the frame round the page are one outline.
                    const QPoint outline[] = {{e.left, e.top},
                                              {e.left, e.bottom},
                                              {0, e.bottom},
                                              {0, clientBottom - 1},
                                              {clientRight - 1, clientBottom - 1},
                                              {clientRight - 1, e.bottom},
                                              {e.right, e.bottom},
                                              {e.right, e.top},
                                              {e.left, e.top}};
                    p.drawPolyline(outline, static_cast<int>(std::size(outline)));
                    // Covers the head's own bottom line: the head opens into the page.
                    p.fillRect(RectOf(e.left + 1, e.top + 1, e.right, e.bottom + 1), pageColor);
                    f.setWeight(static_cast<QFont::Weight>(kSelectedWeight));
                    p.setFont(f);
                    p.setPen(QColor(0, 0, 0));
                    // The title box is moved 3 pixels down inside the head.
                    p.drawText(RectOf(e.left, e.top + 3, e.right, e.bottom + 3),
                               Qt::AlignCenter | Qt::TextSingleLine, title);
                    // Page visibility is set here, during paint, so a selection change shows its
                    // page only when this paint runs.
                    if (it.page) it.page->setVisible(true);
                } else {
                    // Unselected heads get the same horizontal trim, three sides of outline, and a
                    // face fill that stops above their bottom edge.
                    e.left -= 2;
                    e.right -= 4;
                    const QPoint open3[] = {
                        {e.left, e.bottom}, {e.left, e.top}, {e.right, e.top}, {e.right, e.bottom}};
                    p.drawPolyline(open3, static_cast<int>(std::size(open3)));
                    p.fillRect(RectOf(e.left + 1, e.top + 1, e.right, e.bottom),
                               hovered ? hoverFaceColor : tabFaceColor);
                    f.setWeight(static_cast<QFont::Weight>(kNormalWeight));
                    p.setFont(f);
                    p.setPen(hovered ? hoverTextColor : tabTextColor);
                    p.drawText(RectOf(e.left, e.top + 3, e.right, e.bottom + 3),
                               Qt::AlignCenter | Qt::TextSingleLine, title);
                    if (it.page) it.page->setVisible(false);
                }
            }
        }
    }
    // One drawPixmap call, so the control is never seen partly drawn.
    QPainter(this).drawPixmap(0, 0, pm);
}

void CPageTabCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A press on a head selects it; a press anywhere else changes nothing. The event is passed
        // on in both cases.
        const int i = HitTest(event->position().toPoint());
        if (i >= 0) SetCurSel(i);
    }
    QWidget::mousePressEvent(event);
}

void CPageTabCtrl::mouseMoveEvent(QMouseEvent* event) {
    lastMouse_ = event->position().toPoint();
    // With hover tracking off, moves only record the position and the hover state stays as it is.
    if (hoverTracking_) hoverTimer_.start();
    QWidget::mouseMoveEvent(event);
}

void CPageTabCtrl::OnMouseHover() {
    const int hit = HitTest(lastMouse_);
    // A miss (-1) is stored as kNoTab; hoverActive_ is set on each firing, even when no head is
    // hit.
    const unsigned char tab = static_cast<unsigned char>(hit < 0 ? kNoTab : hit);
    const bool changed = tab != hoveredTab_;
    hoveredTab_ = tab;
    hoverActive_ = 1;
    if (changed) update();
}

// Stops a pending hover check and clears the hover, repainting only when there are heads.
void CPageTabCtrl::leaveEvent(QEvent* event) {
    hoverTimer_.stop();
    hoveredTab_ = static_cast<unsigned char>(kNoTab);
    hoverActive_ = 0;
    if (!items_.empty()) update();
    QWidget::leaveEvent(event);
}

// Left and Right move the selection one step; at the first or last tab the key goes to QWidget
// instead.
void CPageTabCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left && curSel_ > 0)
        SetCurSel(curSel_ - 1);
    else if (event->key() == Qt::Key_Right && curSel_ + 1 < GetItemCount())
        SetCurSel(curSel_ + 1);
    else
        QWidget::keyPressEvent(event);
}

}  // namespace kxr::gui
