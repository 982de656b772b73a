#include "trends/ui/uTrendPage.h"
#include "trends/ui/uTrendChartView.h"
#include "trends/ui/uTrendKey.h"

#include <QAreaSeries>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QHideEvent>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QShowEvent>
#include <QSvgGenerator>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/OpenFile.h"
#include "platform/Regional.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtText.h"
#include "trends/DataFileFollower.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// The agitators' colours, TL .. BR: none red or green (the alarm markers), none black
// (the temperature), none grey (heating), all far apart from each other.
const QColor AgitatorColors[TrendAgitators] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(148, 103, 189),
                                               QColor(140, 86, 75),  QColor(227, 119, 194), QColor(23, 190, 207)};
const QColor TemperatureColor(0, 0, 0);
const QColor RaisedColor(220, 0, 0);
const QColor ClearedColor(0, 170, 0);
const char* const Positions[TrendAgitators] = {"TL", "TR", "ML", "MR", "BL", "BR"};
// Door-open stretches, under the grid and the lines: a light yellow on the white ground,
// far from the band's light green and from every line and marker colour.
const QColor DoorShade(255, 220, 0, 110);
// Around each chart, beside what evens out the two plots' edges.
constexpr int ChartMargin = 2;

struct WindowChoice {
    const char* caption;
    TrendTime span; // 0: all
};
const WindowChoice Windows[] = {{"10 min", 10 * TrendMinute}, {"1 h", TrendHour},     {"8 h", 8 * TrendHour},
                                {"24 h", TrendDay},           {"7 d", 7 * TrendDay}, {"All", 0}};

QString Text(const std::string& s)
{
    return ToQString(s);
}

// A value range with a little room above and below, in round numbers; never empty. It
// has at most as many labels as the plot's height has room for (the chart draws a label
// closer than about 20 pixels to the next as "..."). Worked out on an axis of no chart,
// so that the shown axis changes only when the range does: every change lays the chart
// out again.
void Fit(QValueAxis* axis, double lo, double hi, double minimumSpan, qreal plotHeight)
{
    if (!(lo <= hi)) {
        lo = 0;
        hi = minimumSpan;
    }
    // Values that are not below zero (speeds, heating) get no axis below zero.
    const bool fromZero = lo >= 0;
    if (hi - lo < minimumSpan) {
        const double mid = (lo + hi) / 2;
        lo = mid - minimumSpan / 2;
        hi = mid + minimumSpan / 2;
        if (fromZero && lo < 0) {
            hi -= lo;
            lo = 0;
        }
    }
    const double room = (hi - lo) * 0.05;
    const double bottom = fromZero ? std::max(0.0, lo - room) : lo - room;
    const int most = plotHeight > 0 ? std::clamp(static_cast<int>(plotHeight / 20) + 1, 2, 6) : 6;
    QValueAxis nice;
    for (int ticks = std::min(5, most);; --ticks) {
        nice.setTickCount(ticks);
        nice.setRange(bottom, hi + room);
        nice.applyNiceNumbers();
        if (nice.tickCount() <= most || ticks == 2)
            break;
    }
    // Too short even for the roundest steps: the two ends alone are labelled.
    if (nice.tickCount() > most)
        nice.setTickCount(2);
    if (nice.min() != axis->min() || nice.max() != axis->max())
        axis->setRange(nice.min(), nice.max());
    if (nice.tickCount() != axis->tickCount())
        axis->setTickCount(nice.tickCount());
}

} // namespace

