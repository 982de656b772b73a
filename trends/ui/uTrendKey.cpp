#include "trends/ui/uTrendKey.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace tepora {

namespace {

// A swatch as the plot draws the entry: a line, a shaded stretch or a marker square.
QPixmap Swatch(const TTrendKeyEntry& e, int height)
{
    const int width = 2 * height;
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    switch (e.kind) {
    case TTrendKeyEntry::Line:
        p.setPen(QPen(e.color, 2, e.style));
        p.drawLine(1, height / 2, width - 2, height / 2);
        break;
    case TTrendKeyEntry::Shade:
        p.fillRect(QRect(1, 1, width - 2, height - 2), e.color);
        break;
    case TTrendKeyEntry::Marker: {
        const int side = height / 2;
        p.fillRect(QRect((width - side) / 2, (height - side) / 2, side, side), e.color);
        break;
    }
    }
    return pixmap;
}

} // namespace

TTrendKey::TTrendKey(std::vector<TTrendKeyEntry> entries, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries))
{
    setObjectName(QStringLiteral("TrendKey"));
    QFont small = font();
    small.setPointSizeF(7);
    setFont(small);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(3);
    const int height = QFontMetrics(small).height();
    for (const TTrendKeyEntry& e : entries_) {
        auto* swatch = new QLabel(this);
        swatch->setPixmap(Swatch(e, height));
        row->addWidget(swatch);
        auto* text = new QLabel(e.text, this);
        text->setTextFormat(Qt::PlainText);
        row->addWidget(text);
        row->addSpacing(8);
    }
    row->addStretch(1);
}

} // namespace tepora
