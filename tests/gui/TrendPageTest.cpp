// The "Trend" page in the main window, offscreen: answers fed on the polling side show
// as series (an offline agitator as a gap), the page does not redraw while hidden, and
// the exports write a PNG, an SVG and a CSV whose header names the columns.
#include <QApplication>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <array>
#include <cmath>
#include <filesystem>

#include <sys/stat.h>
#include <vector>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <fstream>

#include "alarms/Alarms.h"
#include "common/Msgs.h"
#include "incubator/IncRecord.h"
#include "monitoring/StatusDecoder.h"
#include "monitoring/TrendFeed.h"
#include "platform/Regional.h"
#include "platform/qt/QtText.h"
#include "shell/uMain.h"
#include "trends/ui/uTrendKey.h"
#include "trends/ui/uTrendPage.h"
#include "trends/TrendView.h"
#include "values/ProgramValues.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

TEST(TrendPageWindow, FedAnswersShowAndExport)
{
    ResetProgramValues();
    ResetMsgs();
    ResetStatusDecoder();
    LiveTrend().Clear();
    ZEVO_Inc = TZEVO_Inc{};
    ZEVO_Inc.TempSetPoint = 37.0;
    ZEVO_Inc.TempAlarm = 0.5;
    ZEVO_Inc.UMin = 150;
    ZEVO_Inc.UMinDelta = 5;
    InitIncRecord();
    ZEVO_Inc.IncName = "INC-6";
    ZEVO_Inc.TempAlarmOn = 1;
    ZEVO_Inc.AgitAlarmOn = 1;
    RS232Port.Connected = 1; // the alarm state's link: connected
    hWinSIO = 3;
    StartAlarms(TAlarmSettings{});
    TempDir dir;
    ScopedFakeClock clock;
    ScopedDialogs scripted;

    {
        TfMain window;
        window.resize(900, 600);
        window.show();
        ASSERT_NE(window.TrendPage, nullptr);
        const int index = window.PageControl->indexOf(window.TrendPage);
        ASSERT_EQ(index, window.PageControl->count() - 1);
        EXPECT_EQ(FromQString(window.PageControl->tabText(index)), "Trend");
        TTrendPage& page = *window.TrendPage;

        // Ten minutes of answers on the polling side; TR offline for two minutes in the
        // middle, the temperature out of its band for a while.
        std::thread poller([&] {
            for (int i = 0; i < 4000; ++i) {
                const bool trOnline = i < 1500 || i >= 2300;
                const int temp = (i >= 2000 && i < 2500) ? 390 : 370 + i % 3;
                const std::string answer = "TZ=" + std::to_string(temp) + ";000000;35;" + (trOnline ? "11" : "10") +
                                           "0000;000000;150;" + std::to_string(150 + i % 5) + ";0;0;0;0;1;#";
                clock.clock.Advance(0.15);
                const TStatusValues values = DecodeStatusAnswer(answer);
                FeedTrend(values);
                AlarmsAfterAnswer(values);
            }
        });
        poller.join();
        QApplication::processEvents();

        // Hidden page: nothing drawn.
        const int before = page.RedrawCount();
        QApplication::processEvents();
        EXPECT_EQ(page.RedrawCount(), before);

        window.PageControl->setCurrentIndex(index);
        QApplication::processEvents();
        EXPECT_GT(page.RedrawCount(), before); // shown: drawn at once
        page.WindowButtons[0]->click();        // 10 min
        page.Redraw();
        const TrendRange r = page.ShownRange();
        EXPECT_EQ(r.to - r.from, 10 * TrendMinute);
        const int width = page.PlotArea->width();
        EXPECT_GT(page.PointCount(ts_Temperature), 100);
        EXPECT_LE(page.PointCount(ts_Temperature), 2 * width + 2);
        EXPECT_GT(page.PointCount(ts_Heating), 0);
        EXPECT_GT(page.PointCount(ts_Speed1), 0);
        EXPECT_GT(page.PointCount(ts_Speed1 + 1), 0);
        EXPECT_EQ(page.PointCount(ts_Speed1 + 2), 0); // ML never online
        EXPECT_EQ(page.PieceCount(ts_Speed1), 1);
        EXPECT_EQ(page.PieceCount(ts_Speed1 + 1), 2); // TR broken where it was offline
        // The alarm state's changes as markers, in order: TR offline, too warm, TR back, in band.
        std::vector<std::string> markers;
        for (const TrendMarker& m : LiveTrend().Markers(r.from, r.to))
            markers.push_back(std::string(m.raised ? "+" : "-") + m.text);
        const std::string tr = AlarmName(TAlarmId{TAlarmKind::AgitatorOffline, 2});
        const std::string temp = AlarmName(TAlarmId{TAlarmKind::Temperature, 0});
        EXPECT_EQ(markers, (std::vector<std::string>{"+" + tr, "+" + temp, "-" + tr, "-" + temp}));
        EXPECT_EQ(page.MarkerCount(), 4);

        // The hover text names the time and the values under the cursor.
        page.HoverAt(TrendTimeOf(clock.clock.Now()) - TrendMinute);
        EXPECT_NE(page.HoverText().indexOf(QStringLiteral("TL 150")), -1) << FromQString(page.HoverText());

        const std::string png = dir.File("plot.png");
        const std::string svg = dir.File("plot.svg");
        const std::string csv = dir.File("range.csv");
        ASSERT_TRUE(page.ExportPng(png));
        ASSERT_TRUE(page.ExportSvg(svg));
        ASSERT_TRUE(page.ExportCsv(csv));
        const QImage image(ToQString(png));
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), page.PlotArea->width());
        EXPECT_GT(std::filesystem::file_size(svg), 0u);
        EXPECT_NE(ReadFileBytes(svg).find("<svg"), std::string::npos);

        const std::string text = ReadFileBytes(csv);
        const std::string header = text.substr(0, text.find("\r\n"));
        std::string expected;
        for (const std::string& c : TrendCsvColumns())
            expected += (expected.empty() ? "" : ",") + c;
        EXPECT_EQ(header, expected);
        EXPECT_NE(header.find("temperature_min_C"), std::string::npos);
        EXPECT_NE(header.find("speed_BR_max_rpm"), std::string::npos);
        size_t rows = 0;
        for (char c : text)
            rows += c == '\n' ? 1 : 0;
        EXPECT_GT(rows, 3000u); // the answers of the last ten minutes

        // Hidden again: the one-second redraw stops.
        window.PageControl->setCurrentIndex(0);
        QApplication::processEvents();
        EXPECT_FALSE(page.Ticking());
    }
    StopAlarms();
    RS232Port.Connected = 0;
    LiveTrend().Clear();
    ResetMsgs();
    ResetProgramValues();
}

