// The configuration dialog on the offscreen platform, against a scripted device.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "common/Msgs.h"
#include "incubator/IncRecord.h"
#include "incubator/ui/uConfiguration_Inc.h"
#include "platform/CommandGuard.h"
#include "common/SettingsTable.h"
#include "platform/IniFile.h"
#include "platform/qt/QtWorker.h"
#include "values/ProgramValues.h"
#include "tests/incubator/IncubatorFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::FakeIncubatorIo;

std::string Std(const QString& s) { return s.toStdString(); }

class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSerialIo(&io);
        testing::LoadDevice(io);
        // Door alarm off, agitator alarm on: the other way round from the shared table,
        // so that each radio group shows a choice of its own.
        io.SetValue('E', "0");
        io.SetValue('F', "1");
        io.SetIdentity("INC6 V2.07");
    }
    void TearDown() override
    {
        SetSerialIo(nullptr);
    }
    void OpenPort()
    {
        RS232Port.Connected = 1;
        hWinSIO = FakeIncubatorIo::Fd;
    }
    // Run the dialog modally; action runs once the dialog is up. A dialog that does
    // not close by itself is ended with result -1 so the test fails instead of hanging.
    int RunModal(TfConfiguration_Inc& dlg, std::function<void()> action)
    {
        QTimer::singleShot(0, &dlg, [&dlg, action] {
            action();
            if (dlg.isVisible())
                QTimer::singleShot(0, &dlg, [&dlg] { dlg.done(-1); });
        });
        return dlg.ShowModal();
    }

    testing::ScopedIncubatorState state; // first: reset before the others, again after them
    testing::ScopedFakeClock clock;
    testing::ScopedDialogs dialogs;
    FakeIncubatorIo io;
};

TEST_F(ConfigDialogTest, BeforeTheFirstGetBoxesShowTheirNames)
{
    TfConfiguration_Inc dlg;
    EXPECT_EQ(Std(dlg.windowTitle()), "Incubator Configuration");
    EXPECT_EQ(Std(dlg.txtDevice->text()), "(none)");
    EXPECT_FALSE(dlg.txtDevice->isEnabled());
    EXPECT_EQ(dlg.txtDevice->focusPolicy(), Qt::NoFocus);
    int boxes = 0;
    for (QLineEdit* edit : dlg.findChildren<QLineEdit*>()) {
        if (edit == dlg.txtDevice)
            continue;
        EXPECT_EQ(edit->text(), edit->objectName());
        ++boxes;
    }
    EXPECT_EQ(boxes, 17);
    for (TRadioGroup* group : {dlg.rgTempAlarm, dlg.rgDoorAlarm, dlg.rgAgitAlarm}) {
        EXPECT_EQ(group->ItemIndex(), 0) << Std(group->objectName());
        EXPECT_EQ(Std(group->Item(0)->text()), "Off");
    }
    EXPECT_EQ(Std(dlg.rgTempAlarm->Item(1)->text()), "On   (+/- °C)");
    EXPECT_EQ(Std(dlg.rgDoorAlarm->Item(1)->text()), "On");
    EXPECT_FALSE(dlg.cbSave2EEPROM->isChecked());
    EXPECT_TRUE(dlg.btnClose->isDefault());
    EXPECT_EQ(Std(dlg.btnGetConfig->text()), "Get configuration");
    EXPECT_EQ(Std(dlg.btnSetConfig->text()), "Set configuration");
    EXPECT_EQ(dlg.txtTempAlarm->parentWidget(), dlg.gbTemp);
}

