#pragma once
// The widget kit's value box: a control that only shows a text the program sets, several
// times a second, as an edit box (square frame, the palette's Base colour behind the
// text) or as a label (no frame, the palette's Window colour).
//
// It paints all of its own rectangle and nothing else, so a changed value repaints this
// box alone. A text is laid out once and kept (a static text, a few dozen per box): live
// values come back again and again (a speed varying by one around its set point), and
// laying a text out costs far more than drawing it. It takes no focus and no input: the
// operator reads it, nothing more.
#include <QHash>
#include <QStaticText>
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
    void changeEvent(QEvent* event) override;

private:
    void Layout();

    Look look_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QString text_;
    QStaticText shown_; // text_ laid out in the box's font
    QHash<QString, QStaticText> laidOut_; // texts laid out in this font, at most MaxLaidOut
};

// A value box placed at a fixed position and named as its object name.
TValueBox* MakeValueBox(QWidget* parent, const char* name, TValueBox::Look look, int left, int top,
                        int width, int height);

} // namespace tepora
