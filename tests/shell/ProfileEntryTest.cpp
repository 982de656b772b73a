// The profile entry dialog: the confirmation check and how the window closes.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "profiles/uProfileEntry.h"
#include "values/ProgramValues.h"
#include "tests/shell/DialogDriver.h"

namespace tepora {
namespace {

using testing::ModalDriver;
using Box = TProfileEntryBox;

// An entry that passes every check.
TProfileEntryTexts GoodEntry()
{
    TProfileEntryTexts t;
    t.name = "Flask A";
    t.temp = "37";
    t.dur_d = "0";
    t.dur_hh = "01";
    t.dur_mm = "00";
    t.dur_ss = "00";
    t.co2 = "5";
    t.uvLamp = false;
    t.uvLamp_hh = "00";
    t.uvLamp_mm = "00";
    return t;
}

const char* const NoCO2 = "INC-6";
const char* const WithCO2 = "INC-CO2-6";

TEST(CheckProfileEntryTest, ChecksInOrderLastFailureWins)
{
    struct Case {
        const char* what;
        std::function<void(TProfileEntryTexts&)> change;
        const char* device;
        const char* message;
        Box focus;
    };
    const Case cases[] = {
        {"good entry", [](auto&) {}, NoCO2, "", Box::None},
        {"boundaries", [](auto& t) { t.dur_d = "99"; t.dur_hh = "23"; t.dur_mm = "59"; t.dur_ss = "59"; },
         NoCO2, "", Box::None},
        {"name of blanks is not empty", [](auto& t) { t.name = "   "; }, NoCO2, "", Box::None},
        {"temperature with comma", [](auto& t) { t.temp = "37,5"; }, NoCO2, "", Box::None},
        {"empty name", [](auto& t) { t.name = ""; }, NoCO2,
         "Invalid value for Name  (may not be empty)", Box::Name},
        {"temperature not a number", [](auto& t) { t.temp = "warm"; }, NoCO2,
         "Invalid value for Temperature", Box::Temp},
        {"days 100", [](auto& t) { t.dur_d = "100"; }, NoCO2,
         "Duration d (days) is not between 00 and 99", Box::None},
        {"days -1", [](auto& t) { t.dur_d = "-1"; }, NoCO2,
         "Duration d (days) is not between 00 and 99", Box::None},
        {"hours 24", [](auto& t) { t.dur_hh = "24"; }, NoCO2,
         "Duration hh (hours) is not between 00 and 23", Box::None},
        {"minutes 60", [](auto& t) { t.dur_mm = "60"; }, NoCO2,
         "Duration mm (minutes) is not between 00 and 59", Box::None},
        {"seconds 60", [](auto& t) { t.dur_ss = "60"; }, NoCO2,
         "Duration ss (seconds) is not between 00 and 59", Box::None},
        {"days with a fraction pass the number check, fail the range",
         [](auto& t) { t.dur_d = "1.5"; }, NoCO2, "Duration d (days) is not between 00 and 99", Box::None},
        {"days not a number: range message last, focus from the number check",
         [](auto& t) { t.dur_d = "x"; }, NoCO2, "Duration d (days) is not between 00 and 99", Box::Dur_d},
        {"empty minutes", [](auto& t) { t.dur_mm = ""; }, NoCO2,
         "Duration mm (minutes) is not between 00 and 59", Box::Dur_mm},
        {"empty name and hours 24: hours message, focus on the name",
         [](auto& t) { t.name = ""; t.dur_hh = "24"; }, NoCO2,
         "Duration hh (hours) is not between 00 and 23", Box::Name},
        {"bad temperature and bad seconds text: the later box keeps the focus",
         [](auto& t) { t.temp = ""; t.dur_ss = "s"; }, NoCO2,
         "Duration ss (seconds) is not between 00 and 59", Box::Dur_ss},
        {"no CO2 device: CO2 and UV lamp never checked",
         [](auto& t) { t.co2 = "peCO2"; t.uvLamp = true; t.uvLamp_hh = "99"; t.uvLamp_mm = "x"; },
         NoCO2, "", Box::None},
        {"device name in other letter case is no CO2 device", [](auto& t) { t.co2 = "peCO2"; },
         "inc-co2", "", Box::None},
        {"CO2 device: CO2 not a number", [](auto& t) { t.co2 = "peCO2"; }, WithCO2,
         "Invalid value for CO2", Box::CO2},
        {"CO2 at the start of the name", [](auto& t) { t.co2 = ""; }, "CO2INC",
         "Invalid value for CO2", Box::CO2},
        {"CO2 device, lamp off: lamp times unchecked",
         [](auto& t) { t.uvLamp_hh = "24"; t.uvLamp_mm = "60"; }, WithCO2, "", Box::None},
        {"CO2 device, lamp on, good times",
         [](auto& t) { t.uvLamp = true; t.uvLamp_hh = "23"; t.uvLamp_mm = "59"; }, WithCO2, "", Box::None},
        {"CO2 device, lamp on, 24 hours", [](auto& t) { t.uvLamp = true; t.uvLamp_hh = "24"; }, WithCO2,
         "UV lamp duration hh (hours) is not between 00 and 23", Box::None},
        {"CO2 device, lamp on, 60 minutes", [](auto& t) { t.uvLamp = true; t.uvLamp_mm = "60"; }, WithCO2,
         "UV lamp duration mm (minutes) is not between 00 and 59", Box::None},
        {"empty name and bad CO2: the CO2 box keeps the focus",
         [](auto& t) { t.name = ""; t.co2 = "?"; t.uvLamp = true; t.uvLamp_hh = "-1"; }, WithCO2,
         "UV lamp duration hh (hours) is not between 00 and 23", Box::CO2},
    };
    for (const Case& c : cases) {
        TProfileEntryTexts t = GoodEntry();
        c.change(t);
        const TProfileEntryVerdict v = CheckProfileEntry(t, c.device);
        EXPECT_EQ(v.message, c.message) << c.what;
        EXPECT_EQ(v.focus, c.focus) << c.what;
    }
}

// ---- The window -------------------------------------------------------------------------------

class ProfileEntryDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramValues(); }
    void TearDown() override { ResetProgramValues(); }

