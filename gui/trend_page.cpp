/*
 * The page keeps two trend memories and points one trend chart and one cell bar chart at whichever
 * is shown: `session_` gets every pass through AddPass, and `log_` is filled by OpenLogs.
 * `showingLog_` chooses between them. Drawing is put off through `dirty_` while the page is
 * hidden, and showEvent catches up. OpenLogs reads into a local ring and replaces `log_` only when
 * that ring has a point, so a failed open leaves the shown memory as it was. Picture grabs
 * `charts_`, which holds the source line, the trend chart and the bars.
 */
#include "trend_page.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "cell_bar_chart.h"
#include "monitor/data_log.h"
#include "monitor/log_reader.h"
#include "platform/prompt.h"
#include "prompt.h"
#include "trend_chart.h"

namespace kxr::gui {
namespace {

// Local time, to the second, for the source line.
QString Stamp(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The C locale keeps the digits the same whatever the user's locale; Count(1, "line", "lines")
// gives "1 line" and Count(0, ...) gives "0 lines".
QString Count(long long n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(QLocale::c().toString(n), n == 1 ? one : many);
}

// Only an existing file can be chosen.
FileDialogSpec OpenLogDialog() {
    FileDialogSpec d;
    d.filter = kLogFilter;
    d.defaultExtension = kLogDefaultExtension;
    d.mustExist = true;
    return d;
}

// A save dialog that proposes trend.png and asks before overwriting a file.
FileDialogSpec PictureDialog() {
    FileDialogSpec d;
    d.filter = "PNG pictures(*.png)|*.png||";
    d.defaultExtension = "png";
    d.initialName = "trend.png";
    d.save = true;
    d.promptOverwrite = true;
    return d;
}

// The cells of a log line, in the bar chart's terms.
std::vector<int> CellsOf(const PackStatus& s) {
    // Only the first ShownCellCount(s) readings are copied, so the bars show that many cells.
    return std::vector<int>(s.CellVoltage, s.CellVoltage + ShownCellCount(s));
}

}  // namespace

CTrendPage::CTrendPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);

    checksRow_ = new QWidget;
    auto* checks = new QHBoxLayout(checksRow_);
    checks->setContentsMargins(0, 0, 0, 0);
    checks->setSpacing(10);
    // The chart is made before the check boxes because each box takes its colour and first state
    // from the chart's series.
    chart_ = new CTrendChart;
    for (int i = 0; i < kTrendSeriesCount; ++i) {
        const auto which = static_cast<TrendSeries>(i);
        auto* box = new QCheckBox(CTrendChart::SeriesName(which));
        QPalette pal = box->palette();
        // The box text takes the series' pen colour, so the boxes serve as the legend;
        // SetPictureOnly shows the chart's own legend when they are hidden.
        pal.setColor(QPalette::WindowText, chart_->Series(which)->pen().color());
        box->setPalette(pal);
        box->setChecked(chart_->SeriesVisible(which));
        connect(box, &QCheckBox::toggled, this,
                [this, which](bool on) { chart_->SetSeriesVisible(which, on); });
        checks->addWidget(box);
        // `checks_` is indexed by the TrendSeries value, which SeriesCheck and EnableSensorChecks
        // rely on.
        checks_[static_cast<size_t>(i)] = box;
    }
    checks->addStretch(1);
    layout->addWidget(checksRow_);

    charts_ = new QWidget;
    // Filling the background keeps the grabbed picture from showing through behind the source line
    // and charts.
    charts_->setAutoFillBackground(true);
    auto* chartsLayout = new QVBoxLayout(charts_);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->setSpacing(2);
    source_ = new QLabel;
    source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chartsLayout->addWidget(source_);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    bars_ = new CCellBarChart;
    // The stretch factors 5 and 2 give the trend chart about five sevenths of the row's width.
    row->addWidget(chart_, 5);
    row->addWidget(bars_, 2);
    chartsLayout->addLayout(row, 1);
    layout->addWidget(charts_, 1);

