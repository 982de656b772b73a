// The "Profiles" page: profiles listed (a broken file with its error), a new profile,
// steps entered through the profile entry dialog with its checks, moved, run and
// stopped.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "platform/CommandGuard.h"
#include "platform/IniFile.h"
#include "platform/qt/QtText.h"
#include "profiles/ProfileFile.h"
#include "profiles/ProfileRun.h"
#include "profiles/ProfilesForm.h"
#include "profiles/ui/uProfileEntry.h"
#include "profiles/ui/uProfilesPage.h"
#include "values/ProgramValues.h"
#include "tests/shell/DialogDriver.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::ModalDriver;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

std::string Text(const QLabel* label) { return FromQString(label->text()); }

class ProfilesPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramValues();
        IniFile.reset();
        ResetMsgs();
        IniFileName = dir.File("tepora.Ini");
        IniFile = std::make_unique<TIniFile>(IniFileName);
        DeviceName = "INC-6";
        std::filesystem::create_directory(dir.Path() / "Profiles");
        WriteFileBytes(dir.File("Profiles/Broken.Ini"), "[Step1]\r\nName=x\r\n");
        page = std::make_unique<TfProfilesPage>([this] { return &entry; });
        WaitForList();
    }
    // The page reads the folder on its worker at creation and on each visit.
    void WaitForList()
    {
        while (page->Listing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    void TearDown() override
    {
        ProfileRun().Stop();
        page.reset();
        ResetMsgs();
        ResetProgramValues();
        IniFile.reset();
    }
    // Enter a step in the entry dialog opened by the button; the steps run inside it.
    void EnterStep(QPushButton* button, std::function<void()> steps)
    {
        ModalDriver driver(&entry, std::move(steps));
        button->click();
    }
    void Fill(const char* name, const char* temp, const char* hh)
    {
        entry.peName->setText(name);
        entry.peTemp->setText(temp);
        entry.peDur_d->setText("0");
        entry.peDur_hh->setText(hh);
        entry.peDur_mm->setText("00");
        entry.peDur_ss->setText("00");
        entry.peActive->setChecked(true);
    }
    std::string Cell(int row, int column) { return FromQString(page->sgSteps->item(row, column)->text()); }

    testing::TempDir dir;
    testing::ScopedDialogs dialogs;
    TfProfileEntry entry;
    std::unique_ptr<TfProfilesPage> page;
};

TEST_F(ProfilesPageTest, NewProfileStepsThroughTheEntryDialogRunAndStop)
{
    ASSERT_EQ(page->lbProfiles->count(), 1);
    EXPECT_EQ(FromQString(page->lbProfiles->item(0)->text()), "Broken.Ini: [Profile] Name is missing");
    EXPECT_EQ(Text(page->lblProfileError), "This file cannot be used: [Profile] Name is missing");
    EXPECT_FALSE(page->btnRun->isEnabled());
    EXPECT_FALSE(page->btnNewStep->isEnabled());

    dialogs.dialogs.AnswerInput("Night run");
    page->btnNewProfile->click();
    const std::string file = dir.File("Profiles/Night run.Ini");
    ASSERT_EQ(page->lbProfiles->count(), 2);
    ASSERT_NE(page->Chosen(), nullptr);
    EXPECT_EQ(page->Chosen()->path, file);
    EXPECT_EQ(page->sgSteps->rowCount(), 0);

    EnterStep(page->btnNewStep, [&] {
        EXPECT_EQ(FromQString(entry.peName->text()), "Step 1"); // a new step's defaults
        EXPECT_EQ(FromQString(entry.peTemp->text()), "37.0");
        Fill("Growth", "37", "04");
        entry.btnOK->click();
    });
    ASSERT_EQ(page->sgSteps->rowCount(), 1);

    EnterStep(page->btnNewStep, [&] {
        Fill("Overnight", "25,0", "24");
        entry.btnOK->click(); // refused by the dialog's own check
        EXPECT_TRUE(entry.isVisible());
        EXPECT_EQ(FromQString(entry.lblErrorMsg->text()), "Duration hh (hours) is not between 00 and 23");
        entry.peDur_hh->setText("16");
        entry.btnOK->click();
    });
    ASSERT_EQ(page->sgSteps->rowCount(), 2);
    EXPECT_EQ(Cell(1, 1), "Overnight");
    EXPECT_EQ(Cell(1, 3), "0 16:00:00");
    EXPECT_EQ(Cell(1, 4), "25.0");
    EXPECT_EQ(page->sgSteps->columnCount(), 5); // no CO2 columns for this device
    EXPECT_EQ(Text(page->lblCO2Note), "");

    page->sgSteps->selectRow(1);
    page->btnMoveUp->click();
    EXPECT_EQ(Cell(0, 1), "Overnight");
    EXPECT_EQ(Cell(1, 1), "Growth");
    // Cancel changes nothing.
    EnterStep(page->btnEditStep, [&] {
        entry.peName->setText("changed");
        entry.btnCancel->click();
    });
    const TProfileRead read = ReadProfileFile(file);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.profile.steps.size(), 2u);
    EXPECT_EQ(read.profile.steps[0], (TProfileStep{"Overnight", true, 16 * 3600, 25.0, 0, false, 0}));
    EXPECT_EQ(read.profile.steps[1].name, "Growth");
    EXPECT_EQ(read.profile.name, "Night run");

    page->btnRun->click();
    EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
    const std::string running = Text(page->lblRun);
    EXPECT_EQ(running.rfind("Running 'Night run': step 1 'Overnight' at 25.0 \u00B0C, 0 16:00:00 left; the run ends ", 0),
              0u)
        << running;
    EXPECT_TRUE(page->btnStop->isEnabled());
    // Stopping asks the command guard (the password) first; refused, the run goes on.
    std::vector<std::string> asked;
    SetCommandGuard([&asked](const std::string& command) {
        asked.push_back(command);
        return false;
    });
    page->btnStop->click();
    SetCommandGuard(nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"Stop the profile"});
    EXPECT_EQ(Text(page->lblRun), running);
    page->btnStop->click();
    EXPECT_EQ(Text(page->lblRun), "No profile is running.");
    EXPECT_FALSE(page->btnStop->isEnabled());
    const MsgListState msgs = GetMsgListState();
    EXPECT_NE(msgs.list[msgs.index - 1].find("{Profile} Night run started"), std::string::npos);
    EXPECT_NE(msgs.list[msgs.index].find("{Profile} Night run stopped"), std::string::npos);
}