TTrendPage::TTrendPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TrendPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    for (const WindowChoice& w : Windows) {
        QPushButton* b = button("btnWindow", QString::fromLatin1(w.caption));
        b->setObjectName(QStringLiteral("btnWindow_") + QString::fromLatin1(w.caption).remove(QLatin1Char(' ')));
        b->setCheckable(true);
        const TrendTime span = w.span;
        connect(b, &QPushButton::clicked, this, [this, span] {
            if (span == 0)
                viewport_.ShowAll();
            else
                viewport_.SetWindow(span);
            ScheduleRedraw();
        });
        WindowButtons.push_back(b);
    }
    btnLive = button("btnLive", QStringLiteral("Live"));
    connect(btnLive, &QPushButton::clicked, this, [this] {
        if (ShowingFile())
            ShowLive();
        viewport_.GoLive();
        ScheduleRedraw();
    });
    row->addStretch(1);
    btnOpenFile = button("btnOpenFile", QStringLiteral("Open data file..."));
    btnPng = button("btnPng", QStringLiteral("PNG..."));
    btnSvg = button("btnSvg", QStringLiteral("SVG..."));
    btnCsv = button("btnCsv", QStringLiteral("CSV..."));
    column->addLayout(row);

    connect(btnOpenFile, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open data file"), FileDialogFolder(),
                                                          QStringLiteral("Data files (*.CSV *.csv *.TXT *.txt);;All files (*)"));
        if (!name.isEmpty())
            OpenDataFile(FromQString(name));
    });
    connect(btnPng, &QPushButton::clicked, this, [this] {
        std::string path;
        if (AskFile("Export plot as PNG", "png", "PNG image (*.png)|*.png", path))
            ExportPng(path);
    });
    connect(btnSvg, &QPushButton::clicked, this, [this] {
        std::string path;
        if (AskFile("Export plot as SVG", "svg", "SVG drawing (*.svg)|*.svg", path))
            ExportSvg(path);
    });
    connect(btnCsv, &QPushButton::clicked, this, [this] {
        std::string path;
        if (AskFile("Export visible range as CSV", "csv", "CSV file (*.csv)|*.csv", path))
            ExportCsv(path);
    });

    PlotArea = new QWidget(this);
    PlotArea->setObjectName(QStringLiteral("PlotArea"));
    auto* plots = new QVBoxLayout(PlotArea);
    plots->setContentsMargins(0, 0, 0, 0);
    plots->setSpacing(0);
    BuildCharts();
    plots->addWidget(tempView_, 1);
    plots->addWidget(speedView_, 1);
    plots->addWidget(Key);
    column->addWidget(PlotArea, 1);

    auto* bottom = new QHBoxLayout;
    Hover = new QLabel(this);
    Hover->setObjectName(QStringLiteral("Hover"));
    Hover->setTextFormat(Qt::PlainText);
    bottom->addWidget(Hover, 1);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 100);
    Progress->setMaximumWidth(120);
    Progress->hide();
    bottom->addWidget(Progress);
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setTextFormat(Qt::PlainText);
    bottom->addWidget(Status);
    column->addLayout(bottom);

    timer_ = new QTimer(this);
    // A whole-second timer, so that its look comes with the window's other once-a-second
    // checks instead of waking the window thread on its own.
    timer_->setTimerType(Qt::VeryCoarseTimer);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &TTrendPage::Look);
    SetStatus(QStringLiteral("Live data"));
}

TTrendPage::~TTrendPage()
{
    StopFile();
}

TTrendPage::Line TTrendPage::MakeLine(QChart* chart, const QColor& color, QValueAxis* y, QCategoryAxis* x, qreal width)
{
    Line line;
    QPen pen(color);
    pen.setWidthF(width);
    for (int i = 0; i < PiecesPerLine; ++i) {
        auto* s = new QLineSeries(chart);
        s->setPen(pen);
        s->setPointsVisible(false);
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
        line.pieces.push_back(s);
    }
    return line;
}

