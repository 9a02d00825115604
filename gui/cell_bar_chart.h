#pragma once
#include <QChartView>
#include <cstdint>
#include <vector>

class QBarCategoryAxis;
class QBarSet;
class QChart;
class QValueAxis;

namespace kxr::gui {

// The present cell voltages as bars: balancing cells, the highest and the lowest cell each in
// a colour of their own, and the extremes named in the title.
class CCellBarChart : public QChartView {
    Q_OBJECT
  public:
    explicit CCellBarChart(QWidget* parent = nullptr);

    // Cell 1 first; bit k of `balance` is cell k + 1.
    void Show(const std::vector<int>& cellMv, uint32_t balance);

    QBarSet* Cells() const { return cells_; }
    QBarSet* Balancing() const { return balancing_; }
    QBarSet* Highest() const { return highest_; }
    QBarSet* Lowest() const { return lowest_; }
    QBarCategoryAxis* Categories() const { return categories_; }

  protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;

  private:
    QChart* chart_ = nullptr;
    QBarSet* cells_ = nullptr;
    QBarSet* balancing_ = nullptr;
    QBarSet* highest_ = nullptr;
    QBarSet* lowest_ = nullptr;
    QBarCategoryAxis* categories_ = nullptr;
    QValueAxis* mv_ = nullptr;
    std::vector<int> shownMv_;
    uint32_t shownBalance_ = 0;
};

}  // namespace kxr::gui