    buttonsRow_ = new QWidget;
    auto* buttons = new QHBoxLayout(buttonsRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    follow_ = new QPushButton(QStringLiteral("Follow"));
    follow_->setCheckable(true);
    follow_->setChecked(chart_->Follow());
    follow_->setToolTip(QStringLiteral("Keep the newest minutes in view"));
    auto* all = new QPushButton(QStringLiteral("Show all"));
    sessionButton_ = new QPushButton(QStringLiteral("Session"));
    sessionButton_->setToolTip(QStringLiteral("Back to this session's passes"));
    // Enabled only while a log is shown, since it returns to the session.
    sessionButton_->setEnabled(false);
    auto* open = new QPushButton(QStringLiteral("Open log..."));
    auto* save = new QPushButton(QStringLiteral("Save picture..."));
    auto* hint = new QLabel(QStringLiteral(
        "Wheel: zoom · drag: zoom to the span · right drag: pan · double click: all"));
    hint->setEnabled(false);
    buttons->addWidget(follow_);
    buttons->addWidget(all);
    buttons->addWidget(sessionButton_);
    buttons->addWidget(hint, 1);
    buttons->addWidget(open);
    buttons->addWidget(save);
    layout->addWidget(buttonsRow_);

    // The two connections mirror each other. setChecked emits toggled only on a change, so a
    // follow change by the chart reaches the button and settles after one round.
    connect(follow_, &QPushButton::toggled, chart_, &CTrendChart::SetFollow);
    connect(chart_, &CTrendChart::followChanged, follow_, &QPushButton::setChecked);
    connect(all, &QPushButton::clicked, chart_, &CTrendChart::ShowAll);
    connect(sessionButton_, &QPushButton::clicked, this, &CTrendPage::ShowSession);
    connect(open, &QPushButton::clicked, this, &CTrendPage::OnOpenLog);
    connect(save, &QPushButton::clicked, this, &CTrendPage::OnSavePicture);

    // All temperature boxes stay hidden until a memory reports its sensors.
    EnableSensorChecks(0);
    chart_->SetSource(&session_);
    ShowSessionLine();
}

void CTrendPage::SetPictureOnly(bool on) {
    checksRow_->setVisible(!on);
    buttonsRow_->setVisible(!on);
    // With no margins the page's size is the picture's size.
    layout()->setContentsMargins(on ? QMargins() : QMargins(6, 4, 6, 4));
    // Without the coloured check boxes the lines need a legend.
    chart_->chart()->legend()->setVisible(on);
}

// The temperature boxes lie one after another from Temperature1, and the first `sensors` of them
// are shown. With 2, Temperature1 and the next box are shown and the rest are hidden; only the box
// is hidden, not the series.
void CTrendPage::EnableSensorChecks(int sensors) {
    for (int k = 0; k < kTrendSensors; ++k)
        checks_[static_cast<size_t>(TrendSeries::Temperature1) + k]->setVisible(k < sensors);
}

// The session always gets the point and the newest cells, even while a log is shown, so
// ShowSession later has them up to date.
void CTrendPage::AddPass(const PackStatus& s, int64_t timeMs) {
    session_.Add(TrendPointOf(s, timeMs));
    sessionCells_ = CellsOf(s);
    sessionBalance_ = s.BalanceStatus;
    if (showingLog_) return;
    dirty_ = true;
    // A hidden tab only keeps the point; showing it draws.
    if (isVisible()) Redraw();
}

void CTrendPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (dirty_) Redraw();
}

// The log branch leaves the sensor boxes and the source line as OpenLogs set them. The session
// branch refreshes both, because the session's sensor count and pass count change.
void CTrendPage::Redraw() {
    dirty_ = false;
    if (showingLog_) {
        bars_->Show(logCells_, logBalance_);
        chart_->Refresh();
        return;
    }
    EnableSensorChecks(session_.Sensors());
    chart_->Refresh();
    bars_->Show(sessionCells_, sessionBalance_);
    ShowSessionLine();
}

void CTrendPage::ShowSessionLine() {
    if (session_.Empty()) {
        source_->setText(QStringLiteral("Session: no pass with data yet"));
        return;
    }
    source_->setText(QStringLiteral("Session: %1, %2 to %3 (kept for 24 hours)")
                         .arg(Count(static_cast<long long>(session_.Size()), "pass with data",
                                    "passes with data"),
                              Stamp(session_.FirstMs()), Stamp(session_.LastMs())));
}

