#include "trends/ui/uTrendChartView.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "trends/ui/uTrendPage.h"

namespace tepora {

TTrendChartView::TTrendChartView(QChart* chart, TTrendPage* page, const QColor& shade)
    : QChartView(chart, page->PlotArea), page_(page), shade_(shade)
{
    setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::NoRubberBand);
    setBackgroundBrush(chart->backgroundBrush());
    chart->setBackgroundVisible(false);
}

void TTrendChartView::SetShading(std::vector<TrendStretch> stretches, TrendRange range)
{
    shading_ = std::move(stretches);
    shadedRange_ = range;
    viewport()->update();
}

TrendTime TTrendChartView::TimeAt(const QPoint& pos) const
{
    const QRectF plot = chart()->plotArea();
    const TrendRange r = page_->ShownRange();
    if (plot.width() <= 0)
        return r.from;
    const double share = (mapToScene(pos).x() - plot.left()) / plot.width();
    return r.from + static_cast<TrendTime>(std::llround(share * static_cast<double>(r.to - r.from)));
}

double TTrendChartView::MsPerPixel() const
{
    const QRectF plot = chart()->plotArea();
    const TrendRange r = page_->ShownRange();
    return plot.width() > 0 ? static_cast<double>(r.to - r.from) / plot.width() : 0;
}

void TTrendChartView::drawBackground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawBackground(painter, rect);
    const QRect area = chart()->plotArea().toAlignedRect();
    const std::vector<TrendColumns> columns = StretchColumns(shading_, shadedRange_.from, shadedRange_.to, area.width());
    if (columns.empty())
        return;
    if (painter->paintEngine()->type() != QPaintEngine::Raster) {
        // A drawing (the SVG export): a rectangle per stretch.
        for (const TrendColumns& c : columns)
            painter->fillRect(QRect(area.left() + c.begin, area.top(), c.end - c.begin, area.height()), shade_);
        return;
    }
    // On screen and in images: one row of the shading, repeated down the plot in one
    // fill. A fill per stretch would be split into parts for the painting threads
    // each time, which costs more than the rest of the plot.
    QImage row(area.width(), 1, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::transparent);
    for (const TrendColumns& c : columns)
        for (int x = c.begin; x < c.end; ++x)
            row.setPixelColor(x, 0, shade_);
    QBrush brush(row);
    brush.setTransform(QTransform::fromTranslate(area.left(), 0));
    painter->fillRect(area, brush);
}

void TTrendChartView::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (dy != 0)
        page_->Zoom(dy > 0 ? 0.8 : 1.25, TimeAt(event->position().toPoint()));
    event->accept();
}

void TTrendChartView::mousePressEvent(QMouseEvent* event)
{
    pressPos_ = event->pos();
    lastPos_ = event->pos();
    button_ = event->button();
    if (button_ == Qt::LeftButton) {
        if (!band_)
            band_ = new QRubberBand(QRubberBand::Rectangle, this);
        band_->setGeometry(QRect(pressPos_, QSize(1, height())));
        band_->show();
    }
    event->accept();
}

void TTrendChartView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    if (button_ == Qt::LeftButton && band_) {
        band_->setGeometry(QRect(QPoint(std::min(pressPos_.x(), pos.x()), 0),
                                 QPoint(std::max(pressPos_.x(), pos.x()), height())));
    } else if (button_ == Qt::RightButton || button_ == Qt::MiddleButton) {
        const int dx = pos.x() - lastPos_.x();
        lastPos_ = pos;
        if (dx != 0)
            page_->Pan(-static_cast<TrendTime>(std::llround(dx * MsPerPixel())));
    }
    page_->HoverAt(TimeAt(pos));
    event->accept();
}

void TTrendChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (button_ == Qt::LeftButton && band_) {
        band_->hide();
        if (std::abs(event->pos().x() - pressPos_.x()) >= 4)
            page_->Select(TimeAt(pressPos_), TimeAt(event->pos()));
    }
    button_ = Qt::NoButton;
    event->accept();
}

} // namespace tepora
