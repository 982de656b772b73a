#pragma once
// One chart of the "Trend" page: wheel zooms around the cursor, a left-dragged range is
// shown, a right- or middle-dragged plot pans, hovering shows the values under the
// cursor (all handed to the page, which owns the shown range).
//
// The door-open stretches are shaded pixel columns painted under the chart (whose own
// background is left out): as one area series their outline has two edges per stretch
// on every row of pixels, and filling that cost several times the whole rest of a week's
// plot.
#include <QChartView>
#include <QColor>
#include <QPoint>

#include <vector>

#include "trends/TrendStore.h"
#include "trends/TrendView.h"

class QRubberBand;

namespace tepora {

class TTrendPage;

class TTrendChartView final : public QChartView {
public:
    // Shown in the page's plot area; door-open stretches shaded in shade.
    TTrendChartView(QChart* chart, TTrendPage* page, const QColor& shade);

    void SetShading(std::vector<TrendStretch> stretches, TrendRange range);
    size_t ShadedStretches() const { return shading_.size(); }

    // The time under a point of the view, in the page's shown range.
    TrendTime TimeAt(const QPoint& pos) const;
    double MsPerPixel() const;

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TTrendPage* page_;
    QColor shade_;
    std::vector<TrendStretch> shading_;
    TrendRange shadedRange_;
    QRubberBand* band_ = nullptr;
    QPoint pressPos_, lastPos_;
    Qt::MouseButton button_ = Qt::NoButton;
};

} // namespace tepora
