#include "platform/Dialogs.h"

#include <gtest/gtest.h>

namespace tepora {
namespace {

class Recording final : public IDialogs {
public:
    void ShowMessage(const std::string& text) override { last = text; }
    void WarningOk(const std::string& text) override { last = text; }
    bool WarningYesNo(const std::string& text) override
    {
        last = text;
        return true;
    }
    std::string InputBox(const std::string&, const std::string&, const std::string&) override
    {
        return "typed";
    }
    bool SaveFile(const SaveDialogOptions&, std::string& fileName) override
    {
        fileName = "chosen";
        return true;
    }
    void SetBusyCursor(bool) override {}
    std::string last;
};

TEST(Dialogs, QuietDefaultAnswersNoAndCancel)
{
    SetDialogs(nullptr);
    ::testing::internal::CaptureStderr();
    Dialogs().ShowMessage("hello");
    EXPECT_FALSE(Dialogs().WarningYesNo("Delete all messages ?"));
    EXPECT_EQ(Dialogs().InputBox("Insert new message", "New message text:", "start"), "start");
    // A preset name shows that a cancelled SaveFile leaves its output argument alone.
    std::string name = "unchanged";
    EXPECT_FALSE(Dialogs().SaveFile(SaveDialogOptions{"Save messages to file", "Msg", "", ""}, name));
    EXPECT_EQ(name, "unchanged");
    Dialogs().SetBusyCursor(true);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("hello"), std::string::npos);
    EXPECT_NE(err.find("Delete all messages ?"), std::string::npos);
}

TEST(Dialogs, InstalledDialogsAnswerUntilRemoved)
{
    Recording rec;
    SetDialogs(&rec);
    EXPECT_TRUE(Dialogs().WarningYesNo("q"));
    EXPECT_EQ(rec.last, "q");
    // rec lives on this test's stack, so it has to be uninstalled before it goes out of scope.
    SetDialogs(nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Dialogs().WarningYesNo("q2"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rec.last, "q");
}

} // namespace
} // namespace tepora