void TTrendPage::BuildCharts()
{
    auto makeChart = [this](QChart*& chart, TTrendChartView*& view, QCategoryAxis*& x) {
        chart = new QChart;
        chart->legend()->hide();
        chart->setMargins(QMargins(ChartMargin, ChartMargin, ChartMargin, ChartMargin));
        connect(chart, &QChart::plotAreaChanged, this, &TTrendPage::AlignPlots);
        chart->setBackgroundRoundness(0);
        chart->setAnimationOptions(QChart::NoAnimation);
        x = new QCategoryAxis(chart);
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        QFont f = x->labelsFont();
        f.setPointSizeF(7);
        x->setLabelsFont(f);
        chart->addAxis(x, Qt::AlignBottom);
        view = new TTrendChartView(chart, this, DoorShade);
        view->setObjectName(QStringLiteral("TrendChart"));
    };
    makeChart(tempChart_, tempView_, tempX_);
    makeChart(speedChart_, speedView_, speedX_);
    tempX_->setLabelsVisible(false);

    auto valueAxis = [](QChart* chart, Qt::Alignment side, const QString& title) {
        auto* a = new QValueAxis(chart);
        QFont f = a->labelsFont();
        f.setPointSizeF(7);
        a->setLabelsFont(f);
        a->setTitleFont(f);
        a->setTitleText(title);
        chart->addAxis(a, side);
        return a;
    };
    tempY_ = valueAxis(tempChart_, Qt::AlignLeft, QString::fromUtf8("\xC2\xB0" "C"));
    tempY_->setLabelFormat(QStringLiteral("%.1f"));
    heatY_ = valueAxis(tempChart_, Qt::AlignRight, QStringLiteral("Heating"));
    heatY_->setLabelFormat(QStringLiteral("%.0f"));
    heatY_->setGridLineVisible(false);
    speedY_ = valueAxis(speedChart_, Qt::AlignLeft, QStringLiteral("U/min"));
    speedY_->setLabelFormat(QStringLiteral("%.0f"));
    // The speeds again on the right, where the heating axis stands above: both plots
    // have the same edges (AlignPlots).
    speedRightY_ = valueAxis(speedChart_, Qt::AlignRight, QStringLiteral("U/min"));
    speedRightY_->setLabelFormat(QStringLiteral("%.0f"));
    speedRightY_->setGridLineVisible(false);

    auto area = [](QChart* chart, QLineSeries*& upper, QLineSeries*& lower, const QColor& color) {
        upper = new QLineSeries(chart);
        lower = new QLineSeries(chart);
        auto* a = new QAreaSeries(upper, lower);
        a->setPen(Qt::NoPen);
        a->setBrush(color);
        chart->addSeries(a);
        return a;
    };
    // Drawn first, so that the lines lie on top.
    band_ = area(tempChart_, bandUpper_, bandLower_, QColor(120, 200, 120, 70));
    band_->attachAxis(tempX_);
    band_->attachAxis(tempY_);

    setPoint_ = MakeLine(tempChart_, QColor(30, 120, 30), tempY_, tempX_, 1);
    for (QLineSeries* s : setPoint_.pieces) {
        QPen pen = s->pen();
        pen.setStyle(Qt::DashLine);
        s->setPen(pen);
    }
    heat_ = MakeLine(tempChart_, QColor(160, 160, 160), heatY_, tempX_, 1);
    temp_ = MakeLine(tempChart_, TemperatureColor, tempY_, tempX_, 1);
    for (int k = 0; k < TrendAgitators; ++k)
        speed_[k] = MakeLine(speedChart_, AgitatorColors[k], speedY_, speedX_, 1);

    auto markers = [this](const QColor& color) {
        auto* s = new QScatterSeries(speedChart_);
        s->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        s->setMarkerSize(7);
        s->setColor(color);
        s->setBorderColor(color);
        speedChart_->addSeries(s);
        s->attachAxis(speedX_);
        s->attachAxis(speedY_);
        return s;
    };
    raised_ = markers(RaisedColor);
    cleared_ = markers(ClearedColor);

    // The key of both charts, in the colours their series were given above.
    auto color = [](const Line& line) { return line.pieces.front()->pen().color(); };
    std::vector<TTrendKeyEntry> key{
        {QStringLiteral("Temperature"), color(temp_)},
        {QStringLiteral("Set point"), color(setPoint_), TTrendKeyEntry::Line, Qt::DashLine},
        {QStringLiteral("Alarm band"), band_->brush().color(), TTrendKeyEntry::Shade},
        {QStringLiteral("Heating"), color(heat_)},
        {QStringLiteral("Door open"), DoorShade, TTrendKeyEntry::Shade},
        {QStringLiteral("Alarm raised"), raised_->color(), TTrendKeyEntry::Marker},
        {QStringLiteral("Alarm cleared"), cleared_->color(), TTrendKeyEntry::Marker}};
    for (int k = 0; k < TrendAgitators; ++k)
        key.push_back({QString::fromLatin1(Positions[k]), color(speed_[k])});
    Key = new TTrendKey(std::move(key), PlotArea);
}

