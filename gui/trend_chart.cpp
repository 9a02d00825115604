/*
 * Plots a TrendRing over the time window [fromMs_, toMs_] as a QChartView with five value axes and
 * one time axis. Redraw asks the ring to reduce each wanted series to one min/max column per pixel
 * of plot width, keeps those points and fits each axis to them. drawForeground then paints the
 * lines itself, scaled against each series' axis; the QLineSeries get no points here and only hold
 * axis attachment and visibility. In follow mode the window's right edge tracks the newest point,
 * with followSpanMs_ as its width; panning, drag-zooming and ShowAll end it and emit
 * followChanged. Wheel, key and mouse input all go through ZoomBy, PanBy or SetSpan, each of which
 * ends in Redraw.
 */
#include "trend_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QKeyEvent>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kxr::gui {
namespace {

// Each 120-unit wheel notch multiplies the span by this: two notches forward give 0.64, one notch
// back gives 1.25.
constexpr double kWheelZoomIn = 0.8;
constexpr double kPanStep = 0.1;       // arrow keys: a tenth of the span
constexpr double kFollowLead = 0.02;   // following: room after the newest point
constexpr int64_t kGapMs = 10 * 1000;  // no pass for this long breaks the line
// A left-button press and release closer together than this is treated as a click and does not
// zoom.
constexpr int kDragThresholdPx = 4;

// The name labels the series and is returned by SeriesName; the colour is used both for the series
// pen and for the line drawForeground paints.
struct SeriesLook {
    const char* name;
    QColor color;
};
// Indexed by TrendSeries; the temperatures follow in sensor order.
const SeriesLook kLooks[CTrendChart::kSeriesCount] = {
    {"Pack V", QColor(20, 40, 160)},      {"Current", QColor(220, 110, 0)},
    {"Highest cell", QColor(200, 0, 0)},  {"Lowest cell", QColor(0, 120, 215)},
    {"Average cell", QColor(0, 140, 60)}, {"Cell difference", QColor(140, 40, 160)},
    {"T1", QColor(120, 70, 20)},          {"T2", QColor(190, 60, 120)},
    {"T3", QColor(90, 90, 90)},           {"T4", QColor(150, 150, 0)},
    {"T5", QColor(0, 150, 150)},          {"T6", QColor(230, 80, 60)},
    {"T7", QColor(100, 60, 200)},         {"T8", QColor(60, 160, 220)},
};

// This relies on TrendSeries numbering its members 0 to kSeriesCount - 1, in the order of kLooks.
TrendSeries SeriesAt(int i) {
    return static_cast<TrendSeries>(i);
}

// The range of an axis around the values it shows: a margin, a least extent (a flat line
// stays readable), and round ticks. The axis is touched only when its range changes: each
// change lays the chart out again and makes its labels anew.
void FitAxis(QValueAxis* axis, float lo, float hi, float leastExtent) {
    // lo > hi only when the Extent took no value, that is, when no shown series on this axis had a
    // non-empty column; the axis is then hidden.
    if (lo > hi) {
        if (axis->isVisible()) axis->setVisible(false);
        return;
    }
    if (!axis->isVisible()) axis->setVisible(true);
    // Example with cells from 3300 to 3310 mV and a least extent of 10: the extent is 11, rough is
    // 2.75, power is 1, and the step is 5. min is floor(3299.5 / 5) * 5 = 3295, max is ceil(3310.5
    // / 5) * 5 = 3315, and there are 5 ticks.
    const double mid = (static_cast<double>(lo) + hi) / 2;
    const double extent = std::max<double>(hi - lo, leastExtent) * 1.1;
    constexpr int kTicks = 5;
    // A step of 1, 2 or 5 times a power of ten, about a quarter of the extent.
    const double rough = extent / (kTicks - 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // This fallback applies when rough exceeds 5 * power; for example, rough 7 gives a step of 10.
    double step = power * 10;
    for (double m : {1.0, 2.0, 5.0})
        if (rough <= m * power) {
            step = m * power;
            break;
        }
    const double min = std::floor((mid - extent / 2) / step) * step;
    const double max = std::ceil((mid + extent / 2) / step) * step;
    const int ticks = static_cast<int>(std::lround((max - min) / step)) + 1;
    if (axis->min() != min || axis->max() != max) axis->setRange(min, max);
    if (axis->tickCount() != ticks) axis->setTickCount(ticks);
}

// Spans up to ten minutes show seconds, up to six hours show minutes, and longer spans add the
// date.
QString TimeFormat(int64_t spanMs) {
    if (spanMs <= 10 * 60 * 1000) return QStringLiteral("HH:mm:ss");
    if (spanMs <= 6LL * 3600 * 1000) return QStringLiteral("HH:mm");
    return QStringLiteral("MM-dd HH:mm");
}

}  // namespace

// The chart is handed to the view's constructor: a view made without one makes a chart of its
// own, which setChart() would release to nobody.
CTrendChart::CTrendChart(QWidget* parent) : QChartView(new QChart, parent) {
    chart_ = chart();
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->setBackgroundRoundness(0);
    setRenderHint(QPainter::Antialiasing, false);
    // WheelFocus lets a click or a wheel turn give the view focus, so keyPressEvent then receives
    // the arrow, +, -, Home and End keys.
    setFocusPolicy(Qt::WheelFocus);
    // The view's own drag and rubber band are off because the mouse handlers below do the zooming
    // and panning, with band_.
    setDragMode(QGraphicsView::NoDrag);
    setRubberBand(QChartView::NoRubberBand);

    time_ = new QDateTimeAxis;
    time_->setTickCount(7);
    chart_->addAxis(time_, Qt::AlignBottom);
    auto valueAxis = [this](const QString& title, Qt::Alignment side) {
        auto* a = new QValueAxis;
        a->setTitleText(title);
        a->setLabelFormat(QStringLiteral("%g"));
        chart_->addAxis(a, side);
        return a;
    };
    volts_ = valueAxis(QStringLiteral("Pack V"), Qt::AlignLeft);
    amps_ = valueAxis(QStringLiteral("Current A"), Qt::AlignRight);
    cellMv_ = valueAxis(QStringLiteral("Cell mV"), Qt::AlignLeft);
    diffMv_ = valueAxis(QStringLiteral("Difference mV"), Qt::AlignRight);
    celsius_ = valueAxis(QStringLiteral("°C"), Qt::AlignRight);

    // Each series is attached to the time axis and to one value axis; axisOf_ records which one,
    // for drawForeground's scaling.
    for (int i = 0; i < kSeriesCount; ++i) {
        auto* s = new QLineSeries;
        s->setName(QString::fromUtf8(kLooks[i].name));
        QPen pen(kLooks[i].color);
        pen.setWidthF(1.5);
        s->setPen(pen);
        chart_->addSeries(s);
        s->attachAxis(time_);
        const TrendSeries which = SeriesAt(i);
        // This relies on the enum order: the members before CellDifference, other than pack
        // voltage and current, are cell values in mV, and every member after it is a temperature.
        QValueAxis* y = which == TrendSeries::PackVoltage      ? volts_
                        : which == TrendSeries::Current        ? amps_
                        : which == TrendSeries::CellDifference ? diffMv_
                        : which < TrendSeries::CellDifference  ? cellMv_
                                                               : celsius_;
        s->attachAxis(y);
        // Series stay hidden until Redraw decides which ones are drawn.
        s->setVisible(false);
        series_[static_cast<size_t>(i)] = s;
        axisOf_[static_cast<size_t>(i)] = y;
    }
    // Pack voltage, current and the cell extremes at first; the rest on demand.
    for (TrendSeries s : {TrendSeries::PackVoltage, TrendSeries::Current, TrendSeries::HighestCell,
                          TrendSeries::LowestCell})
        wanted_[Index(s)] = true;
    band_ = new QRubberBand(QRubberBand::Rectangle, this);
}

QString CTrendChart::SeriesName(TrendSeries series) {
    return QString::fromUtf8(kLooks[Index(series)].name);
}

// A new source keeps following if follow mode is on; otherwise the whole of the new ring is shown.
void CTrendChart::SetSource(const TrendRing* ring) {
    ring_ = ring;
    if (follow_)
        Refresh();
    else
        ShowAll();
}

void CTrendChart::Refresh() {
    if (follow_) {
        // With no data, the window follows the wall clock.
        const int64_t newest =
            ring_ && !ring_->Empty() ? ring_->LastMs() : QDateTime::currentMSecsSinceEpoch();
        // Example: a 600,000 ms follow span puts toMs_ 12,000 ms after the newest point and
        // fromMs_ 600,000 ms before toMs_.
        toMs_ = newest + static_cast<int64_t>(followSpanMs_ * kFollowLead);
        fromMs_ = toMs_ - followSpanMs_;
    }
    Redraw();
}

void CTrendChart::SetSeriesVisible(TrendSeries series, bool visible) {
    wanted_[Index(series)] = visible;
    Redraw();
}

bool CTrendChart::SeriesVisible(TrendSeries series) const {
    return wanted_[Index(series)];
}

void CTrendChart::SetFollow(bool follow) {
    if (follow == follow_) return;
    follow_ = follow;
    // Entering follow mode keeps the current width, or kMinSpanMs if the window is narrower.
    if (follow_) followSpanMs_ = std::max(toMs_ - fromMs_, kMinSpanMs);
    emit followChanged(follow_);
    Refresh();
}

// This does not redraw, because every caller shown here sets a span right after it.
void CTrendChart::EndFollow() {
    if (!follow_) return;
    follow_ = false;
    emit followChanged(false);
}

void CTrendChart::ShowAll() {
    EndFollow();
    if (!ring_ || ring_->Empty()) {
        Refresh();
        return;
    }
    // Example: points from 0 to 3,600,000 ms give a window from -36,000 to 3,636,000 ms, with a 1%
    // margin on each side. A span clamped to kMinSpanMs starts at the first point.
    const int64_t span = std::max(ring_->LastMs() - ring_->FirstMs(), kMinSpanMs);
    SetSpan(ring_->FirstMs() - span / 100, ring_->FirstMs() + span + span / 100);
}

void CTrendChart::SetSpan(int64_t fromMs, int64_t toMs) {
    // A window narrower than kMinSpanMs is widened to that width around its middle.
    if (toMs - fromMs < kMinSpanMs) {
        const int64_t mid = fromMs + (toMs - fromMs) / 2;
        fromMs = mid - kMinSpanMs / 2;
        toMs = fromMs + kMinSpanMs;
    }
    fromMs_ = fromMs;
    toMs_ = toMs;
    if (follow_) followSpanMs_ = toMs - fromMs;
    Redraw();
}

void CTrendChart::ZoomBy(double factor, int64_t anchorMs) {
    const int64_t span = toMs_ - fromMs_;
    // The new span never drops below kMinSpanMs. In follow mode only the width changes and the
    // anchor is ignored.
    const int64_t newSpan = std::max<int64_t>(static_cast<int64_t>(span * factor), kMinSpanMs);
    if (follow_) {
        followSpanMs_ = newSpan;
        Refresh();
        return;
    }
    // The anchor keeps its relative place. Example, where the minimum does not apply: window 0 to
    // 1,000,000, anchor 250,000, factor 0.8 gives at = 0.25 and a new window from 50,000 to
    // 850,000, with the anchor still a quarter of the way in.
    const double at = span > 0 ? static_cast<double>(anchorMs - fromMs_) / span : 0.5;
    const int64_t from = anchorMs - static_cast<int64_t>(at * newSpan);
    SetSpan(from, from + newSpan);
}

void CTrendChart::PanBy(int64_t deltaMs) {
    EndFollow();
    SetSpan(fromMs_ + deltaMs, toMs_ + deltaMs);
}

// Before layout the plot area can have zero width, so the widget's width is used; the value is at
// least 1, because Redraw divides by it.
int CTrendChart::Columns() const {
    const int w = static_cast<int>(chart_->plotArea().width());
    return std::max(w > 0 ? w : width(), 1);
}

// The widget x is mapped through the scene into chart coordinates. The fraction is clamped, so a
// point outside the plot maps to the window's nearest edge.
int64_t CTrendChart::TimeAt(int x) const {
    const QRectF area = chart_->plotArea();
    const QPointF inChart = chart_->mapFromScene(mapToScene(QPoint(x, 0)));
    const double at = area.width() > 0 ? (inChart.x() - area.left()) / area.width() : 0.5;
    return fromMs_ + static_cast<int64_t>(std::clamp(at, 0.0, 1.0) * (toMs_ - fromMs_));
}

void CTrendChart::Redraw() {
    const int columns = Columns();
    const double columnMs = static_cast<double>(toMs_ - fromMs_) / columns;
    struct Extent {
        // Starting with lo above hi lets FitAxis tell that an axis got no values.
        float lo = std::numeric_limits<float>::max();
        float hi = std::numeric_limits<float>::lowest();
        void Take(float a, float b) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
    };
    Extent volts, amps, cells, diff, temps;
    const int sensors = ring_ ? ring_->Sensors() : 0;
    for (int i = 0; i < kSeriesCount; ++i) {
        const TrendSeries which = SeriesAt(i);
        const bool isTemp = which >= TrendSeries::Temperature1;
        // Temperatures are drawn only for sensors the ring has: with 3 sensors, T4 to T8 stay
        // hidden even when wanted.
        const bool shown = wanted_[static_cast<size_t>(i)] && ring_ &&
                           (!isTemp || i - static_cast<int>(TrendSeries::Temperature1) < sensors);
        drawn_[static_cast<size_t>(i)] = shown;
        // The (empty) series stands for the line in the legend.
        QLineSeries* series = series_[static_cast<size_t>(i)];
        if (series->isVisible() != shown) series->setVisible(shown);
        QList<QPointF>& points = points_[static_cast<size_t>(i)];
        points.clear();
        if (!shown) continue;
        // The result is indexed for every column from 0 to columns - 1.
        const std::vector<TrendColumn> cols = ring_->Reduce(which, fromMs_, toMs_, columns);
        points.reserve(columns * 2);
        Extent& e = which == TrendSeries::PackVoltage      ? volts
                    : which == TrendSeries::Current        ? amps
                    : which == TrendSeries::CellDifference ? diff
                    : isTemp                               ? temps
                                                           : cells;
        int lastColumn = -1;
        for (int c = 0; c < columns; ++c) {
            const TrendColumn& col = cols[static_cast<size_t>(c)];
            if (col.empty) continue;
            // Each column's points sit at the centre of its time slice.
            const double x = fromMs_ + (c + 0.5) * columnMs;
            // A pause in the passes longer than kGapMs breaks the line.
            if (lastColumn >= 0 && c - lastColumn > 1 && (c - lastColumn) * columnMs > kGapMs)
                points.append(QPointF(x, std::numeric_limits<double>::quiet_NaN()));
            // Min and max at the same x draw a vertical stroke covering the column's range; a flat
            // column adds a single point.
            points.append(QPointF(x, col.min));
            if (col.max != col.min) points.append(QPointF(x, col.max));
            e.Take(col.min, col.max);
            lastColumn = c;
        }
    }
    // The least extents keep a flat line readable: 0.1 V, 0.2 A, 10 mV, 5 mV and 1 °C.
    FitAxis(volts_, volts.lo, volts.hi, 0.1f);
    FitAxis(amps_, amps.lo, amps.hi, 0.2f);
    FitAxis(cellMv_, cells.lo, cells.hi, 10.0f);
    FitAxis(diffMv_, diff.lo, diff.hi, 5.0f);
    FitAxis(celsius_, temps.lo, temps.hi, 1.0f);
    const QString format = TimeFormat(toMs_ - fromMs_);
    if (time_->format() != format) time_->setFormat(format);
    // The range is compared in milliseconds so that the axis is laid out again only when the range
    // really changes.
    if (time_->min().toMSecsSinceEpoch() != fromMs_ || time_->max().toMSecsSinceEpoch() != toMs_)
        time_->setRange(QDateTime::fromMSecsSinceEpoch(fromMs_),
                        QDateTime::fromMSecsSinceEpoch(toMs_));
    // The lines are painted in drawForeground, so the viewport must repaint even when no axis
    // changed.
    viewport()->update();
}

void CTrendChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    // The painter works in scene coordinates, so the plot area is mapped into the scene.
    const QRectF area = chart_->mapRectToScene(chart_->plotArea());
    if (area.width() <= 0 || area.height() <= 0 || toMs_ <= fromMs_) return;
    painter->save();
    painter->setClipRect(area);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const double xScale = area.width() / static_cast<double>(toMs_ - fromMs_);
    QPolygonF line;
    for (int i = 0; i < kSeriesCount; ++i) {
        if (!drawn_[static_cast<size_t>(i)]) continue;
        const QValueAxis* axis = axisOf_[static_cast<size_t>(i)];
        const double yMin = axis->min();
        const double ySpan = axis->max() - axis->min();
        // An axis with no extent cannot scale, so that series is skipped.
        if (ySpan <= 0) continue;
        const double yScale = area.height() / ySpan;
        // A one-pixel pen takes the raster engine's line path; a wider one is stroked and filled
        // as an outline, a hundred times slower for a column-reduced line.
        painter->setPen(QPen(kLooks[i].color, 1));
        line.clear();
        for (const QPointF& p : points_[static_cast<size_t>(i)]) {
            // A NaN point ends the current polyline, and the next point starts a new one.
            if (std::isnan(p.y())) {
                painter->drawPolyline(line);
                line.clear();
                continue;
            }
            line.append(QPointF(area.left() + (p.x() - fromMs_) * xScale,
                                area.bottom() - (p.y() - yMin) * yScale));
        }
        // A lone point is stretched one pixel to the right so that it shows.
        if (line.size() == 1) line.append(line.front() + QPointF(1, 0));
        painter->drawPolyline(line);
    }
    painter->restore();
}

