#include "platform/qt/Widgets.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace tepora {

void SetTextIfDifferent(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

void SetBaseColor(QWidget* widget, const QColor& color)
{
    if (widget->palette().color(QPalette::Base) == color)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->adjustSize();
    label->move(left, top);
    return label;
}

QFrame* MakePanel(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(left, top, width, height);
    return panel;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, width, height);
    return edit;
}

QLineEdit* MakeLabelledEdit(QWidget* parent, const char* labelName, const QString& caption,
                            int labelLeft, int labelTop, const char* editName, int left, int top,
                            int width, int height, QLabel** label)
{
    QLabel* made = MakeLabel(parent, labelName, caption, labelLeft, labelTop);
    if (label)
        *label = made;
    return MakeEdit(parent, editName, left, top, width, height);
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, int left, int top,
                        int width, int height)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(left, top, width, height);
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int left, int top,
                        int width, int height)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, width, height);
    return button;
}

QLineEdit* MakeNamedEdit(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    QLineEdit* edit = MakeEdit(parent, name, left, top, width, height);
    edit->setText(QString::fromLatin1(name));
    return edit;
}

QLineEdit* MakeNamedLabelledEdit(QWidget* parent, const char* labelName, const QString& caption,
                                 int labelLeft, int labelTop, const char* name, int left, int top,
                                 int width, int height)
{
    QLineEdit* edit =
        MakeLabelledEdit(parent, labelName, caption, labelLeft, labelTop, name, left, top, width, height);
    edit->setText(QString::fromLatin1(name));
    return edit;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption, int left,
                     int top, int width, int height)
{
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(left, top, width, height);
    return group;
}

QFont DialogFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    return font;
}

QFont DialogFont(QFont base, std::initializer_list<CaptionRoom> captions, int smallestPixels, bool narrower)
{
    auto fits = [&captions](const QFont& f) {
        const QFontMetrics metrics(f);
        for (const CaptionRoom& c : captions)
            if (metrics.horizontalAdvance(QString::fromLatin1(c.text)) > c.width)
                return false;
        return true;
    };
    auto sizes = [&](QFont& f) {
        for (int px = 11; px >= smallestPixels; --px) {
            f.setPixelSize(px);
            if (fits(f))
                return true;
        }
        return false;
    };
    if (!narrower) {
        sizes(base);
        return base;
    }
    for (int stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
        base.setStretch(stretch);
        if (sizes(base))
            return base;
    }
    return base;
}

} // namespace tepora