void TTrendPage::AlignPlots()
{
    if (!tempChart_ || !speedChart_)
        return;
    // One time axis for both plots: each chart lays out its own axes, then the side
    // with the narrower axes gets the difference as margin, so that both plots have the
    // same left and right edges and a time is at the same column in both. Called when
    // either plot area changes; once aligned it changes nothing more.
    QChart* charts[2] = {tempChart_, speedChart_};
    qreal left[2], right[2];
    for (int i = 0; i < 2; ++i) {
        const QRectF plot = charts[i]->plotArea();
        const QMargins m = charts[i]->margins();
        if (plot.width() <= 0)
            return; // not laid out yet
        left[i] = plot.left() - m.left();
        right[i] = charts[i]->size().width() - plot.right() - m.right();
    }
    const qreal wideLeft = std::max(left[0], left[1]), wideRight = std::max(right[0], right[1]);
    for (int i = 0; i < 2; ++i) {
        QMargins m = charts[i]->margins();
        m.setLeft(ChartMargin + static_cast<int>(std::lround(wideLeft - left[i])));
        m.setRight(ChartMargin + static_cast<int>(std::lround(wideRight - right[i])));
        if (m != charts[i]->margins())
            charts[i]->setMargins(m);
    }
}

QRectF TTrendPage::PlotRect(int chart) const
{
    return (chart == 0 ? tempChart_ : speedChart_)->plotArea();
}

TrendTime TTrendPage::TimeAtColumn(int chart, int x) const
{
    const TTrendChartView* view = chart == 0 ? tempView_ : speedView_;
    return view->TimeAt(QPoint(x, view->height() / 2));
}

const TrendStore& TTrendPage::Store() const
{
    return fileStore_ ? *fileStore_ : LiveTrend();
}

TrendTime TTrendPage::Newest() const
{
    if (fileStore_)
        return std::max(fileStore_->LastTime(), fileStore_->FirstTime() + TrendViewport::MinSpan);
    // Live: the right end is now, so a silent device shows as an empty stretch.
    return std::max(TrendTimeOf(Clock().Now()), LiveTrend().LastTime());
}

TrendTime TTrendPage::Oldest() const
{
    const TrendTime first = Store().FirstTime();
    return first != 0 ? first : Newest();
}

void TTrendPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_->start();
    Redraw();
}

void TTrendPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Points per pixel column and the axes' labels follow the new size.
    if (isVisible())
        ScheduleRedraw();
}

void TTrendPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void TTrendPage::ScheduleRedraw()
{
    if (redrawQueued_ || !isVisible())
        return;
    redrawQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        redrawQueued_ = false;
        Redraw();
    });
}

void TTrendPage::Zoom(double factor, TrendTime anchor)
{
    viewport_.Zoom(factor, anchor, Oldest(), Newest());
    ScheduleRedraw();
}

void TTrendPage::Pan(TrendTime delta)
{
    viewport_.Pan(delta, Oldest(), Newest());
    ScheduleRedraw();
}

void TTrendPage::Select(TrendTime a, TrendTime b)
{
    viewport_.Select(a, b);
    ScheduleRedraw();
}