// A visit reads the folder on the worker: the window thread goes on at once with the
// list it had, and shows the new one when it comes.
TEST_F(ProfilesPageTest, AVisitReadsTheFolderOffTheWindowThread)
{
    ASSERT_EQ(page->lbProfiles->count(), 1);
    std::string text = "[Profile]\r\nName=Long\r\n";
    for (int i = 1; i <= 10000; ++i)
        text += "[Step" + std::to_string(i) + "]\r\nName=S\r\nActive=1\r\nDuration=0 00:01:00\r\nTemperature=37\r\n";
    WriteFileBytes(dir.File("Profiles/Long.Ini"), text);
    page->show();
    EXPECT_TRUE(page->Listing());
    EXPECT_EQ(page->lbProfiles->count(), 1);
    page->hide();
    page->show(); // a second visit while the first reading runs: one more reading follows
    WaitForList();
    ASSERT_EQ(page->lbProfiles->count(), 2);
    page->lbProfiles->setCurrentRow(1);
    ASSERT_NE(page->Chosen(), nullptr);
    EXPECT_EQ(page->Chosen()->read.profile.steps.size(), 10000u);
    EXPECT_EQ(page->sgSteps->rowCount(), 10000);
}

TEST_F(ProfilesPageTest, RunIsRefusedNamingTheStepAndCO2DevicesShowTheirColumns)
{
    WriteFileBytes(dir.File("Profiles/Cold.Ini"),
                   "[Profile]\r\nName=Cold\r\n[Step1]\r\nName=Fridge\r\nActive=1\r\nDuration=0 01:00:00\r\n"
                   "Temperature=4\r\nCO2=5\r\nUVLamp=1\r\nUVLampDuration=00:30\r\n");
    DeviceName = "INC-CO2-6";
    page->RefreshProfiles();
    page->lbProfiles->setCurrentRow(1);
    ASSERT_EQ(page->Chosen()->fileName, "Cold.Ini");
    EXPECT_EQ(page->sgSteps->columnCount(), 7);
    EXPECT_EQ(Cell(0, 5), "5.0");
    EXPECT_EQ(Cell(0, 6), "on 00:30");
    EXPECT_EQ(Text(page->lblCO2Note), CO2NotSentNote);

    page->btnRun->click();
    EXPECT_EQ(dialogs.dialogs.Texts("warning"),
              std::vector<std::string>{"Step 1 'Fridge': the temperature 4.0 \u00B0C is outside the set point "
                                       "range 20.0 to 99.9 \u00B0C"});
    EXPECT_FALSE(ProfileRun().Active());
}