    void FillGood()
    {
        dlg.peName->setText("Flask A");
        dlg.peTemp->setText("37");
    }
    void FillBad()
    {
        dlg.peName->setText("");
        dlg.peTemp->setText("x");
        dlg.peDur_hh->setText("99");
    }

    TfProfileEntry dlg;
};

TEST_F(ProfileEntryDialogTest, DesignTimeState)
{
    EXPECT_EQ(dlg.windowTitle(), "Edit profile entry");
    EXPECT_FALSE(dlg.OKClicked);
    EXPECT_FALSE(dlg.isVisible());
    const std::pair<QLineEdit*, const char*> boxes[] = {
        {dlg.peName, "peName"}, {dlg.peDur_d, "0"},   {dlg.peDur_hh, "01"},     {dlg.peDur_mm, "00"},
        {dlg.peDur_ss, "00"},   {dlg.peTemp, "peTemp"}, {dlg.peCO2, "peCO2"}, {dlg.peUVLamp_hh, "00"},
        {dlg.peUVLamp_mm, "00"},
    };
    for (const auto& [box, text] : boxes)
        EXPECT_EQ(box->text(), text);
    EXPECT_EQ(dlg.peName->maxLength(), 30);
    EXPECT_FALSE(dlg.peActive->isChecked());
    EXPECT_FALSE(dlg.cbUVLamp->isChecked());
    EXPECT_EQ(dlg.cbUVLamp->text(), "ON for (hh:mm)");
    EXPECT_EQ(dlg.Label2->text(), QString::fromUtf8("Temperature (\u00B0C)"));
    EXPECT_EQ(dlg.lblErrorMsg->text(), "");
}