// Every caption fits its control and no two visible controls cover each other, at the
// dialog's own size with the platform's font and with that font 1.25 times as large.
TEST_F(ConfigDialogTest, EveryCaptionFitsAndNothingOverlapsAtTwoFonts)
{
    const QFont appFont = QApplication::font();
    for (double scale : {1.0, 1.25}) {
        SCOPED_TRACE("font x" + std::to_string(scale));
        QFont f = appFont;
        if (f.pixelSize() > 0)
            f.setPixelSize(int(f.pixelSize() * scale + 0.5));
        else
            f.setPointSizeF(f.pointSizeF() * scale);
        QApplication::setFont(f);
        {
            TfConfiguration_Inc dlg;
            dlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            EXPECT_GE(dlg.width(), 399);
            EXPECT_GE(dlg.height(), 470);
            const QRect inside = dlg.rect();
            // The leaf controls, in the dialog's coordinates.
            std::vector<std::pair<std::string, QRect>> controls;
            for (QWidget* w : dlg.findChildren<QWidget*>()) {
                if (!w->isVisible())
                    continue;
                const std::string name = Std(w->objectName());
                const QRect r(w->mapTo(&dlg, QPoint(0, 0)), w->size());
                if (auto* label = qobject_cast<QLabel*>(w)) {
                    const QFontMetrics m(label->font());
                    EXPECT_LE(m.horizontalAdvance(label->text()), label->contentsRect().width())
                        << name << " clips \"" << Std(label->text()) << "\"";
                    EXPECT_LE(m.height(), label->contentsRect().height()) << name;
                } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                    // Radio items, the check box and the buttons: text and indicator.
                    EXPECT_GE(button->width(), button->sizeHint().width()) << name << " clips its text";
                    EXPECT_GE(button->height(), button->sizeHint().height() - 2) << name;
                } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
                    EXPECT_GE(group->width(), group->minimumSizeHint().width()) << name;
                    EXPECT_GE(group->height(), group->minimumSizeHint().height()) << name;
                    continue; // holds controls, so not a leaf
                } else if (!qobject_cast<QLineEdit*>(w) && w != dlg.fConfiguration_CO2) {
                    continue;
                }
                EXPECT_TRUE(inside.contains(r)) << name << " reaches outside the dialog";
                controls.emplace_back(name, r);
            }
            EXPECT_EQ(controls.size(), 46u); // 17 labels, 18 boxes, 6 radio items, 4 buttons, the bar
            for (std::size_t i = 0; i < controls.size(); ++i)
                for (std::size_t j = i + 1; j < controls.size(); ++j)
                    EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                        << controls[i].first << " and " << controls[j].first << " overlap";
            // The groups side by side neither.
            const auto groups = dlg.findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
            for (QGroupBox* a : groups)
                for (QGroupBox* b : groups)
                    if (a < b) {
                        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                            << Std(a->objectName()) << " and " << Std(b->objectName()) << " overlap";
                    }
        }
        QApplication::setFont(appFont);
    }
}

// The progress window of the dialog's exchanges: busy until a count comes, then the
// count as a bar with "done of total"; each new showing starts busy again.
TEST(ProgressWindowTest, BarShowsTheCountHandedOver)
{
    QtProgressWindow progress;
    progress.ShowProgress("Reading the configuration: 0 of 20", [] {});
    EXPECT_EQ(progress.pbCount->maximum(), 0); // busy
    progress.SetProgressCount(3, 20);
    EXPECT_EQ(progress.pbCount->maximum(), 20);
    EXPECT_EQ(progress.pbCount->value(), 3);
    EXPECT_EQ(Std(progress.pbCount->text()), "3 of 20");
    progress.SetProgressCount(25, 20); // beyond the end: a full bar
    EXPECT_EQ(progress.pbCount->value(), 20);
    progress.HideProgress();
    progress.ShowProgress("Searching...", [] {});
    EXPECT_EQ(progress.pbCount->maximum(), 0);
    progress.HideProgress();
}

// No control crosses a group's frame lines or lies under its title: neither the
// group's own controls nor the other controls of its parent that overlap it.
TEST_F(ConfigDialogTest, GroupTitlesAndControlsClearTheFrameLines)
{
    TfConfiguration_Inc dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    for (QGroupBox* group : dlg.findChildren<QGroupBox*>()) {
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = group->title();
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.textAlignment = group->alignment();
        const QRect frame = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, group);
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        // The frame's four lines, one pixel wide.
        const QRect lines[] = {QRect(frame.left(), frame.top(), frame.width(), 1),
                               QRect(frame.left(), frame.bottom(), frame.width(), 1),
                               QRect(frame.left(), frame.top(), 1, frame.height()),
                               QRect(frame.right(), frame.top(), 1, frame.height())};
        const std::string name = Std(group->objectName());
        auto clear = [&](const QRect& r, const std::string& what) {
            for (const QRect& line : lines)
                EXPECT_FALSE(r.intersects(line)) << name << ": " << what << " crosses the frame";
            EXPECT_FALSE(r.intersects(title)) << name << ": " << what << " under the title (rows " << title.top()
                                              << " to " << title.bottom() << ", the control from " << r.top() << ")";
        };
        for (QWidget* child : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            clear(child->geometry(), Std(child->objectName()));
        const QRect inParent = group->geometry();
        for (QWidget* sibling : group->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (sibling == group || !sibling->geometry().intersects(inParent))
                continue;
            clear(sibling->geometry().translated(-inParent.topLeft()), Std(sibling->objectName()));
        }
    }
}

