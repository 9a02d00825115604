#pragma once
#include <QColor>
#include <QWidget>

namespace kxr::gui {

// The state-of-charge gauge: a battery standing upright, filled from the bottom. The body
// takes the first 27/28 of the range, the terminal on top the last 1/28.
class CBatteryGauge : public QWidget {
    Q_OBJECT
  public:
    explicit CBatteryGauge(QWidget* parent = nullptr);

    // Gives the window its battery outline.
    virtual void ApplyShape();
    // Stores the smaller bound as lower, the larger as upper; no repaint.
    virtual void SetRange(int a, int b);
    // Inside the range: stores and repaints; outside: ignored.
    virtual void SetPos(int pos);
    virtual void SetFillColor(const QColor& c) { fillColor_ = c; }
    virtual void SetBackColor(const QColor& c) { backColor_ = c; }
    virtual void SetTextColor(const QColor& c) { textColor_ = c; }

    int Pos() const { return pos_; }
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    QColor FillColor() const { return fillColor_; }
    QColor BackColor() const { return backColor_; }
    QColor TextColor() const { return textColor_; }
    int InnerWidth() const { return innerWidth_; }
    int InnerHeight() const { return innerHeight_; }

    // The outline for a window of w x h pixels.
    static QRegion BatteryRegion(int w, int h);
    // Rows filled for `pos` in a range, out of `innerHeight` rows.
    static int FillHeight(int pos, int lower, int upper, int innerHeight);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
    QColor fillColor_{70, 240, 20};
    QColor textColor_{10, 0, 150};
    QColor backColor_{160, 160, 160};
    int innerWidth_ = 0;
    int innerHeight_ = 0;
};

}  // namespace kxr::gui
