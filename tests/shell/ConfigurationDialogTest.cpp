// The settings dialog and the settings command: what the controls show for the
// program's values, what OK and Cancel take, and the save question.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <climits>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "platform/CommandGuard.h"
#include "platform/IniFile.h"
#include "shell/Windows.h"
#include "shell/uConfiguration.h"
#include "values/ProgramValues.h"
#include "tests/shell/DialogDriver.h"
#include "tests/support/ProgramState.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::MsgLinesWith;
using testing::ModalDriver;
using testing::ReadFileBytes;
using testing::ScopedDialogs;
using testing::TempDir;
using testing::WriteFileBytes;

const char* const SaveQuestion =
    "Save changes to configuration file ?\r\n"
    "It is recommended to backup the original configuration file prior to saving !";

class TSettingsRadioGroupTest : public ::testing::Test {
protected:
    TSettingsRadioGroup group{"Parity", {"None", "Odd", "Even"}, nullptr};
};

TEST_F(TSettingsRadioGroupTest, MarksNoneOnceAChoiceWasMarked)
{
    group.SetItemIndex(1);
    ASSERT_EQ(group.ItemIndex(), 1);
    group.SetItemIndex(-7);
    EXPECT_EQ(group.ItemIndex(), -1);
    group.SetItemIndex(12);
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_EQ(group.ItemText(2), "Even");
}

// ---- The settings command ------------------------------------------------------------------

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramValues();
        IniFile.reset();
        ResetMsgs();
        iniPath = dir.File("tepora.Ini");
        WriteFileBytes(iniPath, "[General]\r\nVersion=V1.4.0\r\n[RS232]\r\nPort=1, 9600, n, 8, 1\r\n"
                                "mmTimerInt=50\r\n");
        IniFile = std::make_unique<TIniFile>(iniPath);
        // What a start with these settings leaves.
        RS232Port.ComNo = 1;
        RS232Port.BaudRate = 9600;
        RS232Port.DataBits = 8;
        RS232Port.StopBits = 1;
        RS232Port.Parity = 0;
        mmTimerInt = 50;
        fConfiguration = new TfConfiguration();
    }
    void TearDown() override
    {
        delete fConfiguration;
        fConfiguration = nullptr;
        std::filesystem::permissions(iniPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        ResetProgramValues();
        IniFile.reset();
        ResetMsgs();
    }

    // Runs the settings command; steps operate the shown dialog and must end it.
    void RunCommand(std::function<void(TfConfiguration&)> steps)
    {
        ModalDriver driver(fConfiguration, [steps] { steps(*fConfiguration); });
        sbConfigClick();
    }

    TempDir dir;
    ScopedDialogs scoped;
    std::string iniPath;
};

TEST_F(SettingsDialogTest, ShowsTheProgramValues)
{
    DebugRS232 = true;
    RS232Port.ComNo = 3;
    RS232Port.BaudRate = 19200;
    RS232Port.DataBits = 7;
    RS232Port.StopBits = 2;
    RS232Port.Parity = 2;
    mmTimerInt = 25;
    TConfigurationChoices shown;
    QString firstPage;
    RunCommand([&](TfConfiguration& dlg) {
        shown = dlg.Choices();
        firstPage = dlg.PageControl1->tabText(dlg.PageControl1->currentIndex());
        dlg.btnCancel->click();
    });
    EXPECT_EQ(firstPage, "Common");
    EXPECT_FALSE(shown.debugCommon);
    EXPECT_TRUE(shown.debugRS232);
    EXPECT_FALSE(shown.debugDisplay);
    EXPECT_EQ(shown.comIndex, 2);
    EXPECT_EQ(shown.baudIndex, 5);
    EXPECT_EQ(shown.dataBitsIndex, 2);
    EXPECT_EQ(shown.stopBitsIndex, 1);
    EXPECT_EQ(shown.parityIndex, 2);
    EXPECT_EQ(shown.timerText, "25");
}