TEST_F(ConfigDialogTest, GetFillsTheBoxesFromTheDevice)
{
    OpenPort();
    TfConfiguration_Inc dlg;
    dlg.btnGetConfigClick();
    EXPECT_EQ(Std(dlg.txtDevice->text()), "INC6 V2.07");
    EXPECT_EQ(Std(dlg.txtTempSetpoint->text()), "25.3");
    EXPECT_EQ(Std(dlg.txtTempAlarm->text()), "1.5");
    EXPECT_EQ(Std(dlg.txtTempOffset->text()), "-1.5");
    EXPECT_EQ(dlg.rgTempAlarm->ItemIndex(), 1);
    EXPECT_EQ(dlg.rgDoorAlarm->ItemIndex(), 0);
    EXPECT_EQ(dlg.rgAgitAlarm->ItemIndex(), 1);
    EXPECT_EQ(Std(dlg.txtUMin->text()), "60");
    EXPECT_EQ(Std(dlg.txtDelayDoorAlarm->text()), "45");
    EXPECT_EQ(Std(dlg.txtIntervalExternalAlarm->text()), "120");
    EXPECT_EQ(Std(dlg.txtTimerConstant->text()), "2076");
    EXPECT_EQ(Std(dlg.txtPWMB_high->text()), "200");
}

TEST_F(ConfigDialogTest, DeviceTextsShowAsUtf8WhereValidOtherwiseAsLatin1)
{
    OpenPort();
    TfConfiguration_Inc dlg;
    const struct {
        const char* identity;
        const char* shown; // UTF-8
    } cases[] = {
        {"INC\xC2\xB5 V2.07", "INC\xC2\xB5 V2.07"},      // valid UTF-8: as it is
        {"INC\xB5 V2.07", "INC\xC2\xB5 V2.07"},           // not UTF-8: byte by byte
        {"INC\xE2\x82\xAC V2.07", "INC\xE2\x82\xAC V2.07"}, // three-byte sequence
    };
    for (const auto& c : cases) {
        io.SetIdentity(c.identity);
        dlg.btnGetConfigClick();
        EXPECT_EQ(dlg.txtDevice->text(), QString::fromUtf8(c.shown)) << c.identity;
    }
}

TEST_F(ConfigDialogTest, GetWithSilentLettersShowsTheMarkers)
{
    io.Silence('B');
    io.Silence('C');
    io.Silence('P');
    io.SetIdentity("NOBLANK");
    OpenPort();
    TfConfiguration_Inc dlg;
    dlg.btnGetConfigClick();
    EXPECT_EQ(Std(dlg.txtDevice->text()), "(unkown device) (unkown version)");
    EXPECT_EQ(Std(dlg.txtTempSetpoint->text()), "25.3");
    EXPECT_EQ(Std(dlg.txtTempAlarm->text()), "-123450.0");
    EXPECT_EQ(dlg.rgTempAlarm->ItemIndex(), -1);
    EXPECT_FALSE(dlg.rgTempAlarm->Item(0)->isChecked());
    EXPECT_FALSE(dlg.rgTempAlarm->Item(1)->isChecked());
    EXPECT_EQ(Std(dlg.txtUMin->text()), "");
}

