#include "reports/ui/ReportPdf.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "common/NumTools.h"
#include "platform/Folder.h"
#include "platform/OpenFile.h"

namespace tepora {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The page in points (1/72 inch), A4, with its margins.
constexpr double PageW = 595, PageH = 842, Margin = 40;
constexpr double Left = Margin, Right = PageW - Margin, Width = Right - Left;
constexpr double Top = Margin, Bottom = PageH - Margin;

const QColor SpeedColours[TrendAgitators] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e),
                                             QColor(0x2c, 0xa0, 0x2c), QColor(0xd6, 0x27, 0x28),
                                             QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b)};
const char* const AgitatorNames[TrendAgitators] = {"TL", "TR", "ML", "MR", "BL", "BR"};

class Pages {
public:
    Pages(QPdfWriter& writer, QPainter& painter) : writer_(writer), p_(painter) { Footer(); }

    QPainter& Painter() { return p_; }
    double& Y() { return y_; }

    void Need(double height)
    {
        if (y_ + height <= Bottom - 14)
            return;
        writer_.newPage();
        ++page_;
        y_ = Top;
        Footer();
    }
    void Gap(double h) { y_ += h; }

    // A paragraph, wrapped to the width.
    void Text(const QString& text, double size = 9, bool bold = false, double indent = 0)
    {
        QFont f = Font(size, bold);
        p_.setFont(f);
        const QRectF box(Left + indent, 0, Width - indent, 10000);
        const QRectF used = p_.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft, text);
        Need(used.height());
        p_.drawText(QRectF(Left + indent, y_, Width - indent, used.height() + 1), Qt::TextWordWrap | Qt::AlignLeft, text);
        y_ += used.height();
    }
    void Heading(const QString& text)
    {
        Need(40);
        Gap(10);
        Text(text, 13, true);
        Gap(4);
    }

    // A table: column widths (summing to at most Width), a header row, the rows.
    void Table(const std::vector<double>& widths, const std::vector<QString>& header,
               const std::vector<std::vector<QString>>& rows, const std::vector<bool>& rightAligned = {})
    {
        auto rowHeight = [&](const std::vector<QString>& cells, const QFont& font) {
            p_.setFont(font);
            double h = 0;
            for (size_t i = 0; i < cells.size() && i < widths.size(); ++i)
                h = std::max(h, p_.boundingRect(QRectF(0, 0, widths[i] - 4, 10000), Qt::TextWordWrap, cells[i]).height());
            return h + 3;
        };
        auto draw = [&](const std::vector<QString>& cells, const QFont& font, bool shade) {
            const double h = rowHeight(cells, font);
            if (shade)
                p_.fillRect(QRectF(Left, y_, Width, h), QColor(235, 235, 235));
            p_.setFont(font);
            double x = Left;
            for (size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
                const bool right = i < rightAligned.size() && rightAligned[i];
                p_.drawText(QRectF(x + 2, y_ + 1, widths[i] - 4, h), Qt::TextWordWrap | (right ? Qt::AlignRight : Qt::AlignLeft),
                            cells[i]);
                x += widths[i];
            }
            y_ += h;
        };
        const QFont head = Font(8, true), body = Font(8, false);
        Need(rowHeight(header, head) + rowHeight(rows.empty() ? header : rows[0], body));
        draw(header, head, true);
        for (const std::vector<QString>& row : rows) {
            const double h = rowHeight(row, body);
            if (y_ + h > Bottom - 14) {
                Need(h + 100);
                draw(header, head, true);
            }
            draw(row, body, false);
            p_.setPen(QColor(200, 200, 200));
            p_.drawLine(QPointF(Left, y_), QPointF(Right, y_));
            p_.setPen(Qt::black);
        }
    }

    static QFont Font(double size, bool bold)
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(size);
        f.setBold(bold);
        // No ligatures ("fi" stays two letters), so that text copied from the PDF, a
        // file name or a link, is the text written.
        f.setStyleStrategy(QFont::PreferNoShaping);
        return f;
    }

private:
    void Footer()
    {
        p_.setFont(Font(7, false));
        p_.setPen(Qt::darkGray);
        p_.drawText(QRectF(Left, Bottom - 10, Width, 12), Qt::AlignRight, QStringLiteral("Page %1").arg(page_));
        p_.setPen(Qt::black);
    }

    QPdfWriter& writer_;
    QPainter& p_;
    double y_ = Top;
    int page_ = 1;
};

