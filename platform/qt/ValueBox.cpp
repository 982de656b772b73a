#include "platform/qt/ValueBox.h"

#include <QEvent>
#include <QPainter>
#include <QTransform>

namespace tepora {

namespace {

// Room between the frame and the text of a box, as an edit box leaves it.
constexpr int BoxPadding = 3;
// Laid-out texts kept per box; when a new one finds them full they are dropped.
constexpr int MaxLaidOut = 48;

} // namespace

TValueBox::TValueBox(Look look, QWidget* parent) : QWidget(parent), look_(look)
{
    // Every pixel is painted here: nothing behind the box is painted for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TValueBox::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    Layout();
    update();
    emit textChanged(text_);
}

void TValueBox::setAlignment(Qt::Alignment alignment)
{
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    update();
}

void TValueBox::Layout()
{
    const auto known = laidOut_.constFind(text_);
    if (known != laidOut_.constEnd()) {
        shown_ = *known;
        return;
    }
    QStaticText laid;
    laid.setTextFormat(Qt::PlainText);
    laid.setText(text_);
    laid.prepare(QTransform(), font());
    if (laidOut_.size() >= MaxLaidOut)
        laidOut_.clear();
    laidOut_.insert(text_, laid);
    shown_ = laid;
}

void TValueBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        laidOut_.clear();
        Layout();
    }
    QWidget::changeEvent(event); // repaints on font, palette and enabled changes
}

void TValueBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& palette = this->palette();
    QRect inner = rect();
    if (look_ == Look::Box) {
        // A one-pixel frame: two plain fills cost less than stroking its outline.
        painter.fillRect(inner, palette.color(QPalette::Window).darker(140));
        inner.adjust(1, 1, -1, -1);
        painter.fillRect(inner, palette.color(QPalette::Base));
        inner.adjust(BoxPadding, 0, -BoxPadding, 0);
    } else {
        painter.fillRect(inner, palette.color(QPalette::Window));
    }
    if (text_.isEmpty())
        return;
    const QSizeF size = shown_.size();
    qreal x = inner.left();
    if (alignment_ & Qt::AlignRight)
        x = inner.right() + 1 - size.width();
    else if (alignment_ & Qt::AlignHCenter)
        x = inner.left() + (inner.width() - size.width()) / 2;
    qreal y = inner.top() + (inner.height() - size.height()) / 2;
    if (alignment_ & Qt::AlignTop)
        y = inner.top();
    else if (alignment_ & Qt::AlignBottom)
        y = inner.bottom() + 1 - size.height();
    // A text wider than the box shows its beginning, as an edit box does.
    if (size.width() > inner.width()) {
        x = inner.left();
        painter.setClipRect(inner);
    }
    painter.setPen(palette.color(look_ == Look::Box ? QPalette::Text : QPalette::WindowText));
    painter.drawStaticText(QPointF(x, y), shown_);
}

TValueBox* MakeValueBox(QWidget* parent, const char* name, TValueBox::Look look, int left, int top,
                        int width, int height)
{
    auto* box = new TValueBox(look, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(left, top, width, height);
    return box;
}

} // namespace tepora