void TTrendPage::Feed(Line& line, const std::vector<TrendPoint>& points)
{
    const std::vector<std::vector<TrendPoint>> pieces = SplitAtBreaks(points, line.pieces.size());
    for (size_t i = 0; i < line.pieces.size(); ++i) {
        QList<QPointF> list;
        if (i < pieces.size()) {
            list.reserve(static_cast<qsizetype>(pieces[i].size()));
            for (const TrendPoint& p : pieces[i])
                list.append(QPointF(static_cast<qreal>(p.time), p.value));
        }
        if (list.isEmpty() && line.pieces[i]->count() == 0)
            continue;
        line.pieces[i]->replace(list);
    }
}

int TTrendPage::PlotColumns() const
{
    return std::max(50, static_cast<int>(tempChart_->plotArea().width()));
}

void TTrendPage::Redraw()
{
    ++redraws_;
    const TrendStore& store = Store();
    shownVersion_ = store.Version();
    const TrendRange range = viewport_.Range(Oldest(), Newest());
    shown_ = range;
    const int columns = PlotColumns();
    const TrendPlotData d = store.Query(range.from, range.to, columns);

    // Value ranges from what is shown (and the band, for live data).
    auto extent = [](const std::vector<TrendPoint>& pts, double& lo, double& hi) {
        for (const TrendPoint& p : pts)
            if (!p.IsBreak()) {
                lo = std::min(lo, p.value);
                hi = std::max(hi, p.value);
            }
    };
    const double inf = std::numeric_limits<double>::infinity();
    double tLo = inf, tHi = -inf, hLo = inf, hHi = -inf, sLo = 0, sHi = -inf;
    extent(d.series[ts_Temperature], tLo, tHi);
    extent(d.series[ts_Heating], hLo, hHi);
    for (int k = 0; k < TrendAgitators; ++k)
        extent(d.series[ts_Speed1 + k], sLo, sHi);
    const bool live = !fileStore_;
    if (live)
        for (const TrendBand& b : d.band) {
            tLo = std::min(tLo, b.setPoint - b.halfWidth);
            tHi = std::max(tHi, b.setPoint + b.halfWidth);
        }
    // Empty the series before the axes change, so that an axis change does not
    // recompute the old points of every series; they are filled afterwards.
    const QList<QPointF> none;
    for (Line* line : {&temp_, &heat_, &setPoint_, &speed_[0], &speed_[1], &speed_[2], &speed_[3], &speed_[4], &speed_[5]})
        for (QLineSeries* s : line->pieces)
            if (s->count() > 0)
                s->replace(none);
    for (QLineSeries* s : {bandUpper_, bandLower_})
        if (s->count() > 0)
            s->replace(none);
    raised_->replace(none);
    cleared_->replace(none);

    Fit(tempY_, tLo, tHi, 1.0, tempChart_->plotArea().height());
    Fit(heatY_, hLo, hHi, 10.0, tempChart_->plotArea().height());
    Fit(speedY_, sLo, sHi, 10.0, speedChart_->plotArea().height());
    if (speedRightY_->min() != speedY_->min() || speedRightY_->max() != speedY_->max())
        speedRightY_->setRange(speedY_->min(), speedY_->max());
    if (speedRightY_->tickCount() != speedY_->tickCount())
        speedRightY_->setTickCount(speedY_->tickCount());

    for (QCategoryAxis* x : {tempX_, speedX_}) {
        x->setRange(static_cast<qreal>(range.from), static_cast<qreal>(range.to));
        for (const QString& label : x->categoriesLabels())
            x->remove(label);
        x->setStartValue(static_cast<qreal>(range.from));
        // The file's clock: a repeated hour is labelled as the file has it. The axis
        // keeps one category per label, so a label that comes again (the repeated hour,
        // the same hour on another day) is told apart by invisible spaces.
        QStringList used;
        for (const TrendTick& t : TimeTicks(range.from, range.to, std::max(2, columns / 90),
                                            Store().ClockShifts(range.from, range.to))) {
            QString label = Text(t.label);
            while (used.contains(label))
                label += QChar(0x200B);
            used << label;
            x->append(label, static_cast<qreal>(t.time));
        }
    }

    Feed(temp_, d.series[ts_Temperature]);
    Feed(heat_, d.series[ts_Heating]);
    for (int k = 0; k < TrendAgitators; ++k)
        Feed(speed_[k], d.series[ts_Speed1 + k]);

    // The set point as steps and the band around it, from the band in force at the
    // start to the right end.
    std::vector<TrendPoint> sp;
    QList<QPointF> upper, lower;
    if (live) {
        for (size_t i = 0; i < d.band.size(); ++i) {
            const TrendBand& b = d.band[i];
            const TrendTime a = std::max(b.time, range.from);
            const TrendTime e = i + 1 < d.band.size() ? d.band[i + 1].time : range.to;
            if (e < a)
                continue;
            sp.push_back(TrendPoint{a, b.setPoint});
            sp.push_back(TrendPoint{e, b.setPoint});
            upper << QPointF(static_cast<qreal>(a), b.setPoint + b.halfWidth)
                  << QPointF(static_cast<qreal>(e), b.setPoint + b.halfWidth);
            lower << QPointF(static_cast<qreal>(a), b.setPoint - b.halfWidth)
                  << QPointF(static_cast<qreal>(e), b.setPoint - b.halfWidth);
        }
    }
    Feed(setPoint_, sp);
    bandUpper_->replace(upper);
    bandLower_->replace(lower);

    tempView_->SetShading(d.door, range);
    speedView_->SetShading(d.door, range);

    QList<QPointF> up, down;
    const qreal bottom = speedY_->min();
    for (const TrendMarker& m : d.markers)
        (m.raised ? up : down).append(QPointF(static_cast<qreal>(m.time), bottom));
    raised_->replace(up);
    cleared_->replace(down);

    for (size_t i = 0; i < WindowButtons.size(); ++i)
        WindowButtons[i]->setChecked(Windows[i].span == 0 ? viewport_.All()
                                                          : (!viewport_.All() && viewport_.Span() == Windows[i].span));
    btnLive->setEnabled(ShowingFile() || !viewport_.Live());
}