QString TimeText(TrendTime t) { return Q(ReportTimeText(t)); }
QString TimeText(const std::optional<TrendTime>& t) { return t ? TimeText(*t) : QStringLiteral("\u2014"); }

// A plot of bucket ranges over the period, with a time axis; series gives each bucket's
// range for one line (false: none).
struct Series {
    QColor colour;
    std::function<bool(const PlotBucket&, float&, float&)> range;
};

void Plot(Pages& pages, const ReportContent& c, const QString& title,
          const std::vector<Series>& series, bool withBand)
{
    const DataReport& d = c.data;
    // The value range: the data's, and the band's where drawn.
    double lo = 1e300, hi = -1e300;
    for (const PlotBucket& b : d.plot)
        for (const Series& s : series) {
            float a, z;
            if (s.range(b, a, z)) {
                lo = std::min(lo, double(a));
                hi = std::max(hi, double(z));
            }
        }
    if (withBand)
        for (const SetPointChange& sp : c.setPoints)
            if (sp.setPoint) {
                const double band = sp.band.value_or(0);
                lo = std::min(lo, *sp.setPoint - band);
                hi = std::max(hi, *sp.setPoint + band);
            }
    if (lo > hi)
        return;
    if (hi - lo < 1) {
        lo -= 0.5;
        hi += 0.5;
    }
    const double pad = (hi - lo) * 0.05;
    lo -= pad;
    hi += pad;

    const double height = 170;
    pages.Need(height + 40);
    QPainter& p = pages.Painter();
    pages.Text(title, 10, true);
    const double top = pages.Y() + 4, left = Left + 40, right = Right - 5, bottom = top + height;
    const QRectF area(left, top, right - left, bottom - top);
    const double span = double(c.to - c.from);
    auto X = [&](TrendTime t) { return left + (double(t - c.from) / span) * (right - left); };
    auto Y = [&](double v) { return bottom - (v - lo) / (hi - lo) * (bottom - top); };

    p.setClipRect(area);
    if (withBand) {
        // The band in force, shaded, and the set point: each from its time to the next.
        const auto& sps = c.setPoints;
        for (size_t i = 0; i < sps.size(); ++i) {
            if (!sps[i].setPoint)
                continue;
            const TrendTime a = std::max(sps[i].from, c.from);
            const TrendTime z = i + 1 < sps.size() ? std::min(sps[i + 1].from, c.to) : c.to;
            if (z <= a)
                continue;
            if (sps[i].band)
                p.fillRect(QRectF(QPointF(X(a), Y(*sps[i].setPoint + *sps[i].band)),
                                  QPointF(X(z), Y(*sps[i].setPoint - *sps[i].band))),
                           QColor(200, 230, 200));
            p.setPen(QPen(QColor(0, 120, 0), 0.8, Qt::DashLine));
            p.drawLine(QPointF(X(a), Y(*sps[i].setPoint)), QPointF(X(z), Y(*sps[i].setPoint)));
        }
    }
    for (const Series& s : series) {
        p.setPen(QPen(s.colour, 0.7));
        // Buckets are joined unless a gap without answers lies between them (buckets
        // finer than the samples are empty in between).
        QPainterPath path;
        const TrendTime joinWithin = std::max<TrendTime>(3 * d.usualStep, 0) + d.plotBucket;
        bool drawing = false;
        TrendTime last = 0;
        for (size_t i = 0; i < d.plot.size(); ++i) {
            float a, z;
            if (!s.range(d.plot[i], a, z))
                continue;
            const TrendTime t = c.from + TrendTime(i) * d.plotBucket + d.plotBucket / 2;
            const double x = X(t);
            if (!drawing || t - last > joinWithin)
                path.moveTo(x, Y(a));
            path.lineTo(x, Y(a));
            path.lineTo(x, Y(z));
            drawing = true;
            last = t;
        }
        p.drawPath(path);
    }
    p.setClipping(false);

    // Frame and axes.
    p.setPen(QPen(Qt::black, 0.6));
    p.drawRect(area);
    p.setFont(Pages::Font(7, false));
    for (int i = 0; i <= 4; ++i) {
        const double v = lo + (hi - lo) * i / 4;
        const double y = Y(v);
        p.drawLine(QPointF(left - 3, y), QPointF(left, y));
        p.drawText(QRectF(Left, y - 5, 36, 10), Qt::AlignRight, Q(NumberToText(0, 1, v)));
    }
    const int ticks = 4;
    for (int i = 0; i <= ticks; ++i) {
        const TrendTime t = c.from + TrendTime(span * i / ticks);
        const double x = X(t);
        p.drawLine(QPointF(x, bottom), QPointF(x, bottom + 3));
        const Qt::Alignment align = i == 0 ? Qt::AlignLeft : i == ticks ? Qt::AlignRight : Qt::AlignHCenter;
        const double w = 90;
        const double bx = i == 0 ? x : i == ticks ? x - w : x - w / 2;
        p.drawText(QRectF(bx, bottom + 3, w, 10), align, Q(ReportTimeText(t, true)));
    }
    pages.Y() = bottom + 16;
}

} // namespace

