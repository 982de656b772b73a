#pragma once
// The key of a trend chart: what each colour of the plot stands for, as a row of small
// swatches with their names. It is made once and changes only with the page's size, so
// it adds nothing to the plot's redraws.
#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace tepora {

struct TTrendKeyEntry {
    enum Kind { Line, Shade, Marker };
    QString text;
    QColor color;
    Kind kind = Line;
    Qt::PenStyle style = Qt::SolidLine; // of a line
};

class TTrendKey final : public QWidget {
public:
    explicit TTrendKey(std::vector<TTrendKeyEntry> entries, QWidget* parent = nullptr);
    const std::vector<TTrendKeyEntry>& Entries() const { return entries_; }

private:
    std::vector<TTrendKeyEntry> entries_;
};

} // namespace tepora
