/*
 * Checks the text lookup in its two forms: LookupText takes a text from a table or falls back to
 * the default passed in, and LookupMsg does the same and then fills in up to four arguments. The
 * table and its count are globals, so the test that fills them empties them again at its end.
 */
#include "common/StringList.h"

#include <gtest/gtest.h>

namespace tepora {
namespace {

TEST(StringList, EmptyTableGivesDefaults)
{
    EXPECT_EQ(StringListCount, 0);
    EXPECT_EQ(LookupText("*", "btnOK", "OK"), "OK");
    EXPECT_EQ(LookupText("uMsgs", "MsgsDeleted", "Messages deleted"), "Messages deleted");
}

// An empty argument still uses up its placeholder: "%s%s" with "" and "b" gives "b".
TEST(StringList, LookupMsgFillsPlaceholdersInOrder)
{
    struct Case {
        std::string def, a1, a2, a3, a4, expected;
    };
    const Case cases[] = {
        {"Messages saved to %s", "/tmp/x.Msg", "", "", "", "Messages saved to /tmp/x.Msg"},
        {"no placeholder", "a", "b", "c", "d", "no placeholder"},
        {"%s-%s-%s-%s-%s", "1", "2", "3", "4", "1-2-3-4-%s"}, // a fifth stays
        {"%d %s %%", "x", "", "", "", "%d x %%"},            // only %s counts
        {"<%s>", "%s", "inner", "", "", "<inner>"},          // argument's %s filled next
        {"%s%s", "", "b", "", "", "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookupMsg("uMsgs", "SaveMsgs", c.def, c.a1, c.a2, c.a3, c.a4), c.expected) << c.def;
}

TEST(StringList, EntriesMatchCaseBlindAndStarScope)
{
    // The program never fills the table; this checks the matching rules once.
    StringList[1] = {"frmPassWd", "lblPassword", "Kennwort"};
    StringList[2] = {"uMsgs", "MsgsDeleted", "Geloescht"};
    // Entries start at index 1, so the count is also the index of the last one.
    StringListCount = 2;
    EXPECT_EQ(LookupText("FRMPASSWD", "LBLPASSWORD", "x"), "Kennwort");
    EXPECT_EQ(LookupText("*", "msgsdeleted", "x"), "Geloescht");
    EXPECT_EQ(LookupText("other", "MsgsDeleted", "x"), "x");
    EXPECT_EQ(LookupMsg("uMsgs", "MsgsDeleted", "x", "a", "", "", ""), "Geloescht");
    StringList[1] = {};
    StringList[2] = {};
    StringListCount = 0;
}

} // namespace
} // namespace tepora