TEST(TrendPageWindow, LivePageRedrawsOnceTheRangeMovedByAStep)
{
    // Opened on the Trend page, following live data over the default hour: a pixel
    // column's time on the clock moves the picture by less than a step (a minute), so the
    // page's once-a-second look finds nothing to draw; a step's time later it draws.
    ResetProgramValues();
    LiveTrend().Clear();
    ScopedFakeClock clock;
    ScopedDialogs scripted;
    TfMain window;
    window.resize(900, 600);
    EXPECT_FALSE(window.ShowPage(QStringLiteral("Nowhere")));
    EXPECT_EQ(window.PageControl->currentIndex(), 0);
    ASSERT_TRUE(window.ShowPage(QStringLiteral("Trend")));
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.PageControl->currentWidget(), window.TrendPage);
    TTrendPage& page = *window.TrendPage;
    const double columnSeconds = 3600.0 / page.PlotColumns();
    ASSERT_GT(columnSeconds, 1.5);
    ASSERT_LT(columnSeconds, 50.0);

    const int before = page.RedrawCount();
    clock.clock.Advance(columnSeconds + 1.0);
    page.Look(); // as the page's once-a-second timer does
    EXPECT_EQ(page.RedrawCount(), before);
    clock.clock.Advance(60.0 - columnSeconds - 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.RedrawCount() > before; }, 5000));
}

