// The widget kit's dialog font: the largest size at which every caption fits its room,
// narrower only when asked, the smallest tried when nothing fits.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>

#include "platform/qt/Widgets.h"

namespace tepora {
namespace {

int Advance(const QFont& f, const char* text)
{
    return QFontMetrics(f).horizontalAdvance(QString::fromLatin1(text));
}

QFont At(QFont f, int pixels)
{
    f.setPixelSize(pixels);
    return f;
}

TEST(DialogFontTest, LargestSizeAtWhichEveryCaptionFits)
{
    const QFont base = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const char* const caption = "Duration (d hh:mm:ss)";
    EXPECT_EQ(DialogFont().pixelSize(), 11);
    EXPECT_EQ(DialogFont(base, {}, 8).pixelSize(), 11);

    struct Case {
        int roomAtPixels; // the caption's room: its width at this size
        int smallest;
    };
    for (const Case c : {Case{11, 8}, Case{10, 8}, Case{9, 8}, Case{8, 8}}) {
        const int room = Advance(At(base, c.roomAtPixels), caption);
        const QFont f = DialogFont(base, {{caption, room}, {"x", 100}}, c.smallest);
        SCOPED_TRACE(c.roomAtPixels);
        EXPECT_LE(Advance(f, caption), room);
        EXPECT_GE(f.pixelSize(), c.roomAtPixels);
        if (f.pixelSize() < 11) { // one pixel larger does not fit
            EXPECT_GT(Advance(At(base, f.pixelSize() + 1), caption), room);
        }
        EXPECT_EQ(f.stretch(), base.stretch()); // never narrower unless asked
    }
}

TEST(DialogFontTest, NothingFitsGivesTheSmallestAndNarrowestTried)
{
    const QFont base = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFont plain = DialogFont(base, {{"External Alarm Delay (sec)", 1}}, 9);
    EXPECT_EQ(plain.pixelSize(), 9);
    EXPECT_EQ(plain.stretch(), base.stretch());
    const QFont narrow = DialogFont(base, {{"External Alarm Delay (sec)", 1}}, 9, true);
    EXPECT_EQ(narrow.pixelSize(), 9);
    EXPECT_EQ(narrow.stretch(), int(QFont::Condensed));
    // Fitting unstretched at some size: no narrower font is taken.
    const QFont fits = DialogFont(base, {{"Off", 100}}, 9, true);
    EXPECT_EQ(fits.pixelSize(), 11);
    EXPECT_EQ(fits.stretch(), int(QFont::Unstretched));
}

} // namespace
} // namespace tepora
