// The profile entry dialog: how the window closes (its check: tests/profiles).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "profiles/ui/uProfileEntry.h"
#include "values/ProgramValues.h"
#include "tests/shell/DialogDriver.h"

namespace tepora {
namespace {

using testing::ModalDriver;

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