// A data file followed to its end: drawn once it has been read, not again while it
// stays as it is, and again once a line is added.
TEST(TrendPageWindow, FollowedDataFileRedrawsOnlyWhenItGrows)
{
    TempDir dir;
    const std::string path = dir.File("run.CSV");
    const std::string values = ";37.2;0;0;0;1;1;35;1;1;0;0;0;0;0;0;0;0;0;0;150;148;0;0;0;0\r\n";
    std::string text;
    for (int m = 0; m < 30; ++m)
        text += "2026-12-21 14:" + std::string(m < 10 ? "0" : "") + std::to_string(m) + ":00" + values;
    WriteFileBytes(path, text);

    TTrendPage page;
    page.resize(900, 500);
    page.show();
    QApplication::processEvents();
    page.OpenDataFile(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.StatusText().contains(QStringLiteral("30 lines")); }, 10000))
        << FromQString(page.StatusText());
    QApplication::processEvents();
    const TrendTime last = page.ShownRange().to;

    const int drawn = page.RedrawCount();
    // A line that does not read: the follower's next look counts it (the status says
    // so) and brings no data, so the page's look finds nothing to draw.
    auto append = [&](const std::string& line) { std::ofstream(path, std::ios::binary | std::ios::app) << line; };
    append("not a sample\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.StatusText().contains(QStringLiteral("1 lines could not be read")); },
                                10000))
        << FromQString(page.StatusText());
    page.Look(); // as the page's once-a-second timer does
    EXPECT_EQ(page.RedrawCount(), drawn);

    append("2026-12-21 14:45:00" + values);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.ShownRange().to > last; }, 10000));
    EXPECT_GT(page.RedrawCount(), drawn);
}

// A FIFO, a folder or a device chosen as the data file is refused at once with a box
// naming what it is (opening a FIFO for reading would wait for a writer for ever), and
// the page goes on showing the live data; an export into a FIFO is refused the same way.
TEST(TrendPageWindow, DataFileThatIsNoRegularFileIsRefusedAtOnce)
{
    TempDir dir;
    ScopedDialogs scripted;
    const std::string fifo = dir.File("pipe.CSV");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TTrendPage page;
    page.resize(900, 500);
    page.show();
    QApplication::processEvents();
    const QString status = page.StatusText();
    page.OpenDataFile(fifo);
    page.OpenDataFile(dir.Path().string());
    page.OpenDataFile("/dev/null");
    EXPECT_EQ(scripted.dialogs.Texts("warning"),
              (std::vector<std::string>{
                  "Cannot open the data file " + fifo + ": it is a FIFO (named pipe), not a regular file",
                  "Cannot open the data file " + dir.Path().string() + ": it is a folder, not a regular file",
                  "Cannot open the data file /dev/null: it is a character device, not a regular file"}));
    EXPECT_FALSE(page.ShowingFile());
    EXPECT_FALSE(page.Loading());
    EXPECT_EQ(page.StatusText(), status);

    scripted.dialogs.Clear();
    EXPECT_FALSE(page.ExportCsv(fifo));
    EXPECT_EQ(scripted.dialogs.Texts("warning"),
              std::vector<std::string>{"Cannot write " + fifo + ": it is a FIFO (named pipe), not a regular file"});
}

