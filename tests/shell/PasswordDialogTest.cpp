// The password dialog: captions from the text table, an empty box with the focus, and
// the password guard that shows it.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

#include "common/Msgs.h"
#include "common/PasswordHash.h"
#include "common/StringList.h"
#include "common/SettingsTable.h"
#include "platform/CommandGuard.h"
#include "platform/IniFile.h"
#include "platform/qt/QtText.h"
#include "shell/uPassWdDlg.h"
#include "values/ProgramValues.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

class PasswordDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramValues();
        IniFile.reset();
    }
    void TearDown() override
    {
        for (int i = 1; i <= StringListCount; ++i)
            StringList[i] = {};
        StringListCount = 0;
        ResetProgramValues();
        IniFile.reset();
    }
    void Entry(const std::string& scope, const std::string& ident, const std::string& text)
    {
        StringList[++StringListCount] = {scope, ident, text};
    }
    TempDir dir;
};

TEST_F(PasswordDialogTest, EmptyTextTableKeepsTheDesignTimeCaptions)
{
    TfrmPassWd dlg;
    EXPECT_EQ(dlg.windowTitle(), "frmPassWd");
    EXPECT_EQ(dlg.lblPassword->text(), "Password");
    EXPECT_EQ(dlg.btnOK->text(), "OK");
    EXPECT_EQ(dlg.btnCancel->text(), "Cancel");
}

TEST_F(PasswordDialogTest, TextTableEntriesReplaceTheCaptions)
{
    Entry("OtherForm", "lblPassword", "not this one"); // another form's label
    Entry("FRMPASSWD", "LBLPASSWORD", "Kennwort");     // letter case does not count
    Entry("AnyForm", "btnOK", "Weiter");               // buttons are looked up in any scope
    Entry("frmPassWd", "btnOK", "too late");           // the first match wins
    TfrmPassWd dlg;
    EXPECT_EQ(dlg.lblPassword->text(), "Kennwort");
    EXPECT_EQ(dlg.btnOK->text(), "Weiter");
    EXPECT_EQ(dlg.btnCancel->text(), "Cancel");
}

// The box starts empty: a password of the settings file is never shown.
TEST_F(PasswordDialogTest, BoxStartsEmpty)
{
    const std::string path = dir.File("tepora.Ini");
    WriteFileBytes(path, "[General]\r\nPassword=s3cret\r\n");
    IniFile = std::make_unique<TIniFile>(path);
    TfrmPassWd dlg;
    EXPECT_EQ(dlg.Password->text().toStdString(), "");
}

// The guard through the dialog itself: each try is a fresh, empty dialog captioned
// with the command; the third wrong password refuses with one line, the right one
// lets the command go on, Cancel stops it quietly.
TEST_F(PasswordDialogTest, GuardAsksUpToThreeTimes)
{
    ResetMsgs();
    const std::string path = dir.File("tepora.Ini");
    WriteFileBytes(path, "[Password]\r\nHash=" + MakePasswordHash("lab 7") + "\r\n");
    IniFile = std::make_unique<TIniFile>(path);

    struct Case {
        std::vector<std::string> typed; // "" for Cancel
        bool allowed;
        int lines;
    };
    const Case cases[] = {
        {{"lab 7"}, true, 0},
        {{"lab7", "lab 7"}, true, 0},
        {{"a", "b", "c"}, false, 1},
        {{"a", ""}, false, 0},
    };
    for (const Case& c : cases) {
        ResetMsgs();
        std::vector<std::string> titles, startTexts;
        size_t next = 0;
        QPointer<QWidget> last;
        QTimer typist;
        typist.setInterval(5);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<TfrmPassWd*>(QApplication::activeModalWidget());
            if (!dlg || dlg == last || !dlg->isVisible() || next >= c.typed.size())
                return;
            last = dlg;
            titles.push_back(FromQString(dlg->windowTitle()));
            startTexts.push_back(FromQString(dlg->Password->text()));
            const std::string& text = c.typed[next++];
            if (text.empty()) {
                dlg->btnCancel->click();
                return;
            }
            QTest::keyClicks(dlg->Password, QString::fromStdString(text));
            QTest::keyClick(dlg->Password, Qt::Key_Return); // OK is the default button
        });
        typist.start();
        EXPECT_EQ(PasswordGuard("Delete all messages"), c.allowed);
        typist.stop();
        EXPECT_EQ(next, c.typed.size());
        ASSERT_FALSE(titles.empty());
        EXPECT_EQ(titles[0], "Delete all messages");
        if (titles.size() > 1) {
            EXPECT_EQ(titles[1], "Delete all messages - wrong password, try 2 of 3");
        }
        for (const std::string& t : startTexts)
            EXPECT_EQ(t, "");
        EXPECT_EQ(GetMsgListState().count, c.lines);
        if (c.lines == 1) {
            EXPECT_NE(GetMsgListState().list[1].find(
                          "]  {Warning} Wrong password given 3 times: Delete all messages is not done"),
                      std::string::npos)
                << GetMsgListState().list[1];
        }
    }
    IniFile.reset();
}

// Installed as the command guard, it answers for every command; without a hash set it
// asks nothing. A settings file that still has [General] Password gets one line.
TEST_F(PasswordDialogTest, InstalledGuardAndTheOldKey)
{
    ResetMsgs();
    const std::string path = dir.File("tepora.Ini");
    WriteFileBytes(path, "[General]\r\nPassword=plain text\r\n");
    IniFile = std::make_unique<TIniFile>(path);
    InstallPasswordGuard();
    EXPECT_TRUE(CommandAllowed("Settings")) << "no hash: no question";
    ASSERT_EQ(GetMsgListState().count, 1);
    EXPECT_NE(GetMsgListState().list[1].find("]  {Settings} [General] Password is no longer read"), std::string::npos);
    SetCommandGuard(nullptr);
    IniFile.reset();
}

TEST_F(PasswordDialogTest, PasswordIsHiddenAndGetsTheFocusWhenShown)
{
    TfrmPassWd dlg;
    EXPECT_EQ(dlg.Password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dlg.btnOK->isDefault());
    EXPECT_EQ(dlg.size(), QSize(351, 114));
    dlg.btnOK->setFocus();
    dlg.show();
    EXPECT_EQ(dlg.focusWidget(), dlg.Password);
    // Esc is Cancel.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

} // namespace
} // namespace tepora