void TTrendPage::Look()
{
    // Following the live values the range moves with the clock: redrawn once it has
    // moved by a step (LiveRedrawStep; at 1 h, a minute). A file followed to its end, or
    // any other range, changes only with new data.
    if (viewport_.Live() && !ShowingFile()) {
        if (LiveRedrawDue(shown_.to, Newest(), viewport_.Span(), PlotColumns()))
            Redraw();
    } else if (Store().Version() != shownVersion_) {
        Redraw();
    }
}

const TTrendPage::Line& TTrendPage::LineOf(int series) const
{
    return series == ts_Temperature ? temp_ : series == ts_Heating ? heat_ : speed_[series - ts_Speed1];
}

int TTrendPage::PointCount(int series) const
{
    int n = 0;
    for (const QLineSeries* s : LineOf(series).pieces)
        n += static_cast<int>(s->count());
    return n;
}

int TTrendPage::PieceCount(int series) const
{
    int n = 0;
    for (const QLineSeries* s : LineOf(series).pieces)
        n += s->count() > 0 ? 1 : 0;
    return n;
}

int TTrendPage::DoorStretchCount() const
{
    return static_cast<int>(tempView_->ShadedStretches());
}

int TTrendPage::MarkerCount() const
{
    return static_cast<int>(raised_->count() + cleared_->count());
}

bool TTrendPage::Ticking() const
{
    return timer_->isActive();
}