// A minute of open door in a ten-minute window: about a tenth of the plot's width is
// shaded, in one piece, where the chart's own background would otherwise be.
TEST(TrendPageWindow, DoorOpenStretchIsShaded)
{
    LiveTrend().Clear();
    ScopedFakeClock clock;
    const TrendTime t0 = TrendTimeOf(clock.clock.Now());
    for (int i = 0; i < 4000; ++i) {
        TrendSample s;
        s.time = t0 + 150 * i;
        s.temperature = 37.0f;
        s.heating = 30;
        s.flags = trendflag::OnlineMask;
        if (i >= 2000 && i < 2400)
            s.flags |= trendflag::Door;
        LiveTrend().Append(s);
    }
    clock.clock.Set(DateTimeOfTrend(t0 + 150 * 4000));
    {
        TTrendPage page;
        page.resize(800, 500);
        page.show();
        page.WindowButtons[0]->click(); // 10 min
        page.Redraw();
        EXPECT_EQ(page.DoorStretchCount(), 1);

        // Columns shaded somewhere in the upper part of the temperature plot (a grid
        // line may cross a row), the shade blended over white.
        const QImage image = page.PlotArea->grab().toImage();
        auto shaded = [](QRgb p) {
            return qRed(p) > 245 && qGreen(p) > 230 && qGreen(p) < 250 && qBlue(p) > 135 && qBlue(p) < 155;
        };
        int count = 0, first = image.width(), last = -1;
        for (int x = 0; x < image.width(); ++x) {
            bool any = false;
            for (int y = image.height() / 16; y < image.height() / 6 && !any; ++y)
                any = shaded(image.pixel(x, y));
            if (any) {
                ++count;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        EXPECT_GT(count, image.width() / 20);
        EXPECT_LT(count, image.width() / 9);
        EXPECT_EQ(last - first + 1, count); // one piece

        // The drawing has it too.
        TempDir dir;
        const std::string svg = dir.File("door.svg");
        ASSERT_TRUE(page.ExportSvg(svg));
        EXPECT_NE(ReadFileBytes(svg).find("#ffdc00"), std::string::npos);
    }
    LiveTrend().Clear();
}

// Every colour the charts draw their series in is explained by the key, and the key
// names each of the page's lines.
TEST(TrendPageWindow, KeyExplainsEveryColourOfTheCharts)
{
    TTrendPage page;
    page.resize(1000, 500);
    page.show();
    ASSERT_NE(page.Key, nullptr);
    EXPECT_TRUE(page.Key->isVisible());
    std::vector<QRgb> explained;
    std::string names;
    for (const TTrendKeyEntry& e : page.Key->Entries()) {
        explained.push_back(e.color.rgba());
        names += FromQString(e.text) + ";";
    }
    EXPECT_EQ(names, "Temperature;Set point;Alarm band;Heating;Door open;Alarm raised;Alarm cleared;"
                     "TL;TR;ML;MR;BL;BR;");
    const auto views = page.findChildren<QChartView*>(QStringLiteral("TrendChart"));
    ASSERT_EQ(views.size(), 2);
    int series = 0;
    for (QChartView* view : views)
        for (QAbstractSeries* s : view->chart()->series()) {
            QColor used;
            if (auto* line = qobject_cast<QLineSeries*>(s))
                used = line->pen().color();
            else if (auto* area = qobject_cast<QAreaSeries*>(s))
                used = area->brush().color();
            else if (auto* scatter = qobject_cast<QScatterSeries*>(s))
                used = scatter->color();
            EXPECT_NE(std::find(explained.begin(), explained.end(), used.rgba()), explained.end())
                << FromQString(used.name());
            ++series;
        }
    EXPECT_GT(series, 0);
}

// However small the page, the value axes keep their labels readable: never closer than
// 20 pixels (closer ones the chart draws as "..."), and a resize lays them out again.
TEST(TrendPageWindow, AxisLabelsFitTheChartsHeight)
{
    TTrendPage page;
    const auto views = page.findChildren<QChartView*>(QStringLiteral("TrendChart"));
    ASSERT_EQ(views.size(), 2);
    page.show();
    for (const int height : {700, 300, 220}) {
        SCOPED_TRACE(height);
        page.resize(900, height);
        QApplication::processEvents();
        page.Redraw();
        QApplication::processEvents();
        for (QChartView* view : views) {
            const qreal plot = view->chart()->plotArea().height();
            ASSERT_GT(plot, 0);
            for (QAbstractAxis* a : view->chart()->axes(Qt::Vertical)) {
                auto* axis = qobject_cast<QValueAxis*>(a);
                ASSERT_NE(axis, nullptr);
                EXPECT_GE(axis->tickCount(), 2);
                if (axis->tickCount() > 2) {
                    EXPECT_GE(plot / (axis->tickCount() - 1), 20.0) << axis->tickCount() << " labels in " << plot;
                }
            }
        }
    }
}

// Speeds and the heating value are never below zero: their axes start at zero at the
// lowest, also when a value sits at zero (a stopped agitator, the heater off).
TEST(TrendPageWindow, AxesOfValuesNotBelowZeroStartAtZero)
{
    struct Case {
        const char* name;
        float heatingLow, heatingHigh, speedLow, speedHigh;
    };
    const Case cases[] = {
        {"all at zero", 0, 0, 0, 0},
        {"one agitator stopped, heater off at times", 0, 30, 0, 150},
        {"well above zero", 30, 35, 140, 160},
    };
    ScopedFakeClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveTrend().Clear();
        for (int i = 0; i < 400; ++i) {
            clock.clock.Advance(0.15);
            TrendSample s;
            s.time = TrendTimeOf(clock.clock.Now());
            s.temperature = 37.0f;
            s.heating = i % 2 ? c.heatingLow : c.heatingHigh;
            s.flags = trendflag::OnlineMask;
            for (int k = 0; k < TrendAgitators; ++k)
                s.speed[k] = k == 0 ? c.speedLow : c.speedHigh;
            LiveTrend().Append(s);
        }
        TTrendPage page;
        page.resize(1000, 500);
        page.show();
        QApplication::processEvents();
        page.WindowButtons[0]->click(); // 10 min
        page.Redraw();
        const auto views = page.findChildren<QChartView*>(QStringLiteral("TrendChart"));
        ASSERT_EQ(views.size(), 2);
        int checked = 0;
        for (QChartView* view : views)
            for (QAbstractAxis* a : view->chart()->axes(Qt::Vertical)) {
                auto* axis = qobject_cast<QValueAxis*>(a);
                ASSERT_NE(axis, nullptr);
                if (axis->titleText() == QStringLiteral("Heating") || axis->titleText() == QStringLiteral("U/min")) {
                    EXPECT_GE(axis->min(), 0.0) << FromQString(axis->titleText());
                    const double low = axis->titleText() == QStringLiteral("Heating") ? c.heatingLow : c.speedLow;
                    const double high = axis->titleText() == QStringLiteral("Heating") ? c.heatingHigh : c.speedHigh;
                    EXPECT_LE(axis->min(), low) << FromQString(axis->titleText());
                    EXPECT_GT(axis->max(), high) << FromQString(axis->titleText());
                    ++checked;
                }
            }
        EXPECT_EQ(checked, 3); // heating, the speeds on the left and again on the right
    }
    LiveTrend().Clear();
}

} // namespace
} // namespace tepora::testing