TEST_F(ConfigDialogTest, ShowingWithThePortOpenPausesAndReadsBeforeTheWindowAppears)
{
    OpenPort();
    TfConfiguration_Inc dlg;
    bool visibleAtFirstQuery = true;
    io.OnCommand([&](const std::string& command) {
        if (command == "Z#")
            visibleAtFirstQuery = dlg.isVisible();
    });
    bool visible = false;
    const int result = RunModal(dlg, [&] {
        visible = dlg.isVisible();
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(visibleAtFirstQuery);
    const std::vector<int> sleeps = clock.clock.Sleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.front(), 1000);
    EXPECT_EQ(Std(dlg.txtTempSetpoint->text()), "25.3");
}

TEST_F(ConfigDialogTest, ShowingWithNoPortKeepsTheLastTexts)
{
    TfConfiguration_Inc dlg;
    TConfigFormValues last = dlg.FormValues(); // as left by an earlier showing
    last.txtUMin = "77";
    dlg.ShowFormValues(last);
    const int result = RunModal(dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(clock.clock.Sleeps().empty());
    EXPECT_TRUE(io.Commands().empty());
    EXPECT_EQ(Std(dlg.txtUMin->text()), "77");
    EXPECT_EQ(Std(dlg.txtTempSetpoint->text()), "txtTempSetpoint");
}

TEST_F(ConfigDialogTest, RefusedSetShowsItsMessageAndFocusesItsControl)
{
    OpenPort();
    TfConfiguration_Inc dlg;
    dlg.btnGetConfigClick();
    const std::size_t afterGet = io.Commands().size();
    dlg.show();

    const struct {
        std::function<void()> edit;
        const char* message;
        QWidget* focus;
    } cases[] = {
        {[&] { dlg.txtUMin->setText("101"); }, "U/Minsetting is not valid !", dlg.txtUMin},
        {[&] { dlg.txtPWMB_medium->setText("12.5"); }, "PWM-B medium is not valid !",
         dlg.txtPWMB_medium},
        {[&] { dlg.rgTempAlarm->SetItemIndex(-1); }, "Temp Alarm is not valid !",
         dlg.rgTempAlarm->Item(0)},
        {[&] { dlg.rgAgitAlarm->SetItemIndex(-1); }, "Agitator Alarm is not valid !",
         dlg.rgAgitAlarm->Item(0)},
        {[&] {
             dlg.txtTimerConstant->setText("32001");
             dlg.txtTempSetpoint->setText("100");
         },
         "Temp Setpoint is not valid !", dlg.txtTempSetpoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        dlg.btnGetConfigClick(); // a valid form to start from
        dialogs.dialogs.Clear();
        c.edit();
        const TZEVO_Inc before = ZEVO_Inc;
        const std::size_t sent = io.Commands().size();

        QTest::mouseClick(dlg.btnSetConfig, Qt::LeftButton);

        EXPECT_EQ(dialogs.dialogs.Texts("message"), std::vector<std::string>{c.message});
        EXPECT_EQ(dlg.focusWidget(), c.focus);
        EXPECT_EQ(io.Commands().size(), sent);
        EXPECT_EQ(ZEVO_Inc.UMin, before.UMin);
        EXPECT_EQ(ZEVO_Inc.TempSetPoint, before.TempSetPoint);
    }
    EXPECT_GT(io.Commands().size(), afterGet); // only the gets went out
    dlg.hide();
}

TEST_F(ConfigDialogTest, AcceptedSetSendsAndStoresOnlyWhenTheBoxIsChecked)
{
    OpenPort();
    TfConfiguration_Inc dlg;
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        dlg.btnGetConfigClick();
        dlg.txtUMin->setText("80");
        dlg.txtTempSetpoint->setText("25,5");
        dlg.cbSave2EEPROM->setChecked(save);
        const std::size_t before = io.Commands().size();

        dlg.btnSetConfigClick();

        const std::vector<std::string> all = io.Commands();
        const std::vector<std::string> sent(all.begin() + before, all.end());
        ASSERT_EQ(sent.size(), save ? 41u : 40u);
        EXPECT_EQ(sent.front(), "a255#");
        EXPECT_EQ(sent.back(), save ? "z#" : "Y#");
        EXPECT_EQ(ZEVO_Inc.UMin, 80);
        EXPECT_EQ(def_UMin.load(), 80);
        // The boxes keep what was typed; the check box keeps its state.
        EXPECT_EQ(Std(dlg.txtTempSetpoint->text()), "25,5");
        EXPECT_EQ(dlg.cbSave2EEPROM->isChecked(), save);
        EXPECT_TRUE(dialogs.dialogs.Texts("message").empty());
        EXPECT_TRUE(dialogs.dialogs.Texts("warning").empty());
    }
}

// A checked form asks the command guard (the password) before anything is sent: refused,
// nothing goes out and the record keeps its values.
TEST_F(ConfigDialogTest, RefusedSetSendsNothing)
{
    OpenPort();
    TfConfiguration_Inc dlg;
    dlg.btnGetConfigClick();
    const double setPoint = ZEVO_Inc.TempSetPoint;
    dlg.txtTempSetpoint->setText("25,5");
    std::vector<std::string> asked;
    SetCommandGuard([&asked](const std::string& command) {
        asked.push_back(command);
        return false;
    });
    const std::size_t before = io.Commands().size();
    dlg.btnSetConfigClick();
    SetCommandGuard(nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"Set configuration"});
    EXPECT_EQ(io.Commands().size(), before);
    EXPECT_EQ(ZEVO_Inc.TempSetPoint, setPoint);
}

// With [Audit] AskReason=1 the write asks for the reason after the password: Cancel
// sends nothing; the reason, kept on one line, ends the configuration-written line.
TEST_F(ConfigDialogTest, SetAsksForTheReasonWhenTheSettingSaysSo)
{
    testing::TempDir dir;
    IniFile = std::make_unique<TIniFile>(dir.File("tepora.Ini"));
    IniFile->WriteString("Audit", "AskReason", "1");
    OpenPort();
    TfConfiguration_Inc dlg;
    dlg.btnGetConfigClick();
    const double setPoint = ZEVO_Inc.TempSetPoint;
    dlg.txtTempSetpoint->setText("25,5");
    std::vector<std::string> order;
    SetCommandGuard([&order](const std::string& command) {
        order.push_back("guard " + command);
        return true;
    });
    const std::size_t before = io.Commands().size();
    dialogs.dialogs.AnswerInput("", false);
    dlg.btnSetConfigClick();
    for (const std::string& input : dialogs.dialogs.Texts("input"))
        order.push_back("input " + input);
    EXPECT_EQ(order, (std::vector<std::string>{"guard Set configuration",
                                               "input Set configuration|Reason for \"Set configuration\":"}));
    EXPECT_EQ(io.Commands().size(), before) << "cancelled: nothing sent";
    EXPECT_EQ(ZEVO_Inc.TempSetPoint, setPoint);
    EXPECT_EQ(testing::MsgLinesWith("Configuration written"), 0);

    dialogs.dialogs.AnswerInput("new lot\r\nof media");
    dlg.btnSetConfigClick();
    SetCommandGuard(nullptr);
    EXPECT_GT(io.Commands().size(), before);
    std::string written;
    for (const std::string& line : GetMsgListState().list)
        if (line.find("{Information} Configuration written: ") != std::string::npos)
            written = line;
    const std::string end = " (reason: new lot\\x0D\\x0Aof media)";
    ASSERT_GE(written.size(), end.size()) << written;
    EXPECT_EQ(written.substr(written.size() - end.size()), end) << written;
}

TEST_F(ConfigDialogTest, EnterInABoxAndEscapeCloseWithoutCheckingOrSending)
{
    const struct {
        const char* name;
        std::function<void(TfConfiguration_Inc&)> key;
    } cases[] = {
        {"Enter in txtUMin", [](TfConfiguration_Inc& d) {
             d.txtUMin->setFocus();
             QTest::keyClick(d.txtUMin, Qt::Key_Return);
         }},
        {"Enter in txtTempSetpoint", [](TfConfiguration_Inc& d) {
             d.txtTempSetpoint->setFocus();
             QTest::keyClick(d.txtTempSetpoint, Qt::Key_Enter);
         }},
        {"Escape", [](TfConfiguration_Inc& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"Close", [](TfConfiguration_Inc& d) { QTest::mouseClick(d.btnClose, Qt::LeftButton); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.dialogs.Clear();
        TfConfiguration_Inc dlg;
        dlg.txtUMin->setText("101"); // would be refused by a set
        dialogs.dialogs.AnswerYesNo(true);
        const int result = RunModal(dlg, [&] { c.key(dlg); });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        // Only the question about the typed value; nothing checked or sent.
        EXPECT_EQ(dialogs.dialogs.Texts("yesno"), std::vector<std::string>{"Discard the changed values?"});
        EXPECT_TRUE(dialogs.dialogs.Texts("message").empty());
        EXPECT_TRUE(io.Commands().empty());
        // Discarded: the box shows what it showed before the typing.
        EXPECT_EQ(Std(dlg.txtUMin->text()), "txtUMin");
    }
}

// Closing asks only about values typed since the last get or set; No keeps the dialog
// open with what was typed.
TEST_F(ConfigDialogTest, ClosingAsksBeforeDiscardingTypedValues)
{
    OpenPort();
    TfConfiguration_Inc dlg;
    const auto closeWithEscape = [&] {
        return RunModal(dlg, [&] {
            QTest::keyClick(&dlg, Qt::Key_Escape);
        });
    };
    // Shown with the port open: read, nothing typed, no question.
    EXPECT_EQ(closeWithEscape(), QDialog::Accepted);
    EXPECT_TRUE(dialogs.dialogs.Texts("yesno").empty());

    // Typed, then No: the dialog stays (ended by the guard with -1), the text stays.
    dlg.show();
    dlg.txtUMin->setText("80");
    dialogs.dialogs.AnswerYesNo(false);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Std(dlg.txtUMin->text()), "80");
    EXPECT_EQ(dialogs.dialogs.Texts("yesno"), std::vector<std::string>{"Discard the changed values?"});

    // Sent: closing asks nothing.
    dialogs.dialogs.Clear();
    dlg.btnSetConfigClick();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dialogs.dialogs.Texts("yesno").empty());
    EXPECT_EQ(ZEVO_Inc.UMin, 80);
}

} // namespace
} // namespace tepora

int main(int argc, char** argv)
{
    // Test discovery runs the program without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