void TTrendPage::HoverAt(TrendTime t)
{
    const double perPixel = tempView_->MsPerPixel();
    TrendSample s;
    if (!Store().SampleNear(t, static_cast<TrendTime>(std::max(3.0 * perPixel, 1000.0)), s)) {
        Hover->setText(Text(DateTimeText(DateTimeOfTrend(Store().ClockTime(t)))));
        return;
    }
    std::string text = DateTimeText(DateTimeOfTrend(Store().ClockTime(s.time)));
    if (!s.Answered()) {
        text += "  no answer";
    } else {
        text += "  " + NumberToText(0, 1, s.temperature) + " \xC2\xB0" "C  heating " + NumberToText(0, 0, s.heating);
        if (s.flags & trendflag::Door)
            text += "  door open";
        for (int k = 1; k <= TrendAgitators; ++k) {
            text += std::string("  ") + Positions[k - 1] + " ";
            text += s.SpeedValid(k) ? NumberToText(0, 0, s.speed[k - 1]) : std::string("-");
        }
    }
    // An alarm close by.
    const TrendTime reach = static_cast<TrendTime>(std::max(3.0 * perPixel, 1000.0));
    const std::vector<TrendMarker> near = Store().Markers(t - reach, t + reach);
    if (!near.empty())
        text += "  [" + near.back().text + "]";
    Hover->setText(Text(text));
}

QString TTrendPage::HoverText() const
{
    return Hover->text();
}

QString TTrendPage::StatusText() const
{
    return statusText_;
}

void TTrendPage::SetStatus(const QString& text)
{
    statusText_ = text;
    Status->setText(text);
}

bool TTrendPage::AskFile(const char* title, const char* extension, const char* filter, std::string& path)
{
    SaveDialogOptions options;
    options.title = title;
    options.defaultExtension = extension;
    options.filter = filter;
    // A name that says what the export holds, in the folder of the program's files.
    options.initialFileName = TrendExportFileName(ExportSource(), Store().ClockTime(shown_.from),
                                                  Store().ClockTime(shown_.to), extension);
    return Dialogs().SaveFile(options, path);
}

TrendExportSource TTrendPage::ExportSource() const
{
    TrendExportSource source;
    source.label = IncubatorLabel;
    if (DeviceName != "(unknown)")
        source.device = DeviceName;
    source.file = fileName_;
    return source;
}

QString TTrendPage::ExportTitle() const
{
    // The dates and times as the plot's clock read them, in the regional formats.
    const double from = DateTimeOfTrend(Store().ClockTime(shown_.from));
    const double to = DateTimeOfTrend(Store().ClockTime(shown_.to));
    return Text(TrendExportTitle(ExportSource(), ShortDateText(from), LongTimeText(from), ShortDateText(to),
                                 LongTimeText(to)));
}

namespace {

// The title line above an exported plot: its height, and the line drawn.
int TitleHeight(const QFont& font)
{
    return QFontMetrics(font).height() + 8;
}

void DrawTitle(QPainter& painter, const QFont& font, int width, const QString& title)
{
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(6, 0, width - 12, TitleHeight(font)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     title);
}

// An export into its file, opened without waiting: a FIFO or a device chosen as the
// target is refused with a box naming it.
bool WriteExport(const std::string& path, const std::string& data)
{
    std::string error;
    if (!WriteRegularFile(path, data, error)) {
        Dialogs().WarningOk("Cannot write " + path + ": " + error);
        return false;
    }
    return true;
}

std::string Bytes(const QByteArray& a)
{
    return std::string(a.constData(), static_cast<size_t>(a.size()));
}

} // namespace

bool TTrendPage::ExportPng(const std::string& path)
{
    // The plot below a title line that says what it shows.
    const QPixmap plot = PlotArea->grab();
    const QFont font = this->font();
    const int title = TitleHeight(font);
    // In the grab's device pixels (a high-density screen grabs more pixels than the
    // widget's size); the painter works in the widget's.
    const qreal ratio = plot.devicePixelRatio();
    QImage image(plot.width(), plot.height() + qRound(title * ratio), QImage::Format_RGB32);
    if (!plot.isNull() && !image.isNull()) {
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawTitle(painter, font, PlotArea->width(), ExportTitle());
        painter.drawPixmap(QPointF(0, title), plot);
    }
    QByteArray data;
    QBuffer buffer(&data);
    if (plot.isNull() || image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        Dialogs().WarningOk("Cannot write " + path);
        return false;
    }
    return WriteExport(path, Bytes(data));
}

