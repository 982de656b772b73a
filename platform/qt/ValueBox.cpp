#include "platform/qt/ValueBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace tepora {

namespace {

// What assistive technology (a screen reader) learns of a value box: a static text whose
// name and value are the text it shows.
class TValueBoxAccessible final : public QAccessibleWidget {
public:
    explicit TValueBoxAccessible(QWidget* box) : QAccessibleWidget(box, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Value) {
            const QString shown = static_cast<const TValueBox*>(widget())->text();
            if (t == QAccessible::Value || widget()->accessibleName().isEmpty())
                return shown;
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* ValueBoxAccessible(const QString& className, QObject* object)
{
    (void)className;
    if (auto* box = qobject_cast<TValueBox*>(object))
        return new TValueBoxAccessible(box);
    return nullptr;
}

// Room between the frame and the text of a box, as an edit box leaves it.
constexpr int BoxPadding = 3;
// Pictures kept per box; when a new one finds them full they are dropped.
constexpr int MaxPictures = 24;

} // namespace

TValueBox::TValueBox(Look look, QWidget* parent) : QWidget(parent), look_(look)
{
    // Every pixel is painted here: nothing behind the box is painted for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    static const bool accessible = [] {
        QAccessible::installFactory(ValueBoxAccessible);
        return true;
    }();
    (void)accessible;
}

void TValueBox::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
    // Only while assistive technology listens: otherwise this costs nothing.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    emit textChanged(text_);
}

void TValueBox::setAlignment(Qt::Alignment alignment)
{
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    update();
}

TValueBox::Appearance TValueBox::CurrentAppearance() const
{
    // The palette's current group: a disabled box shows the disabled colours.
    const QPalette& palette = this->palette();
    const bool framed = look_ == Look::Box;
    Appearance a;
    a.size = size();
    a.pixelRatio = devicePixelRatioF();
    a.background = palette.color(framed ? QPalette::Base : QPalette::Window).rgba();
    a.frame = framed ? palette.color(QPalette::Window).darker(140).rgba() : a.background;
    a.ink = palette.color(framed ? QPalette::Text : QPalette::WindowText).rgba();
    a.font = font();
    a.alignment = alignment_;
    return a;
}

QImage TValueBox::Draw(const Appearance& a) const
{
    QImage picture(a.size * a.pixelRatio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(a.pixelRatio);
    QPainter painter(&picture);
    QRect inner(QPoint(0, 0), a.size);
    painter.fillRect(inner, QColor::fromRgba(a.frame));
    if (look_ == Look::Box)
        inner.adjust(1, 1, -1, -1); // a one-pixel frame
    painter.fillRect(inner, QColor::fromRgba(a.background));
    if (text_.isEmpty())
        return picture;
    if (look_ == Look::Box)
        inner.adjust(BoxPadding, 0, -BoxPadding, 0);
    painter.setFont(a.font);
    painter.setPen(QColor::fromRgba(a.ink));
    painter.setClipRect(inner);
    Qt::Alignment alignment = a.alignment;
    // A text wider than the box shows its beginning, as an edit box does.
    if (painter.fontMetrics().horizontalAdvance(text_) > inner.width())
        alignment = (alignment & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    painter.drawText(inner, static_cast<int>(alignment) | Qt::TextSingleLine, text_);
    return picture;
}

void TValueBox::paintEvent(QPaintEvent*)
{
    const Appearance appearance = CurrentAppearance();
    if (!(appearance == drawnFor_)) {
        pictures_.clear();
        drawnFor_ = appearance;
    }
    auto kept = pictures_.find(text_);
    if (kept == pictures_.end()) {
        if (pictures_.size() >= MaxPictures)
            pictures_.clear();
        kept = pictures_.insert(text_, Draw(appearance));
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), *kept);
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
