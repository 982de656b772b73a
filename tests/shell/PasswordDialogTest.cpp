// The password dialog: captions from the text table, the initial password from the
// settings file, the focus on the password box.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "common/StringList.h"
#include "common/SettingsTable.h"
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

TEST_F(PasswordDialogTest, InitialPasswordComesFromTheSettingsFile)
{
    struct Case {
        const char* what;
        const char* file; // nullptr: no settings file object at all
        const char* expected;
    };
    const Case cases[] = {
        {"key present", "[General]\r\nPassword= s3cret \r\n", "s3cret"},
        {"key absent", "[General]\r\nVersion=V1.4.0\r\n", ""},
        {"key in another section", "[Common]\r\nPassword=nope\r\n", ""},
        {"no settings file", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile.reset();
        if (c.file) {
            const std::string path = dir.File("tepora.Ini");
            WriteFileBytes(path, c.file);
            IniFile = std::make_unique<TIniFile>(path);
        }
        TfrmPassWd dlg;
        EXPECT_EQ(dlg.Password->text().toStdString(), c.expected);
    }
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