bool TTrendPage::ExportSvg(const std::string& path)
{
    QByteArray data;
    QBuffer buffer(&data);
    QSvgGenerator svg;
    const QFont font = this->font();
    const int title = TitleHeight(font);
    const QSize size(PlotArea->width(), PlotArea->height() + title);
    const QString text = ExportTitle();
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(text);
    QPainter painter;
    if (!painter.begin(&svg)) {
        Dialogs().WarningOk("Cannot write " + path);
        return false;
    }
    painter.fillRect(QRect(0, 0, size.width(), title), Qt::white);
    DrawTitle(painter, font, size.width(), text);
    PlotArea->render(&painter, QPoint(0, title));
    painter.end();
    if (data.isEmpty()) {
        Dialogs().WarningOk("Cannot write " + path);
        return false;
    }
    return WriteExport(path, Bytes(data));
}

bool TTrendPage::ExportCsv(const std::string& path)
{
    return WriteExport(path, TrendCsv(Store(), shown_.from, shown_.to, !fileStore_));
}

// ---------------------------------------------------------------------------------
// Data files

void TTrendPage::StopFile()
{
    ++fileGeneration_; // what a stopped follower posted is not taken
    if (follower_) {
        follower_->Stop();
        follower_.reset();
    }
    loading_ = false;
    Progress->hide();
}

void TTrendPage::ShowLive()
{
    StopFile();
    fileStore_.reset();
    fileName_.clear();
    SetStatus(QStringLiteral("Live data"));
    ScheduleRedraw();
}

void TTrendPage::OpenDataFile(const std::string& path)
{
    // Looked at without waiting before anything changes: a FIFO, a device, a socket or
    // a folder is refused at once, and the page goes on showing what it showed.
    std::string refusal;
    const int fd = OpenRegularFile(path, O_RDONLY, refusal);
    if (fd < 0) {
        Dialogs().WarningOk("Cannot open the data file " + path + ": " + refusal);
        return;
    }
    ::close(fd);
    StopFile();
    follower_ = std::make_unique<TDataFileFollower>(path);
    // An empty store until the follower has sized the file's own from its first and
    // last lines: nothing of the file is read on this thread.
    fileStore_ = std::make_shared<TrendStore>();
    const unsigned generation = ++fileGeneration_;
    fileName_ = path;
    loading_ = true;
    viewport_.ShowAll();
    Progress->setValue(0);
    Progress->show();
    SetStatus(Text(path) + QStringLiteral(": reading..."));

    // Everything the follower shows goes through queued calls to the window thread,
    // taken only while this file is still the page's (not after "Live" or another file).
    auto post = [this, generation](auto fn) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, fn = std::move(fn)] {
                if (generation == fileGeneration_)
                    fn();
            },
            Qt::QueuedConnection);
    };
    TFollowerEvents events;
    events.sized = [this, post](std::shared_ptr<TrendStore> store) { post([this, store] { fileStore_ = store; }); };
    events.progress = [this, post](int percent) { post([this, percent] { Progress->setValue(percent); }); };
    events.failed = [this, post](const std::string& text) {
        post([this, text] {
            loading_ = false;
            Progress->hide();
            SetStatus(Text(text));
        });
    };
    events.read = [this, post](const std::string& text) {
        post([this, text] {
            loading_ = false;
            Progress->hide();
            SetStatus(Text(text));
            ScheduleRedraw();
        });
    };
    events.changed = [this, post](const std::string& text) { post([this, text] { SetStatus(Text(text)); }); };
    follower_->Start(nullptr, std::move(events));
}

} // namespace tepora