bool WriteReportPdf(const ReportContent& c, const std::string& path, std::string& error)
{
    // Opened as a regular file only: a FIFO or device at the path is refused, not waited on.
    const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644, error);
    if (fd < 0) {
        error = "cannot write " + path + ": " + error;
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setResolution(72);
        writer.setTitle(QStringLiteral("Report ") + Q(ReportTimeText(c.from, true) + " to " + ReportTimeText(c.to, true)));
        writer.setCreator(Q(c.program));
        QPainter painter;
        if (!painter.begin(&writer)) {
            error = "cannot write " + path + ": the PDF writer does not start";
            return false;
        }
        Pages pages(writer, painter);

        // Title.
        pages.Text(QStringLiteral("Incubator report") + (c.label.empty() ? QString() : QStringLiteral(": ") + Q(c.label)),
                   16, true);
        pages.Gap(6);
        pages.Text(QStringLiteral("Period: ") + Q(ReportTimeText(c.from)) + QStringLiteral(" to ") +
                   Q(ReportTimeText(c.to)) + QStringLiteral(" (end not included)"));
        pages.Text(QStringLiteral("Device: ") + (c.device.empty() ? QStringLiteral("not known from the message log") : Q(c.device)));
        pages.Text(QStringLiteral("Program: ") + Q(c.program));
        pages.Text(QStringLiteral("Generated: ") + Q(ReportTimeText(c.generatedAt)) + QStringLiteral(" by ") + Q(c.by));
        if (!c.dataFiles.empty()) {
            QString files;
            for (const std::string& f : c.dataFiles)
                files += (files.isEmpty() ? "" : ", ") + Q(f);
            pages.Text(QStringLiteral("Data file: ") + files + QStringLiteral(" (") +
                       QString::number(qulonglong(c.data.samples)) + QStringLiteral(" samples in the period, usual step ") +
                       Q(DurationText(c.data.usualStep)) + QStringLiteral(")"));
        }

        if (c.data.samples == 0) {
            pages.Gap(10);
            pages.Text(QStringLiteral("No data in this period: no data file holds a sample between ") +
                           Q(ReportTimeText(c.from)) + QStringLiteral(" and ") + Q(ReportTimeText(c.to)) + ".",
                       11, true);
        } else {
            pages.Heading(QStringLiteral("Plots"));
            Plot(pages, c, QStringLiteral("Temperature (\u00B0C) with set point and band"),
                 {{Qt::black,
                   [](const PlotBucket& b, float& a, float& z) {
                       a = b.tempMin;
                       z = b.tempMax;
                       return b.any;
                   }}},
                 true);
            std::vector<Series> speeds;
            QString key;
            for (int k = 0; k < TrendAgitators; ++k) {
                bool any = false;
                for (const PlotBucket& b : c.data.plot)
                    any = any || (b.speeds >> k & 1);
                if (!any)
                    continue;
                key += (key.isEmpty() ? "" : ", ") + QString::fromLatin1(AgitatorNames[k]);
                speeds.push_back({SpeedColours[k], [k](const PlotBucket& b, float& a, float& z) {
                                      a = b.speedMin[k];
                                      z = b.speedMax[k];
                                      return bool(b.speeds >> k & 1);
                                  }});
            }
            if (!speeds.empty())
                Plot(pages, c, QStringLiteral("Speeds (U/min): ") + key, speeds, false);
        }

        pages.Heading(QStringLiteral("Days"));
        std::vector<std::vector<QString>> rows;
        for (const ReportDay& d : c.data.days) {
            const bool any = d.samples > 0;
            QString outside = Q(DurationText(d.outsideBand));
            if (d.bandUnknown > 0)
                outside += QStringLiteral(" (band unknown for ") + Q(DurationText(d.bandUnknown)) + ")";
            rows.push_back({Q(ReportTimeText(d.start, true)), any ? Q(NumberToText(0, 1, d.minTemp)) : "\u2014",
                            any ? Q(NumberToText(0, 1, d.maxTemp)) : "\u2014", any ? Q(NumberToText(0, 2, d.MeanTemp())) : "\u2014",
                            outside, Q(DurationText(d.doorOpen)), QString::number(qulonglong(d.samples)),
                            QString::number(d.gaps) + (d.gaps ? " (" + Q(DurationText(d.gapTime)) + ")" : QString())});
        }
        pages.Table({62, 45, 45, 48, 105, 60, 50, 100},
                    {"Date", "Min \u00B0C", "Max \u00B0C", "Mean \u00B0C", "Outside band", "Door open", "Samples",
                     "Gaps without answers"},
                    rows, {false, true, true, true, false, false, true, false});
        pages.Gap(3);
        pages.Text(QStringLiteral("Times run from each sample to the next; a step longer than three usual steps is a gap."), 7);

        pages.Heading(QStringLiteral("Alarms"));
        if (c.msgs.alarms.empty()) {
            pages.Text(QStringLiteral("No alarm in this period."));
        } else {
            rows.clear();
            for (const AlarmEpisode& a : c.msgs.alarms) {
                QString ack = TimeText(a.acknowledged);
                if (a.acknowledged)
                    ack += " by " + Q(a.acknowledgedBy) + (a.comment.empty() ? QString() : ": " + Q(a.comment));
                rows.push_back({Q(a.raiseText), TimeText(a.raised), TimeText(a.delivered), ack,
                                a.cleared ? TimeText(a.cleared) : QStringLiteral("not cleared")});
            }
            pages.Table({140, 80, 80, 135, 80}, {"Alarm", "Raised", "Delivered", "Acknowledged", "Cleared"}, rows);
        }

        pages.Heading(QStringLiteral("Configuration changes"));
        if (c.msgs.configChanges.empty()) {
            pages.Text(QStringLiteral("No configuration written in this period."));
        } else {
            rows.clear();
            for (const ReportEvent& e : c.msgs.configChanges)
                rows.push_back({TimeText(e.time), Q(e.user), Q(e.text)});
            pages.Table({80, 60, 375}, {"Time", "User", "Change (reason)"}, rows);
        }

        pages.Heading(QStringLiteral("Profile runs"));
        if (c.msgs.profiles.empty()) {
            pages.Text(QStringLiteral("No profile ran in this period."));
        } else {
            rows.clear();
            for (const ProfileRun& r : c.msgs.profiles)
                rows.push_back({Q(r.name), r.started ? TimeText(r.started) : QStringLiteral("before the period"),
                                r.ended ? TimeText(r.ended) + " (" + Q(r.how) + ")" : QStringLiteral("still running"),
                                Q(r.user)});
            pages.Table({175, 100, 160, 80}, {"Profile", "Started", "Ended", "User"}, rows);
        }

        pages.Heading(QStringLiteral("Message log"));
        pages.Text(QString::number(qulonglong(c.msgs.lines)) + QStringLiteral(" lines in the period."));
        pages.Text(QStringLiteral("Log check: ") + Q(c.logCheck.text));
        if (!c.logCheck.lastLink.empty())
            pages.Text(QStringLiteral("Last link of the chain: ") + Q(c.logCheck.lastLink), 8);
        for (const std::string& note : c.notes)
            pages.Text(QStringLiteral("Note: ") + Q(note), 8);
        painter.end();
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

ReportOutcome MakeReportFiles(const ReportRequest& r)
{
    ReportOutcome o;
    o.pdf = r.out;
    if (o.pdf.empty()) {
        o.pdf = DefaultReportPath(r.basePath, r.from, r.to);
        const std::string folder = o.pdf.substr(0, o.pdf.rfind('/'));
        if (!MakeFolder(folder)) {
            o.error = "cannot make the folder " + folder + ": " + LastSystemError();
            return o;
        }
    }
    const ReportContent content = GatherReport(r.basePath, r.from, r.to, r.now, r.user);
    o.samples = content.data.samples;
    if (!WriteReportPdf(content, o.pdf, o.error))
        return o;
    if (r.csv) {
        o.csv = CsvPathBeside(o.pdf);
        if (!WriteRegularFile(o.csv, DayTableCsv(content.data), o.error)) {
            o.error = "cannot write " + o.csv + ": " + o.error;
            return o;
        }
    }
    o.ok = true;
    return o;
}

} // namespace tepora
