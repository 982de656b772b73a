#pragma once
// The "Trend" page: the chamber temperature with its set point and alarm band, the
// heating value and the six agitators' speeds against time, from the live history or
// from a data file.
//
// The plot is redrawn at most once a second while the page is shown, and on the
// operator's zoom, pan and window buttons; never while it is hidden. A data file is
// read on a worker thread that goes on following the file while it is written
// (trends/DataFileFollower.h). The alarm markers are the live history's own
// (alarms/AlarmTrendMarkers.h); the charts are trends/ui/uTrendChartView.h.
#include <QRectF>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "trends/TrendStore.h"
#include "trends/TrendView.h"

class QAbstractSeries;
class QAreaSeries;
class QCategoryAxis;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QProgressBar;
class QPushButton;
class QScatterSeries;
class QTimer;
class QValueAxis;

namespace tepora {

class TDataFileFollower;
class TTrendChartView;
class TTrendKey;

class TTrendPage final : public QWidget {
    Q_OBJECT

public:
    explicit TTrendPage(QWidget* parent = nullptr);
    ~TTrendPage() override;
    TTrendPage(const TTrendPage&) = delete;
    TTrendPage& operator=(const TTrendPage&) = delete;

    // Plot the live history again (ends following a data file).
    void ShowLive();
    // Pixel columns of the plots (at least 50).
    int PlotColumns() const;
    // Read a data file on the worker and plot it; the progress shows below the plot.
    void OpenDataFile(const std::string& path);
    bool ShowingFile() const { return fileStore_ != nullptr; }
    bool Loading() const { return loading_; }

    // The visible plot as an image or a drawing, the visible range as CSV; false (and a
    // warning box) when the file cannot be written.
    bool ExportPng(const std::string& path);
    bool ExportSvg(const std::string& path);
    bool ExportCsv(const std::string& path);
    // What the exports name: the label, the device, the file or the live values, and
    // the title line of the pictures (with the shown range's dates and times).
    TrendExportSource ExportSource() const;
    QString ExportTitle() const;

    // Query the history and hand the points to the charts.
    void Redraw();
    // The page's once-a-second look while it is shown: redraws when the live range has
    // moved by a step, or when the data of any other range changed.
    void Look();
    int RedrawCount() const { return redraws_; }
    // The number of points each chart series holds now, for tests: temperature,
    // heating, speed of agitator 1..6 (all pieces together).
    int PointCount(int series) const;
    // Series holding points for one line (its unbroken pieces).
    int PieceCount(int series) const;
    // Door-open stretches shaded on the plot.
    int DoorStretchCount() const;
    // Alarm markers on the plot.
    int MarkerCount() const;
    // The one-second redraw runs (only while the page is shown).
    bool Ticking() const;
    // A chart's plot rectangle (0: temperature, 1: speeds), in its view's pixels.
    QRectF PlotRect(int chart) const;
    // The time the hover reads at a pixel column of a chart's view.
    TrendTime TimeAtColumn(int chart, int x) const;
    // The hover text for a time, as when the mouse is over it.
    void HoverAt(TrendTime t);
    TrendRange ShownRange() const { return shown_; }
    QString StatusText() const;
    QString HoverText() const;
    TrendViewport& Viewport() { return viewport_; }

    // Controls, named as their object names.
    std::vector<QPushButton*> WindowButtons; // 10 min, 1 h, 8 h, 24 h, 7 d, All
    QPushButton* btnLive = nullptr;
    QPushButton* btnOpenFile = nullptr;
    QPushButton* btnPng = nullptr;
    QPushButton* btnSvg = nullptr;
    QPushButton* btnCsv = nullptr;
    QWidget* PlotArea = nullptr;
    // What each colour of the two charts stands for (the agitators by position).
    TTrendKey* Key = nullptr;
    QLabel* Status = nullptr;
    QLabel* Hover = nullptr;
    QProgressBar* Progress = nullptr;

    // Pieces per line: a line with more breaks is joined across the narrowest ones.
    static constexpr int PiecesPerLine = 8;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Line {
        std::vector<QLineSeries*> pieces;
    };
    void BuildCharts();
    // The same left and right plot edges for both charts.
    void AlignPlots();
    const Line& LineOf(int series) const;
    Line MakeLine(QChart* chart, const QColor& color, QValueAxis* y, QCategoryAxis* x, qreal width);
    void Feed(Line& line, const std::vector<TrendPoint>& points);
    const TrendStore& Store() const;
    TrendTime Newest() const;
    TrendTime Oldest() const;
    void ScheduleRedraw();
    void StopFile();
    void Zoom(double factor, TrendTime anchor);
    void Pan(TrendTime delta);
    void Select(TrendTime a, TrendTime b);
    bool AskFile(const char* title, const char* extension, const char* filter, std::string& path);
    void SetStatus(const QString& text);

    TrendViewport viewport_;
    TrendRange shown_;
    uint64_t shownVersion_ = 0;
    int redraws_ = 0;
    bool redrawQueued_ = false;
    QTimer* timer_ = nullptr;

    QChart* tempChart_ = nullptr;
    QChart* speedChart_ = nullptr;
    TTrendChartView* tempView_ = nullptr;
    TTrendChartView* speedView_ = nullptr;
    QCategoryAxis* tempX_ = nullptr;
    QCategoryAxis* speedX_ = nullptr;
    QValueAxis* tempY_ = nullptr;
    QValueAxis* heatY_ = nullptr;
    QValueAxis* speedY_ = nullptr;
    QValueAxis* speedRightY_ = nullptr;
    Line temp_, heat_, setPoint_;
    Line speed_[TrendAgitators];
    QAreaSeries* band_ = nullptr;
    QLineSeries* bandUpper_ = nullptr;
    QLineSeries* bandLower_ = nullptr;
    QScatterSeries* raised_ = nullptr;
    QScatterSeries* cleared_ = nullptr;

    std::shared_ptr<TrendStore> fileStore_;
    std::string fileName_;
    std::unique_ptr<TDataFileFollower> follower_;
    unsigned fileGeneration_ = 0; // what a follower posts is taken only while its file is the latest
    bool loading_ = false;
    QString statusText_;

    friend class TTrendChartView;
};

} // namespace tepora
