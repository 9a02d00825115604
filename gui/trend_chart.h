#pragma once
#include <QChartView>
#include <QPoint>
#include <array>
#include <cstdint>

#include "monitor/trend_ring.h"

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QRubberBand;
class QValueAxis;

namespace kxr::gui {

// The strip chart of the Trend tab: pack voltage and current on two axes, highest, lowest and
// average cell, the cell difference and the temperatures over local time. It draws a trend
// memory it does not own, reduced to the lowest and highest value per pixel column, so a
// redraw costs the same for ten minutes or a day. The chart supplies the axes, grid and
// labels; the lines are drawn over it as plain polylines (a line series rebuilds a stroked
// outline of every line at each change, several times the cost of the whole redraw). The wheel
// zooms around the pointer, a drag with the left button zooms into the dragged span, a drag with
// the right or middle button pans; "Follow" keeps the newest minutes in view.
class CTrendChart : public QChartView {
    Q_OBJECT
  public:
    static constexpr int kSeriesCount = kTrendSeriesCount;
    static constexpr int64_t kDefaultFollowSpanMs = 10 * 60 * 1000;
    static constexpr int64_t kMinSpanMs = 10 * 1000;

    explicit CTrendChart(QWidget* parent = nullptr);

    // The memory shown; it must outlive the chart or be replaced first. Shows all of it, or the
    // newest minutes when following.
    void SetSource(const TrendRing* ring);
    // Draws the source again over the present span (following: moved to its newest point).
    void Refresh();

    void SetSeriesVisible(TrendSeries series, bool visible);
    bool SeriesVisible(TrendSeries series) const;
    // The series' look and axis (the points are drawn by the chart view itself).
    QLineSeries* Series(TrendSeries series) const { return series_[Index(series)]; }
    // The points drawn for a series, after the reduction to pixel columns.
    const QList<QPointF>& Points(TrendSeries series) const { return points_[Index(series)]; }
    bool Drawn(TrendSeries series) const { return drawn_[Index(series)]; }
    static QString SeriesName(TrendSeries series);

    void SetFollow(bool follow);
    bool Follow() const { return follow_; }
    // The whole memory in view (following ends).
    void ShowAll();
    // Zooms by `factor` (< 1 zooms in) around `anchorMs`; keeps following when the anchor is
    // the newest point.
    void ZoomBy(double factor, int64_t anchorMs);
    void PanBy(int64_t deltaMs);
    void SetSpan(int64_t fromMs, int64_t toMs);
    int64_t FromMs() const { return fromMs_; }
    int64_t ToMs() const { return toMs_; }

  signals:
    // Following was switched by the chart itself (a zoom or pan by the user ends it).
    void followChanged(bool follow);

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

  private:
    static size_t Index(TrendSeries s) { return static_cast<size_t>(s); }
    int64_t TimeAt(int x) const;
    int Columns() const;
    void Redraw();
    void EndFollow();

    QChart* chart_ = nullptr;
    QDateTimeAxis* time_ = nullptr;
    QValueAxis* volts_ = nullptr;
    QValueAxis* amps_ = nullptr;
    QValueAxis* cellMv_ = nullptr;
    QValueAxis* diffMv_ = nullptr;
    QValueAxis* celsius_ = nullptr;
    std::array<QValueAxis*, kSeriesCount> axisOf_{};
    // Per series: (ms since the epoch, value) per column extreme; NaN values break the line.
    std::array<QList<QPointF>, kSeriesCount> points_{};
    std::array<bool, kSeriesCount> drawn_{};
    std::array<QLineSeries*, kSeriesCount> series_{};
    std::array<bool, kSeriesCount> wanted_{};
    const TrendRing* ring_ = nullptr;
    bool follow_ = true;
    int64_t followSpanMs_ = kDefaultFollowSpanMs;
    int64_t fromMs_ = 0;
    int64_t toMs_ = kDefaultFollowSpanMs;
    QRubberBand* band_ = nullptr;
    QPoint pressAt_;
    Qt::MouseButton dragButton_ = Qt::NoButton;
    int64_t panFromMs_ = 0;
    int64_t panToMs_ = 0;
};

}  // namespace kxr::gui