TEST_F(SettingsDialogTest, PortValuesOutsideTheChoicesAreShownAndTakenBackByTheRadioGroupRule)
{
    struct Port {
        int com, dataBits, stopBits, parity;
    };
    struct Case {
        const char* what;
        Port values;
        Port shownIndex;
        Port afterOk;
    };
    const Case cases[] = {
        {"defaults", {1, 8, 1, 0}, {0, 3, 0, 0}, {1, 8, 1, 0}},
        {"ComNo 12 marks COM9", {12, 8, 1, 0}, {8, 3, 0, 0}, {9, 8, 1, 0}},
        {"ComNo 0 marks none", {0, 8, 1, 0}, {-1, 3, 0, 0}, {0, 8, 1, 0}},
        {"NoInt marks none", {NoInt, NoInt, NoInt, 1}, {-1, -1, -1, 1}, {0, 4, 0, 1}},
        {"beyond the last choices", {9, 9, 3, 5}, {8, 3, 1, 2}, {9, 8, 2, 2}},
        {"below the first choices", {-3, 4, 0, -1}, {-1, -1, -1, -1}, {0, 4, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RS232Port.ComNo = c.values.com;
        RS232Port.DataBits = c.values.dataBits;
        RS232Port.StopBits = c.values.stopBits;
        RS232Port.Parity = c.values.parity;
        TConfigurationChoices shown;
        scoped.dialogs.AnswerYesNo(false);
        RunCommand([&](TfConfiguration& dlg) {
            shown = dlg.Choices();
            dlg.btnOK->click();
        });
        EXPECT_EQ(shown.comIndex, c.shownIndex.com);
        EXPECT_EQ(shown.dataBitsIndex, c.shownIndex.dataBits);
        EXPECT_EQ(shown.stopBitsIndex, c.shownIndex.stopBits);
        EXPECT_EQ(shown.parityIndex, c.shownIndex.parity);
        EXPECT_EQ(RS232Port.ComNo, c.afterOk.com);
        EXPECT_EQ(RS232Port.DataBits, c.afterOk.dataBits);
        EXPECT_EQ(RS232Port.StopBits, c.afterOk.stopBits);
        EXPECT_EQ(RS232Port.Parity, c.afterOk.parity);
    }
}

TEST_F(SettingsDialogTest, UnknownBaudRateKeepsTheMarkedChoice)
{
    auto showAndOk = [this] {
        int marked = -2;
        scoped.dialogs.AnswerYesNo(false);
        RunCommand([&](TfConfiguration& dlg) {
            marked = dlg.rs232_Baudrate->ItemIndex();
            dlg.btnOK->click();
        });
        return marked;
    };
    // First showing: the design-time choice, 9600.
    RS232Port.BaudRate = 14400;
    EXPECT_EQ(showAndOk(), 4);
    EXPECT_EQ(RS232Port.BaudRate, 9600);
    // A known rate is marked; an unknown one afterwards leaves that mark.
    RS232Port.BaudRate = 1200;
    EXPECT_EQ(showAndOk(), 1);
    RS232Port.BaudRate = 777;
    EXPECT_EQ(showAndOk(), 1);
    EXPECT_EQ(RS232Port.BaudRate, 1200);
}

// OK asks the command guard (the password) first: refused, the dialog stays open with
// the choices made, and nothing is in force or asked.
TEST_F(SettingsDialogTest, RefusedOkKeepsTheDialogOpenAndChangesNothing)
{
    std::vector<std::string> asked;
    SetCommandGuard([&asked](const std::string& command) {
        asked.push_back(command);
        return false;
    });
    bool stayedOpen = false;
    RunCommand([&stayedOpen](TfConfiguration& dlg) {
        dlg.rs232_COMx->SetItemIndex(3);
        dlg.btnOK->click();
        stayedOpen = dlg.isVisible() && dlg.rs232_COMx->ItemIndex() == 3;
        dlg.btnCancel->click();
    });
    SetCommandGuard(nullptr);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(asked, std::vector<std::string>{"Settings"});
    EXPECT_EQ(RS232Port.ComNo, 1);
    EXPECT_TRUE(scoped.dialogs.Calls().empty());
}

TEST_F(SettingsDialogTest, OkThenNoKeepsTheFileAndPutsTheValuesInForce)
{
    const std::string before = ReadFileBytes(iniPath);
    scoped.dialogs.AnswerYesNo(false);
    RunCommand([](TfConfiguration& dlg) {
        dlg.bDebug->setChecked(true);
        dlg.bDebug_Display->setChecked(true);
        dlg.rs232_COMx->SetItemIndex(3);
        dlg.btnOK->click();
    });
    EXPECT_EQ(scoped.dialogs.Texts("yesno"), std::vector<std::string>{SaveQuestion});
    EXPECT_EQ(ReadFileBytes(iniPath), before);
    EXPECT_TRUE(DebugCommon);
    EXPECT_FALSE(DebugRS232);
    EXPECT_TRUE(DebugDisplay);
    EXPECT_EQ(RS232Port.ComNo, 4);
}

TEST_F(SettingsDialogTest, OkThenYesWritesTheKeys)
{
    scoped.dialogs.AnswerYesNo(true);
    RunCommand([](TfConfiguration& dlg) {
        dlg.bDebug_Rs232->setChecked(true);
        dlg.rs232_COMx->SetItemIndex(1);
        dlg.rs232_Baudrate->SetItemIndex(5);
        dlg.rs232_Databits->SetItemIndex(2);
        dlg.rs232_Stopbits->SetItemIndex(1);
        dlg.rs232_Parity->SetItemIndex(2);
        dlg.mmTimerInt_RS232->setText("20");
        dlg.btnOK->click();
    });
    EXPECT_TRUE(scoped.dialogs.Texts("message").empty());
    EXPECT_EQ(IniFile->ReadString("RS232", "Port", "?"), "2, 19200, e, 7, 2");
    EXPECT_EQ(IniFile->ReadString("RS232", "mmTimerInt", "?"), "20");
    EXPECT_EQ(IniFile->ReadString("Common", "Debug", "?"), "0");
    EXPECT_EQ(IniFile->ReadString("RS232", "Debug", "?"), "1");
    EXPECT_EQ(IniFile->ReadString("Common", "Debug_Display", "?"), "0");
    EXPECT_EQ(mmTimerInt, 20);
    EXPECT_EQ(MsgLinesWith("{Settings}"), 0);
}

TEST_F(SettingsDialogTest, TimerTextThatIsNoIntegerBecomesNoInt)
{
    scoped.dialogs.AnswerYesNo(true);
    RunCommand([](TfConfiguration& dlg) {
        dlg.mmTimerInt_RS232->setText("abc");
        dlg.btnOK->click();
    });
    EXPECT_EQ(mmTimerInt, -32767);
    EXPECT_EQ(IniFile->ReadString("RS232", "mmTimerInt", "?"), "-32767");
    // The next start refuses it: the save names it once.
    EXPECT_EQ(MsgLinesWith("{Settings} [RS232] mmTimerInt=-32767 is not a whole number from 10 to 10000; 50 is used"),
              1);
    // NoInt is shown as an empty box at the next showing.
    std::string shownText = "?";
    RunCommand([&](TfConfiguration& dlg) {
        shownText = dlg.mmTimerInt_RS232->text().toStdString();
        dlg.btnCancel->click();
    });
    EXPECT_EQ(shownText, "");
}

TEST_F(SettingsDialogTest, CancelAfterChangingEverythingChangesNothing)
{
    const std::string before = ReadFileBytes(iniPath);
    const TConfigurationChoices original = ChoicesFromProgramValues({});
    RunCommand([](TfConfiguration& dlg) {
        dlg.bDebug->setChecked(true);
        dlg.bDebug_Rs232->setChecked(true);
        dlg.bDebug_Display->setChecked(true);
        dlg.rs232_COMx->SetItemIndex(6);
        dlg.rs232_Baudrate->SetItemIndex(0);
        dlg.rs232_Databits->SetItemIndex(0);
        dlg.rs232_Stopbits->SetItemIndex(1);
        dlg.rs232_Parity->SetItemIndex(1);
        dlg.mmTimerInt_RS232->setText("999");
        dlg.btnCancel->click();
    });
    EXPECT_TRUE(scoped.dialogs.Calls().empty());
    EXPECT_EQ(ReadFileBytes(iniPath), before);
    EXPECT_FALSE(DebugCommon);
    EXPECT_FALSE(DebugRS232);
    EXPECT_FALSE(DebugDisplay);
    EXPECT_EQ(RS232Port.ComNo, 1);
    EXPECT_EQ(RS232Port.BaudRate, 9600);
    EXPECT_EQ(RS232Port.DataBits, 8);
    EXPECT_EQ(RS232Port.StopBits, 1);
    EXPECT_EQ(RS232Port.Parity, 0);
    EXPECT_EQ(mmTimerInt, 50);

    TConfigurationChoices shown;
    RunCommand([&](TfConfiguration& dlg) {
        shown = dlg.Choices();
        dlg.btnCancel->click();
    });
    EXPECT_EQ(shown.debugCommon, original.debugCommon);
    EXPECT_EQ(shown.debugRS232, original.debugRS232);
    EXPECT_EQ(shown.debugDisplay, original.debugDisplay);
    EXPECT_EQ(shown.comIndex, 0);
    EXPECT_EQ(shown.baudIndex, 4);
    EXPECT_EQ(shown.dataBitsIndex, 3);
    EXPECT_EQ(shown.stopBitsIndex, 0);
    EXPECT_EQ(shown.parityIndex, 0);
    EXPECT_EQ(shown.timerText, "50");
}

TEST_F(SettingsDialogTest, EscAndTheFrameCloseAreCancel)
{
    struct Case {
        const char* what;
        std::function<void(TfConfiguration&)> end;
    };
    const Case cases[] = {
        {"Esc", [](TfConfiguration& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); }},
        {"frame close", [](TfConfiguration& dlg) { dlg.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scoped.dialogs.Clear();
        RunCommand([&](TfConfiguration& dlg) {
            dlg.bDebug->setChecked(true);
            dlg.rs232_COMx->SetItemIndex(5);
            c.end(dlg);
        });
        EXPECT_EQ(fConfiguration->result(), QDialog::Rejected);
        EXPECT_TRUE(scoped.dialogs.Calls().empty());
        EXPECT_FALSE(DebugCommon);
        EXPECT_EQ(RS232Port.ComNo, 1);
    }
}

TEST_F(SettingsDialogTest, UnwritableFileShowsTheErrorAndKeepsTheValues)
{
    const std::string before = ReadFileBytes(iniPath);
    std::filesystem::permissions(iniPath, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
    scoped.dialogs.AnswerYesNo(true);
    RunCommand([](TfConfiguration& dlg) {
        dlg.bDebug->setChecked(true);
        dlg.rs232_COMx->SetItemIndex(3);
        dlg.mmTimerInt_RS232->setText("40");
        dlg.btnOK->click();
    });
    EXPECT_EQ(scoped.dialogs.Texts("message"),
              std::vector<std::string>{"nach " + iniPath + " kann nicht geschrieben werden"});
    EXPECT_EQ(ReadFileBytes(iniPath), before);
    EXPECT_TRUE(DebugCommon);
    EXPECT_EQ(RS232Port.ComNo, 4);
    EXPECT_EQ(mmTimerInt, 40);
}

// The pages of settings-file keys: they show the file's values, a value the table
// refuses keeps the dialog open with the table's message, and Yes writes them.
TEST_F(SettingsDialogTest, SettingsPagesAreCheckedAndWritten)
{
    IniFile->WriteString("Alarms", "Timeout", "45");
    scoped.dialogs.AnswerYesNo(true);
    RunCommand([](TfConfiguration& dlg) {
        auto field = [&dlg](const char* name) { return dlg.findChild<QLineEdit*>(name); };
        ASSERT_NE(field("Alarms_Timeout"), nullptr);
        EXPECT_EQ(field("Alarms_Timeout")->text(), "45");
        EXPECT_EQ(field("Alarms_Repeat")->text(), "");
        EXPECT_EQ(field("Alarms_Repeat")->placeholderText(), "600");
        ASSERT_NE(field("Common_Label"), nullptr);
        field("Alarms_Timeout")->setText("0");
        field("Logging_Resume")->setText("0");
        field("Common_Label")->setText("Bench 3");
        dlg.btnOK->click();
        EXPECT_TRUE(dlg.isVisible()); // refused: still open
        field("Alarms_Timeout")->setText("20");
        dlg.btnOK->click();
    });
    EXPECT_EQ(scoped.dialogs.Texts("warning"),
              std::vector<std::string>{"Please correct these values:\r\n[Alarms] Timeout=0 is not a whole number from "
                                       "1 to 86400; 30 is used\r\n"});
    EXPECT_EQ(IniFile->ReadString("Alarms", "Timeout", "?"), "20");
    EXPECT_EQ(IniFile->ReadString("Logging", "Resume", "?"), "0");
    EXPECT_EQ(IniFile->ReadString("Common", "Label", "?"), "Bench 3");
    EXPECT_EQ(MsgLinesWith("{Settings}"), 0);
}

// The alarm page's Test runs the command as typed (not as saved) and shows its exit
// code and output; the window thread goes on meanwhile.
TEST_F(SettingsDialogTest, TestButtonRunsTheTypedCommand)
{
    const std::string script = dir.File("alarm.sh");
    WriteFileBytes(script, "#!/bin/sh\necho \"kind $1\"\nexit 2\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    TfConfiguration& dlg = *fConfiguration;
    dlg.show();
    dlg.findChild<QLineEdit*>("Alarms_Command")->setText(QString::fromStdString(script));
    ASSERT_NE(dlg.btnTestCommand, nullptr);
    dlg.btnTestCommand->click();
    EXPECT_FALSE(dlg.btnTestCommand->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&dlg] { return !dlg.TestRunning(); }, 20000));
    EXPECT_EQ(dlg.lblTestResult->text(), "exit code 2:\nkind test\n");
    EXPECT_TRUE(dlg.btnTestCommand->isEnabled());
    EXPECT_EQ(IniFile->ReadString("Alarms", "Command", ""), ""); // nothing saved
    dlg.reject();
}

TEST_F(SettingsDialogTest, WithoutTheDialogTheCommandDoesNothing)
{
    delete fConfiguration;
    fConfiguration = nullptr;
    sbConfigClick();
    EXPECT_TRUE(scoped.dialogs.Calls().empty());
}

TEST_F(SettingsDialogTest, LayoutAndCaptions)
{
    TfConfiguration& dlg = *fConfiguration;
    EXPECT_EQ(dlg.windowTitle(), "Configuration");
    ASSERT_EQ(dlg.PageControl1->count(), 7);
    EXPECT_EQ(dlg.PageControl1->tabText(0), "Common");
    EXPECT_EQ(dlg.PageControl1->tabText(1), "RS232");
    EXPECT_EQ(dlg.PageControl1->tabText(2), "Alarms");
    EXPECT_EQ(dlg.PageControl1->tabText(3), "Logging");
    EXPECT_EQ(dlg.PageControl1->tabText(4), "Connection");
    EXPECT_EQ(dlg.PageControl1->tabText(5), "Identity");
    EXPECT_EQ(dlg.PageControl1->tabText(6), "Network");
    EXPECT_EQ(dlg.bDebug->text(), "General Debugging");
    EXPECT_EQ(dlg.bDebug_Rs232->text(), "RS232 Debugging");
    EXPECT_EQ(dlg.bDebug_Display->text(), "Debugging output to msg");
    struct Group {
        TSettingsRadioGroup* group;
        const char* caption;
        QStringList items;
    };
    const Group groups[] = {
        {dlg.rs232_COMx, "COM#", {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}},
        {dlg.rs232_Baudrate, "Baudrate", {"300", "1200", "2400", "4800", "9600", "19200"}},
        {dlg.rs232_Databits, "Databits", {"5", "6", "7", "8"}},
        {dlg.rs232_Stopbits, "Stopbits", {"1", "2"}},
        {dlg.rs232_Parity, "Parity", {"None", "Odd", "Even"}},
    };
    for (const Group& g : groups) {
        EXPECT_EQ(g.group->title(), g.caption);
        ASSERT_EQ(g.group->Count(), g.items.size()) << g.caption;
        for (int i = 0; i < g.group->Count(); ++i)
            EXPECT_EQ(g.group->ItemText(i), g.items[i]) << g.caption;
    }
    EXPECT_EQ(dlg.btnOK->text(), "OK");
    EXPECT_EQ(dlg.btnCancel->text(), "Cancel");
}

TEST_F(SettingsDialogTest, EveryChoiceFitsInsideItsGroup)
{
    TfConfiguration& dlg = *fConfiguration;
    dlg.show();
    dlg.PageControl1->setCurrentWidget(dlg.tsRS232);
    for (TSettingsRadioGroup* group : {dlg.rs232_COMx, dlg.rs232_Baudrate, dlg.rs232_Databits,
                                       dlg.rs232_Stopbits, dlg.rs232_Parity}) {
        const QList<QRadioButton*> buttons = group->findChildren<QRadioButton*>();
        ASSERT_EQ(buttons.size(), group->Count());
        for (const QRadioButton* b : buttons) {
            EXPECT_TRUE(group->rect().contains(b->geometry())) << b->text().toStdString();
            EXPECT_GE(b->height(), 12) << b->text().toStdString();
        }
    }
    dlg.reject();
}

} // namespace
} // namespace tepora
