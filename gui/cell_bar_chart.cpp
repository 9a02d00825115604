#include "cell_bar_chart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>

namespace kxr::gui {
namespace {

constexpr int kMarginMv = 20;  // room above the highest and below the lowest bar

QString Volts(int mv) {
    return QString::number(mv / 1000.0, 'f', 3);
}

QBarSet* NewSet(const QString& name, const QColor& color) {
    auto* set = new QBarSet(name);
    set->setColor(color);
    set->setBorderColor(color);
    return set;
}

}  // namespace

// The chart is handed to the view's constructor: a view made without one makes a chart of its
// own, which setChart() would release to nobody.
CCellBarChart::CCellBarChart(QWidget* parent) : QChartView(new QChart, parent) {
    chart_ = chart();
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->setMargins(QMargins(2, 2, 2, 2));
    chart_->setBackgroundRoundness(0);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    QFont legendFont = chart_->legend()->font();
    legendFont.setPointSizeF(legendFont.pointSizeF() * 0.8);
    chart_->legend()->setFont(legendFont);
    QFont titleFont = chart_->titleFont();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 0.85);
    chart_->setTitleFont(titleFont);
    setRenderHint(QPainter::Antialiasing, false);

    // Stacked sets where every cell's voltage is in exactly one set, so a bar takes the colour
    // of what it is: the highest, the lowest, balancing, or none of these.
    cells_ = NewSet(QStringLiteral("Cell"), QColor(70, 110, 180));
    balancing_ = NewSet(QStringLiteral("Balancing"), QColor(240, 150, 30));
    highest_ = NewSet(QStringLiteral("Highest"), QColor(200, 0, 0));
    lowest_ = NewSet(QStringLiteral("Lowest"), QColor(0, 170, 200));
    auto* series = new QStackedBarSeries;
    for (QBarSet* set : {cells_, balancing_, highest_, lowest_}) series->append(set);
    series->setBarWidth(0.8);
    chart_->addSeries(series);

    categories_ = new QBarCategoryAxis;
    // The axis cuts two-digit numbers short under narrow bars ("..."): the view writes the
    // cell numbers itself (drawForeground).
    categories_->setLabelsVisible(false);
    chart_->addAxis(categories_, Qt::AlignBottom);
    series->attachAxis(categories_);
    mv_ = new QValueAxis;
    mv_->setTitleText(QStringLiteral("Cell mV"));
    mv_->setLabelFormat(QStringLiteral("%d"));
    chart_->addAxis(mv_, Qt::AlignLeft);
    series->attachAxis(mv_);
    chart_->setTitle(QStringLiteral("Cells"));
}

void CCellBarChart::Show(const std::vector<int>& cellMv, uint32_t balance) {
    if (cellMv == shownMv_ && balance == shownBalance_ && cells_->count() > 0) return;
    shownMv_ = cellMv;
    shownBalance_ = balance;
    const int n = static_cast<int>(cellMv.size());
    const std::array<QBarSet*, 4> sets = {cells_, balancing_, highest_, lowest_};
    if (n == 0) {
        for (QBarSet* set : sets) set->remove(0, set->count());
        categories_->clear();
        chart_->setTitle(QStringLiteral("Cells"));
        return;
    }
    // Highest and lowest as the pack view counts them: the first cell of the extreme value.
    int hi = 0;
    int lo = 0;
    for (int i = 1; i < n; ++i) {
        if (cellMv[static_cast<size_t>(i)] > cellMv[static_cast<size_t>(hi)]) hi = i;
        if (cellMv[static_cast<size_t>(i)] < cellMv[static_cast<size_t>(lo)]) lo = i;
    }
    auto balancing = [balance](int i) { return i < 32 && ((balance >> i) & 1u) != 0; };
    std::array<QList<qreal>, 4> values;
    for (QList<qreal>& v : values) v.fill(0.0, n);
    for (int i = 0; i < n; ++i) {
        const size_t set = i == hi && hi != lo ? 2 : i == lo && hi != lo ? 3 : balancing(i) ? 1 : 0;
        values[set][i] = cellMv[static_cast<size_t>(i)];
    }
    for (size_t k = 0; k < sets.size(); ++k) {
        if (sets[k]->count() != n) {
            sets[k]->remove(0, sets[k]->count());
            sets[k]->append(values[k]);
            continue;
        }
        for (int i = 0; i < n; ++i)
            if (sets[k]->at(i) != values[k][i]) sets[k]->replace(i, values[k][i]);
    }
    if (categories_->count() != n) {
        QStringList names;
        for (int i = 0; i < n; ++i) names.append(QString::number(i + 1));
        categories_->setCategories(names);
    }
    const int hiMv = cellMv[static_cast<size_t>(hi)];
    const int loMv = cellMv[static_cast<size_t>(lo)];
    mv_->setRange(std::max(0, loMv - kMarginMv), hiMv + kMarginMv);
    mv_->applyNiceNumbers();
    auto cell = [&](int i, int mv) {
        return QStringLiteral("%1: %2 V%3")
            .arg(i + 1)
            .arg(Volts(mv))
            .arg(balancing(i) ? QStringLiteral(" (balancing)") : QString());
    };
    chart_->setTitle(QStringLiteral("%1 cells, difference %2 mV<br>highest %3<br>lowest %4")
                         .arg(n)
                         .arg(hiMv - loMv)
                         .arg(cell(hi, hiMv), cell(lo, loMv)));
}

void CCellBarChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    const int n = static_cast<int>(shownMv_.size());
    const QRectF area = chart_->mapRectToScene(chart_->plotArea());
    if (n == 0 || area.width() <= 0) return;
    QFont font = painter->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    painter->setFont(font);
    const QFontMetricsF fm(font);
    const double column = area.width() / n;
    // Every number where the bars are wide enough, else every second (1, 3, 5, ...), third, ...
    const double widest = fm.horizontalAdvance(QString::number(n)) + 2;
    const int step = std::max(1, static_cast<int>(std::ceil(widest / column)));
    painter->setPen(Qt::black);
    for (int i = 0; i < n; ++i) {
        if (i % step != 0) continue;
        const QRectF box(area.left() + i * column + column / 2 - widest / 2, area.bottom() + 1,
                         widest, fm.height());
        painter->drawText(box, Qt::AlignCenter, QString::number(i + 1));
    }
}

}  // namespace kxr::gui