namespace tepora::testing {
namespace {

// The two plots share one time axis at every width: the same left and right edges
// (both with an axis on the right), the same time ticks (so the grid lines meet), time
// labels only below, and the hover of either plot reads the same time at a column as
// the axis puts there: the range's ends at the plot's edges.
TEST(TrendPageWindow, BothPlotsShareOneTimeAxis)
{
    LiveTrend().Clear();
    ScopedFakeClock clock;
    for (int i = 0; i < 4000; ++i) {
        clock.clock.Advance(0.15);
        TrendSample s;
        s.time = TrendTimeOf(clock.clock.Now());
        s.temperature = 37.0f + (i % 50) * 0.01f;
        s.heating = 30;
        s.flags = trendflag::OnlineMask;
        for (int k = 0; k < TrendAgitators; ++k)
            s.speed[k] = 1200 + k;
        LiveTrend().Append(s);
    }
    TTrendPage page;
    page.show();
    const auto views = page.findChildren<QChartView*>(QStringLiteral("TrendChart"));
    ASSERT_EQ(views.size(), 2);
    for (const int width : {640, 1000, 1600}) {
        SCOPED_TRACE(width);
        page.resize(width, 600);
        QApplication::processEvents();
        page.WindowButtons[0]->click(); // 10 min
        page.Redraw();
        // The charts lay out, then even out their edges: a second layout.
        for (int k = 0; k < 3; ++k)
            QApplication::processEvents();

        const QRectF upper = page.PlotRect(0), lower = page.PlotRect(1);
        EXPECT_EQ(views[0]->mapTo(&page, QPoint(0, 0)).x(), views[1]->mapTo(&page, QPoint(0, 0)).x());
        // Within the rounding of the charts' own layout.
        EXPECT_NEAR(upper.left(), lower.left(), 0.5);
        EXPECT_NEAR(upper.right(), lower.right(), 0.5);
        EXPECT_GT(upper.width(), width * 0.7);
        EXPECT_GT(upper.height(), 50);
        EXPECT_GT(lower.height(), 50);
        for (QChartView* view : views) {
            EXPECT_EQ(view->chart()->axes(Qt::Vertical).size(), 2);
            EXPECT_FALSE(view->chart()->axes(Qt::Vertical, nullptr).isEmpty());
            int right = 0;
            for (QAbstractAxis* a : view->chart()->axes(Qt::Vertical))
                right += a->alignment() == Qt::AlignRight ? 1 : 0;
            EXPECT_EQ(right, 1);
        }

        // One set of time ticks, labelled below only.
        auto* upperX = qobject_cast<QCategoryAxis*>(views[0]->chart()->axes(Qt::Horizontal).value(0));
        auto* lowerX = qobject_cast<QCategoryAxis*>(views[1]->chart()->axes(Qt::Horizontal).value(0));
        ASSERT_NE(upperX, nullptr);
        ASSERT_NE(lowerX, nullptr);
        EXPECT_FALSE(upperX->labelsVisible());
        EXPECT_TRUE(lowerX->labelsVisible());
        ASSERT_GE(lowerX->count(), 2);
        EXPECT_EQ(upperX->categoriesLabels(), lowerX->categoriesLabels());
        for (const QString& label : lowerX->categoriesLabels())
            EXPECT_EQ(upperX->endValue(label), lowerX->endValue(label));
        EXPECT_EQ(upperX->min(), lowerX->min());
        EXPECT_EQ(upperX->max(), lowerX->max());

        // The hover's time at a column is the same over either plot, and the axis'.
        const TrendRange r = page.ShownRange();
        const double perPixel = static_cast<double>(r.to - r.from) / lower.width();
        const int left = static_cast<int>(lower.left()), right = static_cast<int>(lower.right());
        for (const int x : {left, (left + right) / 2, right}) {
            EXPECT_LE(std::abs(static_cast<double>(page.TimeAtColumn(0, x) - page.TimeAtColumn(1, x))), perPixel / 2) << x;
            const double onAxis = r.from + (x - lower.left()) / lower.width() * static_cast<double>(r.to - r.from);
            EXPECT_LE(std::abs(static_cast<double>(page.TimeAtColumn(1, x)) - onAxis), perPixel) << x;
        }
        EXPECT_LE(std::abs(static_cast<double>(page.TimeAtColumn(1, left) - r.from)), perPixel);
        EXPECT_LE(std::abs(static_cast<double>(page.TimeAtColumn(0, right) - r.to)), perPixel);
    }
    LiveTrend().Clear();
}

// The colours a reader tells apart on the plot: temperature, band, door shading, the
// alarm markers and the six agitators (and the set point and the heating value) differ
// by a clearly visible amount, as drawn on the chart's white ground (CIE 1976 colour
// difference; the shadings blended by their opacity).
TEST(TrendPageWindow, KeyColoursAreDistinct)
{
    auto lab = [](const QColor& c) {
        const double a = c.alphaF();
        auto channel = [a](int v) {
            const double blended = (v * a + 255 * (1 - a)) / 255.0;
            return blended <= 0.04045 ? blended / 12.92 : std::pow((blended + 0.055) / 1.055, 2.4);
        };
        const double r = channel(c.red()), g = channel(c.green()), b = channel(c.blue());
        const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
        auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
        return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    TTrendPage page;
    std::vector<std::pair<QString, QColor>> shown;
    for (const TTrendKeyEntry& e : page.Key->Entries())
        shown.emplace_back(e.text, e.color);
    ASSERT_EQ(shown.size(), 13u);
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const auto a = lab(shown[i].second), b = lab(shown[j].second);
            const double difference = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            EXPECT_GE(difference, 25.0) << FromQString(shown[i].first) << " and " << FromQString(shown[j].first);
        }
}

// Exports that stand alone: the pictures carry a title line above the plot naming the
// device, "live" or the file, and the range with its date; the CSV keeps its header
// as its first line, and the save dialog proposes a name from the device and the range.
TEST(TrendPageWindow, ExportsNameWhatTheyShow)
{
    ResetProgramValues();
    LiveTrend().Clear();
    ScopedFakeClock clock;
    for (int i = 0; i < 400; ++i) {
        clock.clock.Advance(1.5);
        TrendSample s;
        s.time = TrendTimeOf(clock.clock.Now());
        s.temperature = 37.0f;
        s.flags = trendflag::OnlineMask;
        LiveTrend().Append(s);
    }
    DeviceName = "INC-6";
    TempDir dir;
    ScopedDialogs scripted;
    {
        TTrendPage page;
        page.resize(900, 500);
        page.show();
        QApplication::processEvents();
        page.WindowButtons[0]->click(); // 10 min
        page.Redraw();
        const TrendRange r = page.ShownRange();
        const double from = DateTimeOfTrend(r.from), to = DateTimeOfTrend(r.to);
        const std::string title = FromQString(page.ExportTitle());
        EXPECT_EQ(title.rfind("INC-6 | live | " + ShortDateText(from) + " " + LongTimeText(from), 0), 0u) << title;
        EXPECT_NE(title.find(LongTimeText(to)), std::string::npos) << title;

        // PNG: the title line above the plot, with text in it.
        const std::string png = dir.File("plot.png");
        ASSERT_TRUE(page.ExportPng(png));
        const QImage image(ToQString(png));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), page.PlotArea->width());
        const int titleHeight = image.height() - page.PlotArea->height();
        EXPECT_GT(titleHeight, 8);
        int dark = 0;
        for (int y = 0; y < titleHeight; ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        EXPECT_GT(dark, 50);

        // SVG: the title as the drawing's title and as text.
        const std::string svg = dir.File("plot.svg");
        ASSERT_TRUE(page.ExportSvg(svg));
        const std::string drawing = ReadFileBytes(svg);
        EXPECT_NE(drawing.find("<title>" + title + "</title>"), std::string::npos);
        EXPECT_NE(drawing.find("INC-6 | live", drawing.find("</title>")), std::string::npos);

        // CSV through the button: the proposed name, the file's first line the header.
        const std::string csv = dir.File("chosen.csv");
        scripted.dialogs.AnswerSave(csv);
        page.btnCsv->click();
        const std::vector<DialogCall> calls = scripted.dialogs.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].save.initialFileName, TrendExportFileName({"", "INC-6", ""}, r.from, r.to, "csv"));
        EXPECT_EQ(calls[0].save.initialFileName.rfind("INC-6-", 0), 0u);
        const std::string text = ReadFileBytes(csv);
        std::string header;
        for (const std::string& c : TrendCsvColumns())
            header += (header.empty() ? "" : ",") + c;
        EXPECT_EQ(text.substr(0, text.find("\r\n")), header);
    }
    LiveTrend().Clear();
    ResetProgramValues();
}

} // namespace
} // namespace tepora::testing
