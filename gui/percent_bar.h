#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

namespace kxr::gui {

// A progress bar that writes its percentage (or a text of its own) across the bar; each
// character changes colour exactly where the bar ends. It repaints only when the bar's width
// in pixels changes. UI thread only: a worker queues its calls to the window's thread.
class CPercentBar : public QWidget {
    Q_OBJECT
  public:
    explicit CPercentBar(QWidget* parent = nullptr);

    // Stores the position; repaints at once when the bar's width changed. Returns the
    // previous position.
    int SetPos(int pos);
    int StepIt() { return SetPos(pos_ + step_); }
    int OffsetPos(int delta) { return SetPos(pos_ + delta); }
    int SetStep(int step);
    // Stores the bounds as given (no reordering, no repaint).
    void SetRange(int lower, int upper);
    void SetShowText(bool show);

    void SetBarColor(const QColor& c) { barColor_ = c; }
    void SetBgColor(const QColor& c) { bgColor_ = c; }
    void SetTextBkColor(const QColor& c) { textOnBgColor_ = c; }
    void SetTextForeColor(const QColor& c) { textOnBarColor_ = c; }
    QColor GetBarColor() const { return barColor_; }
    QColor GetBgColor() const { return bgColor_; }
    QColor GetTextBkColor() const { return textOnBgColor_; }
    QColor GetTextForeColor() const { return textOnBarColor_; }

    // The window text, shown instead of the percentage when not empty.
    void SetWindowText(const QString& text);
    // The stored text cut to `bufferSize` characters.
    QString GetWindowText(int bufferSize) const;

    int GetPos() const { return pos_; }
    int GetStep() const { return step_; }
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    // Width in pixels of the bar at the last position change; -1 before the first one and
    // after a resize.
    int BarWidth() const { return barWidth_; }
    // The text drawn for the current position.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int pos_ = 0;
    int step_ = 1;
    int upper_ = 100;
    int lower_ = 0;
    QString text_;
    int showText_ = 1;
    int barWidth_ = -1;
    QColor barColor_;
    QColor bgColor_;
    QColor textOnBgColor_;
    QColor textOnBarColor_;
};

}  // namespace kxr::gui
