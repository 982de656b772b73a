// The widget kit's value box: what it paints (colours, the text where its alignment puts
// it), and that a text shown earlier, or in another colour or font, looks as a new one.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QWidget>

#include "platform/qt/ValueBox.h"
#include "platform/qt/Widgets.h"

namespace tepora {
namespace {

QImage Grab(TValueBox& box)
{
    return box.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel that is not background.
QRect Ink(const QImage& image, const QRect& area, QRgb background)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != background)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

class ValueBoxTest : public ::testing::Test {
protected:
    QWidget parent;
};

TEST_F(ValueBoxTest, PaintsItsFrameColourAndTextWhereItsAlignmentSaysAndNothingElse)
{
    struct Case {
        const char* name;
        TValueBox::Look look;
        Qt::Alignment alignment;
        const char* text;
        int inkLeftMax;  // the text's first ink pixel at most this far from the left
        int inkRightMin; // its last ink pixel at least this far from the left (-1: no ink)
    };
    const Case cases[] = {
        {"box, left", TValueBox::Look::Box, Qt::AlignLeft | Qt::AlignVCenter, "150 U/min", 6, 20},
        {"label, right", TValueBox::Look::Label, Qt::AlignRight | Qt::AlignVCenter, "12", 60, 60},
        {"box, longer than the box: its beginning", TValueBox::Look::Box, Qt::AlignRight | Qt::AlignVCenter,
         "171 U/min... and much more text than fits", 6, 55},
        {"box, empty", TValueBox::Look::Box, Qt::AlignLeft | Qt::AlignVCenter, "", 0, -1},
    };
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(200, 200, 190));
    parent.setPalette(palette);
    for (const Case& c : cases) {
        TValueBox box(c.look, &parent);
        box.setGeometry(0, 0, 65, 21);
        box.setAlignment(c.alignment);
        SetBaseColor(&box, QColor(255, 0, 0));
        box.setText(QString::fromUtf8(c.text));
        const QImage image = Grab(box);
        const bool framed = c.look == TValueBox::Look::Box;
        const QRgb background = framed ? qRgb(255, 0, 0) : qRgb(200, 200, 190);
        const QRect inner = framed ? QRect(1, 1, 63, 19) : QRect(0, 0, 65, 21);
        if (framed) {
            const QRgb frame = QColor(200, 200, 190).darker(140).rgb();
            for (const QPoint p : {QPoint(0, 0), QPoint(64, 10), QPoint(30, 20), QPoint(0, 20)})
                EXPECT_EQ(image.pixel(p), frame) << c.name;
        }
        // The rim inside the frame is background: the text keeps clear of it.
        if (framed) {
            for (const QPoint p : {inner.topLeft(), inner.bottomRight(), QPoint(inner.right(), 10)})
                EXPECT_EQ(image.pixel(p), background) << c.name;
        } else {
            EXPECT_EQ(image.pixel(0, 0), background) << c.name;
        }
        const QRect ink = Ink(image, inner, background);
        if (c.inkRightMin < 0) {
            EXPECT_TRUE(ink.isNull()) << c.name;
            continue;
        }
        ASSERT_FALSE(ink.isNull()) << c.name;
        EXPECT_LE(ink.left(), c.inkLeftMax) << c.name;
        EXPECT_GE(ink.right(), c.inkRightMin) << c.name;
        EXPECT_LT(ink.top(), 11) << c.name;
        EXPECT_GT(ink.bottom(), 9) << c.name;
    }
}

TEST_F(ValueBoxTest, ATextComingBackOrInAnotherLookLooksAsWhenFirstShown)
{
    const QFont font = parent.font();
    auto fresh = [this](const QString& text, const QFont& font, const QColor& base, bool enabled) {
        TValueBox box(TValueBox::Look::Box, &parent);
        box.setGeometry(0, 0, 65, 21);
        box.setFont(font);
        SetBaseColor(&box, base);
        box.setEnabled(enabled);
        box.setText(text);
        return Grab(box);
    };
    const QColor white(255, 255, 255);
    TValueBox box(TValueBox::Look::Box, &parent);
    box.setGeometry(0, 0, 65, 21);
    SetBaseColor(&box, white);
    QSignalSpy changed(&box, &TValueBox::textChanged);
    box.setText(QStringLiteral("150 U/min"));
    const QImage first = Grab(box);
    box.setText(QStringLiteral("150 U/min"));
    EXPECT_EQ(changed.count(), 1); // the same text again is no change
    EXPECT_EQ(first, fresh(QStringLiteral("150 U/min"), font, white, true));
    EXPECT_NE(first, fresh(QStringLiteral("151 U/min"), font, white, true));

    // Many other texts in between, more than a box keeps.
    for (int speed = 0; speed < 200; ++speed) {
        box.setText(QString::number(speed) + QStringLiteral(" U/min"));
        if (speed % 50 == 0) {
            EXPECT_EQ(Grab(box), fresh(box.text(), font, white, true)) << speed;
        }
    }
    box.setText(QStringLiteral("150 U/min"));
    EXPECT_EQ(Grab(box), first);

    // Another colour, a disabled box, another font: what was kept before is drawn anew.
    const QColor green(0, 128, 0);
    QFont bigger = font;
    bigger.setPointSize(font.pointSize() + 4);
    const struct {
        const char* name;
        QFont font;
        QColor base;
        bool enabled;
    } looks[] = {
        {"green", font, green, true},
        {"green, disabled", font, green, false},
        {"white, bigger font", bigger, white, true},
    };
    for (const auto& look : looks) {
        box.setFont(look.font);
        SetBaseColor(&box, look.base);
        box.setEnabled(look.enabled);
        const QImage shown = Grab(box);
        EXPECT_NE(shown, first) << look.name;
        EXPECT_EQ(shown, fresh(QStringLiteral("150 U/min"), look.font, look.base, look.enabled)) << look.name;
        box.setText(QStringLiteral("37.2"));
        box.setText(QStringLiteral("150 U/min"));
        EXPECT_EQ(Grab(box), shown) << look.name;
    }
}

// A screen reader reads a value box as a static text: the text it shows, also after a
// change; a name given to the box stays its name.
TEST_F(ValueBoxTest, AssistiveTechnologyReadsTheTextShown)
{
    TValueBox box(TValueBox::Look::Box, &parent);
    box.setText(QStringLiteral("37.2"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("37.2"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("37.2"));
    box.setText(QStringLiteral("37.3"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("37.3"));
    box.setAccessibleName(QStringLiteral("Temperature"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Temperature"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("37.3"));
}

} // namespace
} // namespace tepora