TEST_F(ProfileEntryDialogTest, TabOrder)
{
    const QWidget* expected[] = {dlg.peName,   dlg.peActive, dlg.peTemp,      dlg.peDur_d,
                                 dlg.peDur_hh, dlg.peDur_mm, dlg.peDur_ss,    dlg.peCO2,
                                 dlg.cbUVLamp, dlg.peUVLamp_hh, dlg.peUVLamp_mm, dlg.btnOK,
                                 dlg.btnCancel};
    std::vector<const QWidget*> chain;
    QWidget* w = dlg.peName;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != dlg.peName && chain.size() < 40);
    EXPECT_EQ(chain, std::vector<const QWidget*>(std::begin(expected), std::end(expected)));
}

TEST_F(ProfileEntryDialogTest, CancelClosesWhateverTheBoxesHold)
{
    dlg.show();
    FillBad();
    dlg.btnOK->click();
    ASSERT_TRUE(dlg.isVisible());
    dlg.btnCancel->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.OKClicked);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(ProfileEntryDialogTest, TitleBarCloseBeforeAnyOkClosesUnchecked)
{
    dlg.show();
    FillBad();
    EXPECT_TRUE(dlg.close());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.lblErrorMsg->text(), "");
}

TEST_F(ProfileEntryDialogTest, RefusedOkKeepsTheWindowOpenAndShowsTheLastMessage)
{
    dlg.show();
    FillBad();
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.OKClicked);
    EXPECT_EQ(dlg.lblErrorMsg->text(), "Duration hh (hours) is not between 00 and 23");
    EXPECT_EQ(dlg.focusWidget(), dlg.peTemp);

    // The title bar's close runs the same checks again.
    dlg.peDur_hh->setText("01");
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.lblErrorMsg->text(), "Invalid value for Temperature");

    // Esc is the Cancel button.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.OKClicked);
}

TEST_F(ProfileEntryDialogTest, DesignTimeTextsAreRefusedForTheTemperature)
{
    dlg.show();
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.lblErrorMsg->text(), "Invalid value for Temperature");
    EXPECT_EQ(dlg.focusWidget(), dlg.peTemp);
}

TEST_F(ProfileEntryDialogTest, CO2BoxesAreCheckedOnlyForACO2Device)
{
    dlg.show();
    FillGood();
    dlg.peCO2->setText("lots");
    DeviceName = "INC-CO2";
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.lblErrorMsg->text(), "Invalid value for CO2");
    EXPECT_EQ(dlg.focusWidget(), dlg.peCO2);
    DeviceName = "INC-6";
    dlg.btnOK->click();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ProfileEntryDialogTest, ModalOkAfterARefusalClosesWithOkAndKeepsTheMessage)
{
    int result = -1;
    {
        ModalDriver driver(&dlg, [this] {
            FillGood();
            dlg.peDur_d->setText("100");
            dlg.btnOK->click(); // refused: the window stays
            EXPECT_TRUE(dlg.isVisible());
            dlg.peDur_d->setText("0");
            dlg.btnOK->click();
        });
        result = dlg.exec();
    }
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dlg.lblErrorMsg->text(), "Duration d (days) is not between 00 and 99");
}

TEST_F(ProfileEntryDialogTest, CaptionsFitBeforeTheBoxesBesideThem)
{
    const std::pair<QWidget*, int> captions[] = {
        {dlg.Label1, dlg.peName->x()},   {dlg.Label3, dlg.peDur_d->x()},
        {dlg.Label2, dlg.peTemp->x()},   {dlg.lblpeCO2, dlg.peCO2->x()},
        {dlg.lblUVLamp, dlg.cbUVLamp->x()}, {dlg.cbUVLamp, dlg.peUVLamp_hh->x()},
    };
    for (const auto& [caption, nextLeft] : captions)
        EXPECT_LE(caption->x() + caption->sizeHint().width(), nextLeft)
            << caption->objectName().toStdString() << " " << caption->sizeHint().width();
}

} // namespace
} // namespace tepora
