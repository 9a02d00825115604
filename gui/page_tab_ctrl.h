#pragma once
#include <QColor>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace kxr::gui {

// The main window's tab strip: tab heads of one fixed width, drawn by the control itself, and
// the pages it carries. Every paint shows the page of the selected tab and hides the others,
// so a click on a head (which selects it and repaints) is all it takes to switch pages.
class CPageTabCtrl : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kNoTab = 255;

    explicit CPageTabCtrl(QWidget* parent = nullptr);

    // Appends a tab carrying `page` (which becomes a child of this control) and places the
    // page in the client area below the heads; only the first page added is shown.
    int AddPage(QWidget* page, const QString& title);

    int GetItemCount() const { return static_cast<int>(items_.size()); }
    int GetCurSel() const { return curSel_; }
    void SetCurSel(int index);
    QWidget* Page(int index) const;
    QString Title(int index) const;
    // The head of tab `index` in client coordinates (left, top inclusive; width and height).
    QRect GetItemRect(int index) const;
    // The tab whose head contains `pos`, or -1.
    int HitTest(const QPoint& pos) const;

    int HoveredTab() const { return hoveredTab_; }
    bool HoverActive() const { return hoverActive_ != 0; }
    void SetHoverTracking(bool on) { hoverTracking_ = on ? 1 : 0; }

    // Colours of the drawing, as constructed.
    QColor borderColor{38, 38, 217};
    QColor stripColor{215, 222, 245};
    QColor pageColor{232, 240, 255};
    QColor tabFaceColor{219, 224, 230};
    QColor tabTextColor{0, 0, 0};
    QColor hoverFaceColor{239, 243, 246};
    QColor hoverTextColor{0, 0, 0};
    static const QColor kHoverBorderColor;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Item {
        QString title;
        QWidget* page;
    };
    void OnMouseHover();
    int HeadWidth() const;
    int HeadHeight() const;

    std::vector<Item> items_;
    int curSel_ = -1;
    unsigned char hoverActive_ = 0;
    unsigned char hoveredTab_ = 0;
    int hoverTracking_ = 1;
    QPoint lastMouse_;
    QTimer hoverTimer_;
};

}  // namespace kxr::gui
