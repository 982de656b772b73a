// The settings, status and password dialogs' decisions, without widgets.
#include <gtest/gtest.h>

#include "common/NumTools.h"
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
    EXPECT_EQ(InitialPassword(nullptr), "");
    const std::string path = dir.File("test.Ini");
    testing::WriteFileBytes(path, "[General]\r\nPassword=kiwi\r\n");
    const TIniFile ini(path);
    EXPECT_EQ(InitialPassword(&ini), "kiwi");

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