// Names go through the local 8-bit file name encoding. `ring` is built like `log_`, and `last`
// keeps only the newest sample, moved out of each callback.
bool CTrendPage::OpenLogs(const QStringList& paths, QString* error) {
    std::vector<std::string> files;
    for (const QString& p : paths) files.push_back(QFile::encodeName(p).toStdString());
    // The lines go straight into the trend: only the last one is kept whole, for the bars.
    TrendRing ring(0);
    long long outOfOrder = 0;
    LogSample last;
    LogHistory history;
    history.onSample = [&](LogSample&& s) {
        AddLogSample(ring, s, outOfOrder);
        last = std::move(s);
    };
    std::string why;
    // A read failure changes nothing on the page.
    if (!ReadDataLogs(files, history, &why)) {
        *error = QString::fromStdString(why);
        return false;
    }
    const QString name = QFileInfo(paths.value(0)).fileName();
    // The files were read but gave no usable line, so the earlier view stays.
    if (ring.Empty()) {
        *error = QStringLiteral("%1: no readable line (%2 skipped as unreadable)")
                     .arg(name, Count(history.skipped, "line", "lines"));
        return false;
    }
    // The earlier log is replaced only here, after both checks have passed.
    log_ = std::move(ring);
    logCells_ = last.cellMv;
    logBalance_ = last.balance;
    QString filesText = name;
    // The count covers the files read beyond the first. One path with two roll-over files gives a
    // size of 3, so the text reads "name and 2 more files".
    const long long more = static_cast<long long>(history.files.size()) - 1;
    if (more > 0)
        filesText += QStringLiteral(" and %1").arg(Count(more, "more file", "more files"));
    QString line =
        QStringLiteral("%1: %2 to %3, %4, %5 skipped as unreadable")
            .arg(filesText, Stamp(log_.FirstMs()), Stamp(log_.LastMs()),
                 Count(history.lines, "line", "lines"), Count(history.skipped, "line", "lines"));
    if (outOfOrder > 0)
        line += QStringLiteral(", %1 out of time order left out")
                    .arg(Count(outOfOrder, "line", "lines"));
    source_->setText(line);
    // The tooltip gives the first file's full path; the line itself shows only its name.
    source_->setToolTip(QString::fromStdString(history.files.front()));
    showingLog_ = true;
    sessionButton_->setEnabled(true);
    EnableSensorChecks(log_.Sensors());
    // Following ends before SetSource, so the source shows the whole log rather than its newest
    // minutes.
    chart_->SetFollow(false);
    chart_->SetSource(&log_);
    chart_->ShowAll();
    bars_->Show(logCells_, logBalance_);
    return true;
}

void CTrendPage::ShowSession() {
    showingLog_ = false;
    sessionButton_->setEnabled(false);
    source_->setToolTip(QString());
    // The chart is pointed back at the session before `log_` is cleared, because the chart draws
    // memory it does not own. Following then moves the view to the newest session point.
    chart_->SetSource(&session_);
    chart_->SetFollow(true);
    log_.Clear();
    // Redraw brings back the session's bars, sensor boxes and source line.
    Redraw();
}

void CTrendPage::OnOpenLog() {
    const std::optional<QString> path = ShowFileDialog(this, OpenLogDialog());
    if (!path) return;
    QString error;
    // A failed open is reported as a warning; the session and any log shown stay as they were.
    if (!OpenLogs({*path}, &error))
        ShowPrompt(this, Prompt{error.toStdString(), std::string("Open log"), PromptIcon::Warning});
}

QImage CTrendPage::Picture() const {
    // Only `charts_` is grabbed, so the check boxes and buttons never appear in the picture.
    return charts_->grab().toImage();
}

bool CTrendPage::SavePicture(const QString& path, QString* error) const {
    const QImage picture = Picture();
    if (!picture.save(path, "PNG")) {
        *error = QStringLiteral("Cannot write the picture to %1").arg(path);
        return false;
    }
    return true;
}

void CTrendPage::OnSavePicture() {
    const std::optional<QString> path = ShowFileDialog(this, PictureDialog());
    if (!path) return;
    QString error;
    // A write failure is shown as an error prompt.
    if (!SavePicture(*path, &error))
        ShowPrompt(this,
                   Prompt{error.toStdString(), std::string("Save picture"), PromptIcon::Error});
}

}  // namespace kxr::gui