// With [Audit] AskReason=1 a start and a stop ask for the reason first: Cancel leaves
// the run as it was; the reason (on one line) and the user end the run's lines.
TEST_F(ProfilesPageTest, RunAndStopAskForTheReasonWhenTheSettingSaysSo)
{
    const std::string user = UserName;
    UserName = "ann";
    IniFile->WriteString("Audit", "AskReason", "1");
    WriteFileBytes(dir.File("Profiles/Warm.Ini"),
                   "[Profile]\r\nName=Warm\r\n[Step1]\r\nName=Hold\r\nActive=1\r\nDuration=0 01:00:00\r\n"
                   "Temperature=37\r\n");
    page->RefreshProfiles();
    page->lbProfiles->setCurrentRow(1);
    ASSERT_EQ(page->Chosen()->fileName, "Warm.Ini");
    auto endsWith = [](const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    auto lastLine = [] {
        const MsgListState msgs = GetMsgListState();
        return msgs.list[msgs.index];
    };

    dialogs.dialogs.AnswerInput("", false);
    page->btnRun->click();
    EXPECT_FALSE(ProfileRun().Active()) << "cancelled: not started";
    EXPECT_EQ(dialogs.dialogs.Texts("input"),
              std::vector<std::string>{"Run the profile|Reason for \"Run the profile\":"});
    dialogs.dialogs.AnswerInput("   "); // a blank reason says nothing: not started either
    page->btnRun->click();
    EXPECT_FALSE(ProfileRun().Active());

    dialogs.dialogs.AnswerInput("lot 7\nwarm-up");
    page->btnRun->click();
    ASSERT_TRUE(ProfileRun().Active());
    EXPECT_TRUE(endsWith(lastLine(), "]  {Profile} Warm started by ann (reason: lot 7\\x0Awarm-up)")) << lastLine();

    dialogs.dialogs.AnswerInput("", false);
    page->btnStop->click();
    EXPECT_TRUE(ProfileRun().Active()) << "cancelled: the run goes on";
    dialogs.dialogs.AnswerInput("done");
    page->btnStop->click();
    EXPECT_FALSE(ProfileRun().Active());
    EXPECT_TRUE(endsWith(lastLine(), "]  {Profile} Warm stopped by ann (reason: done)")) << lastLine();
    UserName = user;
}

TEST_F(ProfilesPageTest, RenameAndDeleteAskFirstAndLeaveARunningProfileAlone)
{
    dialogs.dialogs.AnswerInput("Day");
    page->btnNewProfile->click();
    dialogs.dialogs.AnswerInput("Night");
    page->btnNewProfile->click();
    ASSERT_EQ(page->Chosen()->read.profile.name, "Night");

    dialogs.dialogs.AnswerInput("Day"); // taken
    page->btnRenameProfile->click();
    EXPECT_EQ(dialogs.dialogs.Texts("warning"),
              std::vector<std::string>{"There is a profile file Day.Ini already; choose another name."});
    dialogs.dialogs.AnswerInput("Late night");
    page->btnRenameProfile->click();
    EXPECT_EQ(page->Chosen()->path, dir.File("Profiles/Late night.Ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Profiles/Night.Ini")));

    dialogs.dialogs.AnswerYesNo(false);
    page->btnDeleteProfile->click();
    EXPECT_TRUE(std::filesystem::exists(dir.File("Profiles/Late night.Ini")));
    dialogs.dialogs.AnswerYesNo(true);
    page->btnDeleteProfile->click();
    EXPECT_FALSE(std::filesystem::exists(dir.File("Profiles/Late night.Ini")));
    EXPECT_EQ(page->lbProfiles->count(), 2); // Broken.Ini and Day.Ini

    // A running profile is neither renamed nor deleted.
    const std::string day = dir.File("Profiles/Day.Ini");
    WriteFileBytes(day, "[Profile]\r\nName=Day\r\n[Step1]\r\nName=Warm\r\nActive=1\r\n"
                        "Duration=0 01:00:00\r\nTemperature=37\r\n");
    page->RefreshProfiles();
    page->lbProfiles->setCurrentRow(1);
    ASSERT_EQ(page->Chosen()->path, day);
    page->btnRun->click();
    ASSERT_TRUE(ProfileRun().Active());
    dialogs.dialogs.Clear();
    page->btnDeleteProfile->click();
    page->btnRenameProfile->click();
    EXPECT_EQ(dialogs.dialogs.Texts("warning"),
              (std::vector<std::string>{"The profile 'Day' is running; stop it first.",
                                        "The profile 'Day' is running; stop it first."}));
    EXPECT_TRUE(dialogs.dialogs.Texts("yesno").empty());
    EXPECT_TRUE(std::filesystem::exists(day));
}

} // namespace
} // namespace tepora
