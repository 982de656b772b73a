// The status dialog: its texts from the settings file and the program's values, read
// afresh at every showing.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include <gtest/gtest.h>

#include "common/SettingsTable.h"
#include "shell/Windows.h"
#include "shell/uStatus.h"
#include "values/ProgramValues.h"
#include "tests/shell/DialogDriver.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::ModalDriver;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

class StatusDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramValues();
        IniFile.reset();
        iniPath = dir.File("tepora.Ini");
        WriteFileBytes(iniPath, "[General]\r\nVersion=V1.4.0\r\n");
        IniFile = std::make_unique<TIniFile>(iniPath);
        IniFileName = iniPath;
    }
    void TearDown() override
    {
        delete fStatus;
        fStatus = nullptr;
        ResetProgramValues();
        IniFile.reset();
    }
    TempDir dir;
    std::string iniPath;
};

TEST_F(StatusDialogTest, WithoutTitleAndTraderKeys)
{
    const TStatusTexts t = BuildStatusTexts(IniFile.get());
    EXPECT_EQ(t.caption, "Tepora/Win status information");
    EXPECT_EQ(t.titleVersion, " - V1.4.0");
    EXPECT_EQ(t.subTitle, "");
    for (const std::string& line : t.traderInfo)
        EXPECT_EQ(line, "");
    EXPECT_EQ(t.connection, "disconnected");
    EXPECT_EQ(t.device, "(unknown) ");
}

TEST_F(StatusDialogTest, WithoutASettingsFileEveryKeyIsMissing)
{
    IniFile.reset();
    const TStatusTexts t = BuildStatusTexts(nullptr);
    EXPECT_EQ(t.titleVersion, " - ");
    EXPECT_EQ(t.subTitle, "");
}

TEST_F(StatusDialogTest, EveryKeyGoesToItsOwnLabel)
{
    WriteFileBytes(iniPath, "[general]\r\nversion=V1.4.0\r\nTitle=Lab monitor\r\n"
                            "SubTitle = Building 4 \r\nTraderInfo1=one\r\nTraderInfo2=two\r\n"
                            "TraderInfo3=three\r\nTraderInfo4=four\r\nTraderInfo5=five\r\n"
                            "TraderInfo6=six\r\nTraderInfo7=seven\r\n[Common]\r\nTitle=wrong\r\n");
    const TStatusTexts t = BuildStatusTexts(IniFile.get());
    EXPECT_EQ(t.titleVersion, "Lab monitor - V1.4.0");
    EXPECT_EQ(t.subTitle, "Building 4");
    const std::array<std::string, 6> expected = {"one", "two", "three", "four", "five", "six"};
    EXPECT_EQ(t.traderInfo, expected);
}

TEST_F(StatusDialogTest, ConnectionAndDeviceLines)
{
    struct Case {
        int connected;
        int comNo;
        const char* name;
        const char* version;
        const char* connection;
        const char* device;
    };
    const Case cases[] = {
        {1, 3, "INC-6", "2.10", "connected on COM3", "INC-6 2.10"},
        {0, 3, "INC-6", "2.10", "disconnected", "INC-6 2.10"},
        {1, 12, "(unknown)", "", "connected on COM12", "(unknown) "},
        {2, 1, "(unknown)", "", "disconnected", "(unknown) "},
    };
    for (const Case& c : cases) {
        RS232Port.Connected = c.connected;
        RS232Port.OpenComNo = c.comNo;
        RS232Port.ComNo = 7; // a choice for the next search does not show
        DeviceName = c.name;
        DeviceVersion = c.version;
        const TStatusTexts t = BuildStatusTexts(IniFile.get());
        EXPECT_EQ(t.connection, c.connection) << c.connected << " " << c.comNo;
        EXPECT_EQ(t.device, c.device);
    }
}

TEST_F(StatusDialogTest, CommandFillsTheLabelsAfreshAtEveryShowing)
{
    fStatus = new TfStatus();
    EXPECT_EQ(fStatus->windowTitle(), "fStatus");
    RS232Port.Connected = 1;
    RS232Port.OpenComNo = 2;
    {
        ModalDriver driver(fStatus, [] { fStatus->btnOK->click(); });
        sbStatusClick();
    }
    EXPECT_EQ(fStatus->windowTitle(), "Tepora/Win status information");
    EXPECT_EQ(fStatus->lblTitleVersion->text(), " - V1.4.0");
    EXPECT_EQ(fStatus->lblConnection->text(), "connected on COM2");
    EXPECT_EQ(fStatus->lblDevice->text(), "(unknown) ");
    EXPECT_EQ(fStatus->lblFiles->text(), QString::fromStdString("Files in " + iniPath.substr(0, iniPath.rfind('/'))));

    // An edit of the file while the program runs shows at the next showing; the
    // showing itself writes nothing.
    const std::string edited = "[General]\r\nVersion=V1.4.0\r\nTitle=<b>Lab</b>\r\nTraderInfo6=last\r\n";
    WriteFileBytes(iniPath, edited);
    RS232Port.Connected = 0;
    {
        ModalDriver driver(fStatus, [] { fStatus->close(); });
        sbStatusClick();
    }
    EXPECT_EQ(fStatus->lblTitleVersion->text(), "<b>Lab</b> - V1.4.0");
    EXPECT_EQ(fStatus->lblTitleVersion->textFormat(), Qt::PlainText);
    EXPECT_EQ(fStatus->lblTraderInfo[5]->text(), "last");
    EXPECT_EQ(fStatus->lblTraderInfo[0]->text(), "");
    EXPECT_EQ(fStatus->lblConnection->text(), "disconnected");
    EXPECT_EQ(ReadFileBytes(iniPath), edited);
}

TEST_F(StatusDialogTest, FixedTextsAndFrames)
{
    TfStatus dlg;
    EXPECT_EQ(dlg.lblInternalVersion->text(), "V1.4.1 (17.08.2023)");
    EXPECT_EQ(dlg.CreatedBy->title(), "Created by");
    EXPECT_EQ(dlg.TradedBy->title(), "Traded by");
    EXPECT_EQ(dlg.HWSW_Info->title(), "Program information");
    EXPECT_TRUE(dlg.btnOK->isDefault());
    EXPECT_FALSE(dlg.Image1->pixmap().isNull());
    EXPECT_FALSE(dlg.Image2->pixmap().isNull());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dlg.lblTraderInfo[i]->geometry().top(), 20 + 18 * i);
}

} // namespace
} // namespace tepora
