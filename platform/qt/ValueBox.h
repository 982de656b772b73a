#pragma once
// The widget kit's value box: a control that only shows a text the program sets, several
// times a second, as an edit box (square frame, the palette's Base colour behind the
// text) or as a label (no frame, the palette's Window colour).
//
// It paints all of its own rectangle and nothing else, so a changed value repaints this
// box alone. What it shows for a text is drawn once into a picture and kept (a few dozen
// per box, while size, colours and font stay): live values come back again and again (a
// speed varying by one around its set point), and laying out and drawing a text costs
// far more than copying its picture. It takes no focus and no input: the operator reads
// it, nothing more. Assistive technology reads it as a static text showing its text.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class QPaintEvent;

namespace tepora {

class TValueBox : public QWidget {
    Q_OBJECT
public:
    enum class Look {
        Box,   // framed, Base colour: as an edit box
        Label, // no frame, Window colour: as a label
    };

    TValueBox(Look look, QWidget* parent);

    QString text() const { return text_; }
    // Repaints and signals textChanged only when the text differs from the one shown.
    void setText(const QString& text);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    Look look() const { return look_; }

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Everything besides the text that decides what a picture shows.
    struct Appearance {
        QSize size;
        qreal pixelRatio = 0;
        QRgb background = 0, frame = 0, ink = 0;
        QFont font;
        Qt::Alignment alignment;
        bool operator==(const Appearance& o) const
        {
            return size == o.size && pixelRatio == o.pixelRatio && background == o.background &&
                   frame == o.frame && ink == o.ink && font == o.font && alignment == o.alignment;
        }
    };
    Appearance CurrentAppearance() const;
    QImage Draw(const Appearance& appearance) const;

    Look look_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QString text_;
    Appearance drawnFor_;            // the appearance the kept pictures were drawn for
    QHash<QString, QImage> pictures_; // by text, at most MaxPictures
};

// A value box placed at a fixed position and named as its object name.
TValueBox* MakeValueBox(QWidget* parent, const char* name, TValueBox::Look look, int left, int top,
                        int width, int height);

} // namespace tepora