void CTrendChart::wheelEvent(QWheelEvent* event) {
    // Deltas below 120, as high-resolution wheels can send, give zero steps and are ignored; a
    // negative count zooms out.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) return;
    const double factor = std::pow(kWheelZoomIn, steps);
    ZoomBy(factor, TimeAt(static_cast<int>(event->position().x())));
    event->accept();
}

void CTrendChart::mousePressEvent(QMouseEvent* event) {
    // The press point and window are saved so that a drag pans relative to the press rather than
    // adding up each move.
    pressAt_ = event->pos();
    dragButton_ = event->button();
    panFromMs_ = fromMs_;
    panToMs_ = toMs_;
    // The left button starts a selection band that spans the plot's full height.
    if (dragButton_ == Qt::LeftButton) {
        const QRectF area = chart_->plotArea();
        band_->setGeometry(
            QRect(pressAt_.x(), static_cast<int>(area.top()), 0, static_cast<int>(area.height())));
        band_->show();
    }
    event->accept();
}

void CTrendChart::mouseMoveEvent(QMouseEvent* event) {
    if (dragButton_ == Qt::LeftButton) {
        const QRectF area = chart_->plotArea();
        const int left = std::min(pressAt_.x(), event->pos().x());
        band_->setGeometry(QRect(left, static_cast<int>(area.top()),
                                 std::abs(event->pos().x() - pressAt_.x()),
                                 static_cast<int>(area.height())));
    } else if (dragButton_ == Qt::RightButton || dragButton_ == Qt::MiddleButton) {
        const QRectF area = chart_->plotArea();
        if (area.width() <= 0) return;
        // Example: dragging 100 px right on a 500 px plot showing an hour gives 720,000 ms, and
        // the window moves that much earlier, so the data follows the pointer.
        const int64_t deltaMs = static_cast<int64_t>((event->pos().x() - pressAt_.x()) /
                                                     area.width() * (panToMs_ - panFromMs_));
        EndFollow();
        SetSpan(panFromMs_ - deltaMs, panToMs_ - deltaMs);
    }
    event->accept();
}

