// The settings, status and password dialogs' decisions, without widgets.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/PasswordHash.h"
#include "common/StringList.h"
#include "platform/IniFile.h"
#include "shell/ConfigurationForm.h"
#include "shell/PasswordForm.h"
#include "shell/StatusForm.h"
#include "values/ProgramValues.h"
#include "tests/support/ProgramState.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

class ShellFormsTest : public ::testing::Test {
protected:
    void TearDown() override { StringListCount = 0; }
    testing::ScopedProgramState state;
    testing::TempDir dir;
};

TEST_F(ShellFormsTest, BaudRateWithNoChoiceMarkedKeepsItsValue)
{
    RS232Port.BaudRate = 4800;
    TConfigurationChoices c = ChoicesFromProgramValues({});
    c.baudIndex = -1;
    ApplyChoicesToProgramValues(c);
    EXPECT_EQ(RS232Port.BaudRate, 4800);
}

TEST_F(ShellFormsTest, SettingsChoicesTakeBackWhatTheyShow)
{
    // Values outside every group: what is shown is what OK puts back, and a second
    // round changes nothing more.
    RS232Port.ComNo = NoInt;
    RS232Port.BaudRate = 777;
    RS232Port.DataBits = 12;
    RS232Port.StopBits = -4;
    RS232Port.Parity = 7;
    mmTimerInt = 35;
    const TConfigurationChoices first = ChoicesFromProgramValues({});
    ApplyChoicesToProgramValues(first);
    EXPECT_EQ(RS232Port.ComNo, 0);
    EXPECT_EQ(RS232Port.BaudRate, 777);
    EXPECT_EQ(RS232Port.DataBits, 8);
    EXPECT_EQ(RS232Port.StopBits, 0);
    EXPECT_EQ(RS232Port.Parity, 2);
    EXPECT_EQ(mmTimerInt, 35);
    const TConfigurationChoices second = ChoicesFromProgramValues(first);
    EXPECT_EQ(second.comIndex, first.comIndex);
    EXPECT_EQ(second.dataBitsIndex, first.dataBitsIndex);
    EXPECT_EQ(second.stopBitsIndex, first.stopBitsIndex);
    EXPECT_EQ(second.parityIndex, first.parityIndex);
    EXPECT_EQ(second.timerText, "35");
}

TEST_F(ShellFormsTest, PasswordAndCaptions)
{
    EXPECT_EQ(PasswordHashSetting(nullptr), "");
    EXPECT_EQ(OldPasswordKeyNote(nullptr), "");
    const std::string path = dir.File("test.Ini");
    testing::WriteFileBytes(path, "[General]\r\nPassword=old\r\n[Password]\r\nHash= pbkdf2-sha256$x \r\n");
    const TIniFile ini(path);
    EXPECT_EQ(PasswordHashSetting(&ini), "pbkdf2-sha256$x");
    EXPECT_EQ(OldPasswordKeyNote(&ini), "{Settings} [General] Password is no longer read: the password is set "
                                        "with tepora --set-password and kept as [Password] Hash");
    testing::WriteFileBytes(path, "[General]\r\nTitle=x\r\n");
    EXPECT_EQ(OldPasswordKeyNote(&ini), "");
    EXPECT_EQ(PasswordHashSetting(&ini), "");

    const TPasswordCaptions designTime = PasswordCaptions();
    EXPECT_EQ(designTime.lblPassword, "Password");
    EXPECT_EQ(designTime.btnOK, "OK");
    EXPECT_EQ(designTime.btnCancel, "Cancel");
    StringList[1] = {"*", "btnCancel", "Abbrechen"};
    StringListCount = 1;
    const TPasswordCaptions looked = PasswordCaptions();
    EXPECT_EQ(looked.btnCancel, "Abbrechen");
    EXPECT_EQ(looked.btnOK, "OK");
}

TEST_F(ShellFormsTest, StatusTextsNameTheFolderOfTheFiles)
{
    for (const auto& [iniName, files] : {std::pair<const char*, const char*>{"/opt/tepora/tepora.Ini", "Files in /opt/tepora"},
                                         {"/tepora.Ini", "Files in /"},
                                         {"tepora.Ini", ""}}) {
        IniFileName = iniName;
        EXPECT_EQ(BuildStatusTexts(nullptr).files, files) << iniName;
    }
}

} // namespace
} // namespace tepora

namespace tepora {
namespace {

// Answers the guard's tries from a script; an entry without a value cancels.
class ScriptedPrompt final : public IPasswordPrompt {
public:
    explicit ScriptedPrompt(std::vector<std::optional<std::string>> answers) : answers_(std::move(answers)) {}
    bool Ask(int try_, std::string& password) override
    {
        tries.push_back(try_);
        if (next_ >= answers_.size() || !answers_[next_])
            return false;
        password = *answers_[next_++];
        return true;
    }
    std::vector<int> tries;

private:
    std::vector<std::optional<std::string>> answers_;
    size_t next_ = 0;
};

std::vector<std::string> MessageTexts()
{
    const MsgListState s = GetMsgListState();
    std::vector<std::string> out;
    for (int i = 1; i <= s.count && i <= MsgListSize; ++i) {
        const std::string& line = s.list[static_cast<size_t>(i)];
        const size_t mark = line.find("]  ");
        out.push_back(mark == std::string::npos ? line : line.substr(mark + 3));
    }
    return out;
}

TEST(PasswordGuardTest, TriesCancelAndTheThirdWrongPassword)
{
    testing::ScopedProgramState state;
    static const std::string hash = MakePasswordHash("open sesame");
    ASSERT_FALSE(hash.empty());
    using Answers = std::vector<std::optional<std::string>>;
    const std::string refused = "{Warning} Wrong password given 3 times: Set configuration is not done";
    struct Case {
        const char* what;
        std::string hash;
        Answers answers;
        TGuardOutcome outcome;
        std::vector<int> tries;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"no password set", "", {}, TGuardOutcome::Allowed, {}, {}},
        {"right at once", hash, {"open sesame"}, TGuardOutcome::Allowed, {1}, {}},
        {"right at the third try", hash, {"x", "Open sesame", "open sesame"}, TGuardOutcome::Allowed, {1, 2, 3}, {}},
        {"three wrong", hash, {"x", "", "open sesame "}, TGuardOutcome::Refused, {1, 2, 3}, {refused}},
        {"cancelled", hash, {std::nullopt}, TGuardOutcome::Cancelled, {1}, {}},
        {"cancelled after a wrong one", hash, {"x", std::nullopt}, TGuardOutcome::Cancelled, {1, 2}, {}},
        {"a hash that is none", "plain text", {"plain text"}, TGuardOutcome::Refused, {},
         {"{Warning} [Password] Hash is no valid password hash: Set configuration is not done (set the password "
          "again with tepora --set-password)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetMsgs();
        ScriptedPrompt prompt(c.answers);
        EXPECT_EQ(GuardWithPassword(c.hash, "Set configuration", prompt), c.outcome);
        EXPECT_EQ(prompt.tries, c.tries);
        EXPECT_EQ(MessageTexts(), c.lines);
    }
}

} // namespace
} // namespace tepora
