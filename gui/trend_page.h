#pragma once
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "link/pack_status.h"
#include "monitor/trend_ring.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace kxr::gui {

class CCellBarChart;
class CTrendChart;

// "Trend": the pack over time. The session's passes with fresh data are kept for 24 hours;
// "Open log..." shows a data log (with its roll-over files) in the same charts instead, and
// "Session" goes back. Drawing waits while the tab is not shown: a pass then only adds its
// point to the memory.
class CTrendPage : public QWidget {
    Q_OBJECT
  public:
    explicit CTrendPage(QWidget* parent = nullptr);

    // A pass that read 0x03 and 0x04 in this pass, at `timeMs` (ms since the epoch).
    void AddPass(const PackStatus& s, int64_t timeMs);

    // Reads the logs (each with its roll-over files) and shows them. False with `error` when
    // nothing could be shown; the session is kept either way.
    bool OpenLogs(const QStringList& paths, QString* error);
    void ShowSession();
    bool ShowingLog() const { return showingLog_; }

    // What the charts show, as a picture (the source line included).
    QImage Picture() const;
    // Writes Picture() as PNG; false with `error`.
    bool SavePicture(const QString& path, QString* error) const;

    // Only the charts and the source line, for a picture made without a window (--plot): the
    // page's size is then the picture's.
    void SetPictureOnly(bool on);

    void OnOpenLog();
    void OnSavePicture();

    const TrendRing& Session() const { return session_; }
    CTrendChart* Chart() const { return chart_; }
    CCellBarChart* Bars() const { return bars_; }
    QLabel* SourceLine() const { return source_; }
    QCheckBox* SeriesCheck(TrendSeries s) const { return checks_[static_cast<size_t>(s)]; }
    QPushButton* FollowButton() const { return follow_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Redraw();
    void ShowSessionLine();
    void EnableSensorChecks(int sensors);

    TrendRing session_;
    TrendRing log_{0};
    bool showingLog_ = false;
    bool dirty_ = true;
    std::vector<int> sessionCells_;
    uint32_t sessionBalance_ = 0;
    std::vector<int> logCells_;
    uint32_t logBalance_ = 0;
    QString logLine_;

    QWidget* checksRow_ = nullptr;
    QWidget* buttonsRow_ = nullptr;
    QWidget* charts_ = nullptr;
    CTrendChart* chart_ = nullptr;
    CCellBarChart* bars_ = nullptr;
    QLabel* source_ = nullptr;
    std::array<QCheckBox*, kTrendSeriesCount> checks_{};
    QPushButton* follow_ = nullptr;
    QPushButton* sessionButton_ = nullptr;
};

}  // namespace kxr::gui