void CTrendChart::mouseReleaseEvent(QMouseEvent* event) {
    if (dragButton_ == Qt::LeftButton) {
        band_->hide();
        // A left drag wider than the threshold zooms to the times under its two ends.
        if (std::abs(event->pos().x() - pressAt_.x()) > kDragThresholdPx) {
            const int64_t a = TimeAt(pressAt_.x());
            const int64_t b = TimeAt(event->pos().x());
            EndFollow();
            SetSpan(std::min(a, b), std::max(a, b));
        }
    }
    // After the release, mouse moves do nothing until the next press.
    dragButton_ = Qt::NoButton;
    event->accept();
}

void CTrendChart::mouseDoubleClickEvent(QMouseEvent* event) {
    ShowAll();
    event->accept();
}

void CTrendChart::keyPressEvent(QKeyEvent* event) {
    const int64_t span = toMs_ - fromMs_;
    const int64_t middle = fromMs_ + span / 2;
    switch (event->key()) {
        case Qt::Key_Left:
            PanBy(-static_cast<int64_t>(span * kPanStep));
            break;
        case Qt::Key_Right:
            PanBy(static_cast<int64_t>(span * kPanStep));
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ZoomBy(kWheelZoomIn, middle);
            break;
        case Qt::Key_Minus:
            ZoomBy(1 / kWheelZoomIn, middle);
            break;
        case Qt::Key_Home:
            ShowAll();
            break;
        case Qt::Key_End:
            // End resumes following with the current width.
            SetFollow(true);
            break;
        default:
            QChartView::keyPressEvent(event);
            return;
    }
    event->accept();
}

void CTrendChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    // The columns follow the plot's width.
    Redraw();
}

}  // namespace kxr::gui
