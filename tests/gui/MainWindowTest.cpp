// The main window: layout, caption, the live values handed over from the polling
// thread, the message grid and its commands, the paint handler, the data-logging panel,
// the quit command and the device command.
#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QDialog>
#include <QPaintEvent>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "alarms/Alarms.h"
#include "common/Caption.h"
#include "common/NumTools.h"
#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "incubator/IncRecord.h"
#include "incubator/ui/uConfiguration_Inc.h"
#include "monitoring/DataLogging.h"
#include "monitoring/PollingCycle.h"
#include "monitoring/StatusDecoder.h"
#include "platform/CommandGuard.h"
#include "platform/Folder.h"
#include "platform/LineFile.h"
#include "platform/PeriodicTimer.h"
#include "platform/Regional.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtWorker.h"
#include "platform/qt/ValueBox.h"
#include "platform/Worker.h"
#include "profiles/ui/uProfilesPage.h"
#include "serial/LinkHealth.h"
#include "tests/support/FakeClock.h"
#include "values/LinkState.h"
#include "shell/CurrentPageForm.h"
#include "shell/WindowStateForm.h"
#include "shell/Windows.h"
#include "shell/uMain.h"
#include "trends/ui/uTrendPage.h"
#include "values/ProgramValues.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ScriptedSerialIo.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

using namespace std::chrono_literals;

// Most texts the tests check begin with a time stamp and the user name, so they are compared by
// their end. The size test has to come first: the sizes are unsigned, so a tail longer than the
// text would wrap the subtraction round to a huge position and compare would throw. An empty tail
// matches every text.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The texts of the Yes/No questions that had No as their default button.
std::vector<std::string> DefaultNoQuestions(ScriptedDialogs& dialogs)
{
    // The questions are collected in the order they were asked, so a test can check both the
    // wording and, through the size, how often the operator was asked. A question whose default is
    // Yes is left out and makes such a check fail.
    std::vector<std::string> texts;
    for (const DialogCall& call : dialogs.Calls())
        if (call.kind == "yesno" && call.defaultNo)
            texts.push_back(call.text);
    return texts;
}

// Two overloads with one name let a check read the same for an edit field and a value box. Both go
// through FromQString, so an expected literal is compared as a std::string and a failing check
// prints readable text.
std::string Text(const QLineEdit* edit)
{
    return FromQString(edit->text());
}

std::string Text(const TValueBox* box)
{
    return FromQString(box->text());
}

// Waits (bounded) until cond holds; the condition is set by another thread.
template <typename Cond> bool WaitFor(Cond cond)
{
    // The deadline is taken from steady_clock, real time, so a fake program clock that stands
    // still cannot turn this into an endless wait. The condition is tested before the deadline, so
    // one that already holds returns true at once. The loop handles no Qt events: a condition that
    // needs the window thread's event loop must not be waited for here on that thread.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The program keeps its state in globals: the settings file, the logging and closing flags, the
// port, the message ring and the window pointer. The fixture therefore puts these back both before
// and after a test, so that a test which ended early on a failed assertion does not change the
// outcome of the next one.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals are reset before the window is built, and the user name and the message file
        // are set before it too, so the constructor meets a fresh program state. No settings file
        // is loaded here; a test that needs settings creates IniFile itself afterwards.
        ResetProgramValues();
        IniFile.reset();
        ResetMsgs();
        ResetStatusDecoder();
        Logging = false;
        Closing = false;
        // This name ends up in the message lines as "[tester]" and in the mute and test alarm
        // texts, where the tests look for it.
        UserName = "tester";
        MsgFileName = dir.File("Tepora.Msg");
        OpenMsgFile(MsgFileName);
        // The rate is in seconds, so 300 is five minutes. The window's fields still show their
        // start texts, 0 01:00:00, until the paint handler has run once; tests that compare the
        // fields call FormPaint or show the window first.
        SampleRate = 300;
        window = std::make_unique<TfMain>();
        fMain = window.get();
    }

    void TearDown() override
    {
        // A test that failed halfway may leave logging or the periodic timer running. Both are
        // stopped while the window still exists, because the stop of the logging may still write
        // to the message list and the timer's callback runs on another thread.
        if (Logging)
            StopLogging();
        if (mmTimerID != 0)
            StopPeriodicTimer(mmTimerID);
        // The global pointer is cleared before the window is destroyed, so nothing that goes
        // through fMain during the destruction can reach a window that is already partly gone.
        fMain = nullptr;
        window.reset();
        ResetMsgs();
        ResetProgramValues();
        IniFile.reset();
        Logging = false;
        Closing = false;
    }

    // The grid's rows as texts.
    std::vector<std::string> GridRows() const
    {
        // The result has one entry for each grid row, so index 0 is the newest message and an
        // index up to 499 is valid with the grid of 500 rows. A cell without an item reads as an
        // empty string, the same as a cell with an empty text.
        std::vector<std::string> rows;
        for (int r = 0; r < window->MsgGrid->rowCount(); ++r) {
            const QTableWidgetItem* item = window->MsgGrid->item(r, 0);
            rows.push_back(item ? FromQString(item->text()) : std::string());
        }
        return rows;
    }

    // The palette is asked without naming a colour group, so the answer is for the state the
    // widget is in at that moment: the value's own colour while it is enabled, the disabled colour
    // once it is greyed. The stale test depends on this difference.
    QColor Base(const QWidget* w) const { return w->palette().color(QPalette::Base); }

    // Members are destroyed in reverse order, so the folder with the message and data files
    // outlives the clock, the scripted dialogs and the window. Keep dir first and window last when
    // adding members.
    TempDir dir;
    ScopedFakeClock clock;
    ScopedDialogs scripted;
    std::unique_ptr<TfMain> window;
};

// ---------------------------------------------------------------------------------
// Layout

TEST_F(MainWindowTest, ControlsSitAtTheirPlacesUnderTheirNames)
{
    // The names are Qt object names, looked up with findChild, so renaming an object in the window
    // fails here even when the C++ member keeps its name.
    struct Place {
        const char* name;
        int left, top, width, height;
    };
    // The positions are relative to each control's parent, not to the window. That is why controls
    // of different panels may carry nearly the same numbers, such as currTemp at 108, 3 and
    // peDur_d at 125, 3, without lying on top of each other.
    const Place places[] = {
        {"currTemp", 108, 3, 53, 21},  {"DoorOpen", 10, 48, 88, 17},  {"HeatingState", 10, 65, 88, 17},
        {"valHeating", 100, 61, 53, 21}, {"Cooler", 10, 82, 97, 17},  {"AlarmTune", 10, 100, 97, 17},
        {"Panel2", 200, 24, 210, 153}, {"Panel4", 0, 45, 217, 9},     {"Panel3", 0, 96, 217, 9},
        {"Panel5", 101, 0, 9, 153},    {"a1", 5, 8, 17, 17},          {"a2", 192, 8, 17, 17},
        {"a1u", 25, 8, 65, 21},        {"a2u", 120, 8, 65, 21},       {"a3c", 93, 62, 5, 13},
        {"a4t", 119, 81, 48, 13},      {"a5", 5, 109, 17, 17},        {"a6u", 120, 109, 65, 21},
        {"a6c", 113, 113, 5, 13},      {"a5t", 44, 131, 46, 13},      {"Label2", 3, 30, 40, 15},
        {"Label10", 169, 30, 40, 15},  {"Label11", 169, 80, 40, 15},  {"Label12", 169, 130, 40, 16},
        {"btnNewMsg", 568, 24, 97, 25}, {"btnSaveMsgs", 568, 56, 97, 25}, {"btnDelMsgs", 568, 88, 97, 25},
        {"peDur_d", 125, 3, 23, 21},   {"peDur_hh", 151, 3, 23, 21},  {"peDur_mm", 182, 3, 23, 21},
        {"peDur_ss", 213, 3, 23, 21},  {"DataFN", 296, 3, 337, 21},   {"btnDataFN", 635, 3, 22, 21},
        {"btnStart", 296, 26, 48, 25}, {"btnStop", 353, 26, 48, 25},
    };
    // A missing control ends the test with ASSERT, because the next line would go through a null
    // pointer. A wrong place is reported with EXPECT, so one run lists every control that has
    // moved.
    for (const Place& p : places) {
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->geometry(), QRect(p.left, p.top, p.width, p.height)) << p.name;
    }
    // Labels of the bottom panel at their left and top; their width follows the text.
    const Place labels[] = {{"Label4", 0, 6, 0, 0}, {"Label6", 176, 6, 0, 0}, {"Label7", 207, 6, 0, 0},
                            {"Label5", 245, 6, 0, 0}, {"Label1", 10, 7, 0, 0}, {"Label8", 202, 7, 0, 0}};
    for (const Place& p : labels) {
        auto* w = window->findChild<QLabel*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->pos(), QPoint(p.left, p.top)) << p.name;
    }
    // The bottom panel's labels end before the field right of them.
    EXPECT_LE(window->Label4->geometry().right(), 125);
    EXPECT_LE(window->Label5->geometry().right(), 296);

    // The two bytes C2 B0 are the degree sign in UTF-8. The literal is split before the C because
    // a hex escape takes in every hex digit that follows; written in one piece, the C would become
    // part of the escape.
    EXPECT_EQ(FromQString(window->Label1->text()), "Temperatur (\xC2\xB0" "C)");
    EXPECT_EQ(FromQString(window->Label4->text()), "Sample rate (d hh:mm:ss):");
    EXPECT_EQ(FromQString(window->btnDataFN->text()), ":::");
    EXPECT_FALSE(window->DataFN->isEnabled());
    EXPECT_TRUE(window->btnStart->isEnabled());
    EXPECT_FALSE(window->btnStop->isEnabled());
    EXPECT_EQ(window->Panel1->height(), 59);
    EXPECT_EQ(FromQString(window->windowTitle()), "Tepora/Windows");
    // Start texts: the fields before the first paint, the markers before the first answer.
    EXPECT_EQ(Text(window->peDur_d), "0");
    EXPECT_EQ(Text(window->peDur_hh), "01");
    EXPECT_EQ(Text(window->peDur_mm), "00");
    EXPECT_EQ(Text(window->peDur_ss), "00");
    // The agitator arrays of the window are used from 1 to 6, matching the numbers the device
    // gives them; the tests do not touch element 0.
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(FromQString(window->ac[k]->text()), "*") << k;
}

TEST_F(MainWindowTest, ToolBarMenuAndPages)
{
    window->show(); // the tool bar lays its buttons out when shown
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->ToolBar->height(), 30);
    // The command flag covers two rules at once: a real command is enabled and has an icon, while
    // a spacer is a disabled button with neither an icon nor a hint. Spacers differ from commands
    // in width as well, 15 or 479 pixels against 25.
    struct Button {
        QToolButton* button;
        const char* name;
        int width;
        const char* hint;
        bool command;
    };
    const Button buttons[] = {
        {window->sbQuit, "sbQuit", 25, "Quit Tepora/Win", true},
        {window->sbSep1, "sbSep1", 15, "", false},
        {window->sbStatus, "sbStatus", 25, "Program status information", true},
        {window->SpeedButton2, "SpeedButton2", 15, "", false},
        {window->sbDevice, "sbDevice", 25, "Find device", true},
        {window->sbSep2, "sbSep2", 15, "", false},
        {window->sbSep3, "sbSep3", 15, "", false},
        {window->sbConfig, "sbConfig", 25, "Tepora/Win Configuration...", true},
        {window->sbSep4, "sbSep4", 15, "", false},
        {window->sbSepL, "sbSepL", 479, "", false},
    };
    // Starting at -1 allows the first button to stand at 0. Each later button has to lie strictly
    // right of the one before it, so buttons that have not been laid out yet, and all stand at the
    // same place, fail the check.
    int previousLeft = -1;
    for (const Button& b : buttons) {
        EXPECT_EQ(FromQString(b.button->objectName()), b.name);
        EXPECT_EQ(b.button->size(), QSize(b.width, 20)) << b.name;
        EXPECT_EQ(FromQString(b.button->toolTip()), b.hint) << b.name;
        EXPECT_EQ(b.button->isEnabled(), b.command) << b.name;
        EXPECT_EQ(!b.button->icon().isNull(), b.command) << b.name;
        EXPECT_GT(b.button->x(), previousLeft) << b.name; // left to right in this order
        previousLeft = b.button->x();
    }

    // The size is asserted first because the loop below indexes the list up to 9. The empty
    // captions mark the separators; their text is not compared, only that they are separators.
    const QList<QAction*> items = window->MenuCmd_File->actions();
    ASSERT_EQ(items.size(), 10);
    const char* captions[] = {"&Status...", "&Configuration...", "", "&Device...", "&Report...", "",
                              "&Mute alarms for...", "Send &test alarm", "", "&Quit"};
    const bool separators[] = {false, false, true, false, false, true, false, false, true, false};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(items[i]->isSeparator(), separators[i]) << i;
        if (!separators[i]) {
            EXPECT_EQ(FromQString(items[i]->text()), captions[i]) << i;
        }
    }
    EXPECT_EQ(FromQString(window->MenuCmd_File->title()), "&File");
    EXPECT_EQ(window->MenuCmd_File_Exit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));

    // The first three pages are fixed by index and Trend by being the last one, so a page can be
    // added between Profiles and Trend without changing this test. Profiles at index 2 and Trend
    // at the end together mean at least four pages in fact.
    ASSERT_GE(window->PageControl->count(), 3);
    EXPECT_EQ(FromQString(window->PageControl->tabText(0)), "Current");
    EXPECT_EQ(FromQString(window->PageControl->tabText(1)), "Messages");
    EXPECT_EQ(FromQString(window->PageControl->tabText(2)), "Profiles");
    EXPECT_EQ(FromQString(window->PageControl->tabText(window->PageControl->count() - 1)), "Trend");
    EXPECT_EQ(window->PageControl->currentIndex(), 0);

    QTableWidget* grid = window->MsgGrid;
    EXPECT_EQ(grid->rowCount(), 500);
    EXPECT_EQ(grid->columnCount(), 1);
    // The single column is far wider than the 545 pixels of the grid, so a long message line is
    // reached by scrolling sideways and stays on one row of 15 pixels.
    EXPECT_EQ(grid->columnWidth(0), 2000);
    EXPECT_EQ(grid->rowHeight(0), 15);
    EXPECT_EQ(grid->rowHeight(499), 15);
    EXPECT_EQ(grid->width(), 545);
    EXPECT_FALSE(grid->horizontalHeader()->isVisible() && !grid->horizontalHeader()->isHidden());
    EXPECT_TRUE(grid->verticalHeader()->isHidden());
    EXPECT_TRUE(grid->horizontalHeader()->isHidden());
}

TEST_F(MainWindowTest, FocusGoesThroughTheBottomPanelThenToThePages)
{
    // The order is checked pair by pair, from the data file field through the four duration fields
    // and the two buttons to the pages. Nothing is said about what follows the pages, so the check
    // ends with the pair btnStop and PageControl.
    QWidget* chain[] = {window->DataFN,   window->btnDataFN, window->peDur_d, window->peDur_hh,
                        window->peDur_mm, window->peDur_ss,  window->btnStart, window->btnStop,
                        window->PageControl};
    // The next widget in the chain that tabbing can stop at (labels and panels cannot).
    auto nextStop = [](QWidget* w) {
        // The focus chain holds every widget of the window, also labels and panels, so the walk
        // skips those without the TabFocus bit. It looks at the policy and not at the enabled
        // state, which matters because DataFN and btnStop are disabled at the start and still have
        // their place in the order. Coming back to w ends the loop if nothing else takes the
        // focus.
        QWidget* next = w->nextInFocusChain();
        while (next != w && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        EXPECT_EQ(nextStop(chain[i]), chain[i + 1]) << FromQString(chain[i]->objectName());
    // Without focus on the tool bar, a click on one of its buttons leaves the keyboard focus in
    // the field where the operator was working.
    EXPECT_EQ(window->sbQuit->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowTest, ShownWindowIsCentredAndPaintsTheSampleRate)
{
    // 90061 seconds are 86400 + 3600 + 60 + 1, one day, one hour, one minute and one second, so
    // all four fields must read 01. The hours field reads 01 from the start; the others show that
    // the handler really ran.
    SampleRate = 90061;
    DataFileName = "/data/run.CSV";
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The paint handler follows the paint.
    QTRY_COMPARE(window->peDur_ss->text(), QStringLiteral("01"));
    EXPECT_EQ(Text(window->peDur_d), "01");
    EXPECT_EQ(Text(window->peDur_hh), "01");
    EXPECT_EQ(Text(window->peDur_mm), "01");
    EXPECT_EQ(Text(window->DataFN), "/data/run.CSV");
    EXPECT_EQ(SampleRate, 90061);
    // Filling four fields one after the other runs the change handler on mixtures of old and new
    // texts. None of those mixtures may bring up a warning box.
    EXPECT_TRUE(scripted.dialogs.Calls().empty());

    // Centred as a window of 770 x 497 with its frame.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The position is computed from the free area of the screen, so the test does not depend
        // on its size. On a free area of 1920 x 1080 at 0, 0 the window would stand at (1920 -
        // 770) / 2 = 575 and (1080 - 497) / 2 = 291, with the half pixel dropped by the integer
        // division.
        const QRect area = screen->availableGeometry();
        EXPECT_EQ(window->pos(), QPoint(area.left() + (area.width() - 770) / 2,
                                        area.top() + (area.height() - 497) / 2));
    }
}


// The indicator check boxes show what the device said: a click or a key changes
// nothing, they take no focus, and assistive technology reads them as check boxes.
TEST_F(MainWindowTest, IndicatorsTakeNoClicksAndNoFocus)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCheckBox* boxes[] = {window->DoorOpen, window->HeatingState, window->Cooler, window->AlarmTune,
                          window->a[1], window->a[6]};
    for (QCheckBox* box : boxes) {
        const std::string name = FromQString(box->objectName());
        EXPECT_EQ(box->focusPolicy(), Qt::NoFocus) << name;
        const bool before = box->isChecked();
        // The point lies five pixels from the left edge at half the height, on the check mark
        // itself, where an ordinary check box would take the click.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QTest::keyClick(box, Qt::Key_Space);
        QCoreApplication::processEvents();
        EXPECT_EQ(box->isChecked(), before) << name;
        EXPECT_FALSE(box->hasFocus()) << name;
        // Whatever keeps the clicks away must not turn the indicator into another kind of control:
        // the accessibility interface still has to report a check box, or a screen reader could
        // not tell its state.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->role(), QAccessible::CheckBox) << name;
    }
    // The program still sets them.
    window->SetDoorOpen(true);
    // Setters such as SetDoorOpen only collect the change; Commit hands it over and the event loop
    // shows it. Without both of these steps the box would still show its old state.
    window->Commit();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->DoorOpen->isChecked());
}

// The page scales with the window: at the designed size every control stands at its
// designed place; larger, each stands where CurrentPageLayout puts it and its font grows.
TEST_F(MainWindowTest, CurrentPageGrowsWithTheWindow)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The reference values are taken after the window has been shown, when its size and fonts are
    // final. The loop below visits two larger sizes and then this one, so it also proves that
    // shrinking brings back exactly the designed places and fonts.
    const QSize designed = window->size();
    const int designedTempFont = QFontInfo(window->currTemp->font()).pixelSize();
    const int designedSpeedFont = QFontInfo(window->au[1]->font()).pixelSize();
    for (const QSize size : {QSize(1270, 990), QSize(1920, 1080), designed}) {
        window->resize(size);
        QCoreApplication::processEvents();
        // The expected layout is computed from the size the page really got, not from the window's
        // size, because the tool bar, the tabs and the bottom panel take their share first. This
        // keeps the test valid for any desktop style.
        const QSize page = window->CurrentValues->size();
        const TCurrentPageLayout layout = CurrentPageLayout(page.width(), page.height());
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        for (const TPlacedControl& c : layout.controls) {
            auto* w = window->CurrentValues->findChild<QWidget*>(QString::fromStdString(c.name));
            ASSERT_NE(w, nullptr) << c.name;
            // These two labels are as wide as their text, so only their corner is compared with
            // the layout; all the other controls have to match in size too.
            if (w == window->Label1 || w == window->Label8)
                EXPECT_EQ(w->pos(), QPoint(c.rect.left, c.rect.top)) << name << " " << c.name;
            else
                EXPECT_EQ(w->geometry(), QRect(c.rect.left, c.rect.top, c.rect.width, c.rect.height))
                    << name << " " << c.name;
        }
        // At the designed size the scale has to be exactly 1.0, not merely close to it, so that no
        // rounding moves a control by a pixel.
        if (size == designed) {
            EXPECT_EQ(layout.scale, 1.0) << name;
            EXPECT_EQ(QFontInfo(window->currTemp->font()).pixelSize(), designedTempFont);
            EXPECT_EQ(window->currTemp->geometry(), QRect(108, 3, 53, 21));
        } else {
            EXPECT_GT(layout.scale, 1.0) << name;
            EXPECT_EQ(QFontInfo(window->currTemp->font()).pixelSize(), layout.temperatureFontPixels) << name;
            EXPECT_GT(QFontInfo(window->au[1]->font()).pixelSize(), designedSpeedFont) << name;
        }
        // The check boxes' texts fit their boxes.
        for (QCheckBox* box : {window->DoorOpen, window->HeatingState, window->Cooler, window->AlarmTune})
            EXPECT_LE(box->sizeHint().width(), box->width()) << name << " " << FromQString(box->objectName());
        // The agitators' names fit their labels.
        for (int k = 1; k <= 6; ++k) {
            // The names are measured with the label's own font at the current scale. Text and box
            // grow separately, so a rounding that favours the font would cut off a name such as "2
            // TR" at some window sizes.
            QLabel* number = window->agitatorNumber[k];
            EXPECT_LE(QFontMetrics(number->font()).horizontalAdvance(number->text()), number->width())
                << name << " " << FromQString(number->text());
        }
    }
    const char* names[] = {"1 TL", "2 TR", "3 ML", "4 MR", "5 BL", "6 BR"};
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(FromQString(window->agitatorNumber[k]->text()), names[k - 1]);
}

// [Window]: what the window showed at the quit comes back at the next start.
TEST_F(MainWindowTest, WindowStateIsKeptAtTheQuitAndRestoredAtTheStart)
{
    IniFile = std::make_unique<TIniFile>(dir.File("t.Ini"));
    // Never shown: nothing is kept.
    window->KeepWindowState();
    // The default "-" tells a missing key from one that was written with an empty value, so this
    // proves that an unshown window writes nothing and leaves the places kept earlier as they are.
    EXPECT_EQ(IniFile->ReadString("Window", "Page", "-"), "-");

    // The geometry is kept as left, top, width and height, the same order in which it is checked
    // after the quit further down. The values must be restored before the window is shown.
    IniFile->WriteString("Window", "Geometry", "30, 40, 1000, 700");
    IniFile->WriteString("Window", "Page", "Trend");
    IniFile->WriteString("Window", "TrendWindow", "8 h");
    window->RestoreWindowState();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The kept place fitted to this desktop, no smaller than the window can be.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize least = window->minimumSizeHint();
    // The expected size goes through the same fitting as the program's, with the desktop the test
    // runs on. A kept 1000 x 700 thus stays as it is on a large screen and is cut on a small one;
    // std::max then raises it to the least size the window can have.
    auto expected = [&](int width, int height) {
        const std::optional<TRect> fit = FitGeometry(TRect{30, 40, width, height},
                                                     TRect{area.left(), area.top(), area.width(), area.height()},
                                                     least.width(), least.height());
        return QSize(std::max(fit->width, least.width()), std::max(fit->height, least.height()));
    };
    EXPECT_EQ(window->size(), expected(1000, 700)) << area.width() << "x" << area.height();
    EXPECT_EQ(FromQString(window->PageControl->tabText(window->PageControl->currentIndex())), "Trend");
    // Every button is compared, not just the wanted one, so a second button left checked fails as
    // well.
    for (QPushButton* b : window->TrendPage->WindowButtons)
        EXPECT_EQ(b->isChecked(), b->text() == QStringLiteral("8 h")) << FromQString(b->text());

    // The operator moves on; the quit keeps what is shown then.
    window->PageControl->setCurrentIndex(0);
    // The page, the trend span and the size are all changed from what was restored. If the quit
    // merely wrote back what it had read at the start, each of the checks below would fail.
    for (QPushButton* b : window->TrendPage->WindowButtons)
        if (b->text() == QStringLiteral("24 h"))
            b->click();
    window->resize(least.width() + 20, 500);
    QCoreApplication::processEvents();
    const QSize shown = window->size();
    window->KeepWindowState();
    EXPECT_EQ(SettingText(IniFile.get(), "Window", "Page"), "Current");
    EXPECT_EQ(SettingText(IniFile.get(), "Window", "TrendWindow"), "24 h");
    EXPECT_EQ(SettingText(IniFile.get(), "Window", "Maximized"), "0");
    const QRect g = window->geometry();
    EXPECT_EQ(SettingText(IniFile.get(), "Window", "Geometry"),
              std::to_string(g.left()) + ", " + std::to_string(g.top()) + ", " + std::to_string(shown.width()) +
                  ", " + std::to_string(shown.height()));

    // A second window, as at the next start, comes back the same.
    window.reset();
    fMain = nullptr;
    window = std::make_unique<TfMain>();
    fMain = window.get();
    window->RestoreWindowState();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->size(), expected(shown.width(), shown.height()));
    EXPECT_EQ(window->PageControl->currentIndex(), 0);
    for (QPushButton* b : window->TrendPage->WindowButtons)
        EXPECT_EQ(b->isChecked(), b->text() == QStringLiteral("24 h")) << FromQString(b->text());
}

// While the device does not answer or the line is lost, no live value keeps its alarm
// or OK colour: every one is greyed, with the time of the last answer; the next answer
// brings the colours back.
TEST_F(MainWindowTest, StaleGreysEveryLiveValue)
{
    // The window is driven through the interface the decoder uses. Nothing reaches the controls
    // until Commit and the event loop have run, so the colours checked first prove that the boxes
    // were coloured before they are greyed.
    IStatusView& view = *window;
    view.SetCurrTemp("39.0");
    view.SetCurrTempColor(TColor::Red);
    view.SetTempBand("37.0 \u00B1 0.5 \u00B0C");
    // Index 0 is a filler. The colours are mixed on purpose: agitators 1 and 4 are green, 2 and 6
    // red, 3 yellow and 5 black, so a box that kept any of them would be noticed.
    const TColor colours[7] = {TColor::Black, TColor::Green, TColor::Red, TColor::Yellow,
                               TColor::Green, TColor::Black, TColor::Red};
    for (int k = 1; k <= 6; ++k) {
        view.SetAgitatorOnline(k, true);
        view.SetSpeedText(k, "150 U/min");
        view.SetSpeedColor(k, colours[k]);
        view.SetMarker(k, k == 3 ? ">" : "");
        view.SetAgitatorText(k, "x");
    }
    view.Commit();
    QCoreApplication::processEvents();
    EXPECT_EQ(Base(window->currTemp), QColor(255, 0, 0));
    EXPECT_EQ(Base(window->au[1]), QColor(0, 128, 0));

    // The list holds every control that shows something from the device: eight single ones and
    // four for each of the six agitators, 32 in all. A new live control belongs in this list,
    // otherwise nothing notices when it stays coloured on old data.
    std::vector<QWidget*> live = {window->currTemp, window->TempBand, window->LastAnswer, window->DoorOpen,
                                  window->HeatingState, window->valHeating, window->Cooler, window->AlarmTune};
    for (int k = 1; k <= 6; ++k)
        for (QWidget* w : {static_cast<QWidget*>(window->a[k]), static_cast<QWidget*>(window->au[k]),
                           static_cast<QWidget*>(window->ac[k]), static_cast<QWidget*>(window->at[k])})
            live.push_back(w);
    // These eight boxes have a background colour of their own, which has to give way to the common
    // grey; the other live controls only have to be disabled.
    std::vector<TValueBox*> boxes = {window->currTemp, window->valHeating};
    for (int k = 1; k <= 6; ++k)
        boxes.push_back(window->au[k]);
    const QColor own[] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(255, 255, 0), QColor(0, 0, 0),
                          QColor(255, 255, 255)};

    for (const TLinkState state : {TLinkState::NoAnswer, TLinkState::Disconnected}) {
        window->ShowLinkState(state);
        // A change during the silence (a late hand-over) does not colour a box either.
        view.SetSpeedColor(2, TColor::Green);
        // Agitator 2 was red and is set to green while the state is stale. The new colour must be
        // remembered but not shown, and it appears at the return of the link below.
        view.Commit();
        QCoreApplication::processEvents();
        for (QWidget* w : live)
            EXPECT_FALSE(w->isEnabled()) << FromQString(w->objectName());
        for (TValueBox* box : boxes) {
            // The grey itself depends on the desktop's palette, so it is not named. It is enough
            // that it is none of the five colours a value can have and that all boxes share it.
            const QColor base = Base(box);
            for (const QColor& c : own)
                EXPECT_NE(base, c) << FromQString(box->objectName());
            EXPECT_EQ(base, Base(window->currTemp)) << FromQString(box->objectName()); // one grey for all
        }
        // The window is not shown in this test, so isVisible would be false for everything in it.
        // isVisibleTo asks whether the note would show if the page did.
        EXPECT_TRUE(window->StaleNote->isVisibleTo(window->CurrentValues));
        EXPECT_NE(FromQString(window->StaleNote->text()).find("last answer: "), std::string::npos);
        // Values stay readable, greyed.
        EXPECT_EQ(Text(window->currTemp), "39.0");
        EXPECT_EQ(Text(window->au[1]), "150 U/min");
    }

    // Coming back to Connected enables everything with the stored colours, without a new answer
    // being decoded here. Agitator 2 gets the green set during the silence, not its earlier red.
    window->ShowLinkState(TLinkState::Connected);
    QCoreApplication::processEvents();
    for (QWidget* w : live)
        EXPECT_TRUE(w->isEnabled()) << FromQString(w->objectName());
    EXPECT_EQ(Base(window->currTemp), QColor(255, 0, 0));
    EXPECT_EQ(Base(window->au[1]), QColor(0, 128, 0));
    EXPECT_EQ(Base(window->au[2]), QColor(0, 128, 0)); // the change made while stale
    EXPECT_EQ(Base(window->au[3]), QColor(255, 255, 0));
    EXPECT_FALSE(window->StaleNote->isVisibleTo(window->CurrentValues));
}

// ---------------------------------------------------------------------------------
// Caption

TEST_F(MainWindowTest, TitleTellsPortAndDevice)
{
    // Link state, identification and label have defaults, so a row names them only when they
    // differ from a normal connection: state Connected, no identification running and no label.
    struct Case {
        int connected;
        int comNo;
        const char* name;
        const char* version;
        const char* title;
        TLinkState link = TLinkState::Connected;
        bool identifying = false;
        const char* label = "";
    };
    // The rows fix an order of precedence. A port flag other than 1 gives "disconnected" whatever
    // else is set; then a running identification wins; then a silent device gives "no answer";
    // what remains is "connected". An empty version leaves the blank after the name, which is why
    // "(unknown) ]" has a space before the bracket.
    const Case cases[] = {
        {1, 2, "INC-6", "V2.10", "Tepora/Win   [connected on COM2]   [INC-6 V2.10]"},
        // From the port's opening to the end of its identification, whatever the state.
        {1, 2, "(unknown)", "", "Tepora/Win   [identifying on COM2]   [(unknown) ]", TLinkState::Connected, true},
        {1, 2, "INC-6", "V2.10", "Tepora/Win   [identifying on COM2]   [INC-6 V2.10]", TLinkState::NoAnswer, true},
        {0, 2, "(unknown)", "", "Tepora/Win   [disconnected]   [(unknown) ]", TLinkState::Disconnected, true},
        {1, 2, "INC-6", "V2.10", "Tepora/Win   [no answer on COM2]   [INC-6 V2.10]", TLinkState::NoAnswer},
        {0, 2, "INC-6", "V2.10", "Tepora/Win   [disconnected]   [INC-6 V2.10]", TLinkState::Disconnected},
        // A state behind the port's own flag: the flag decides.
        {0, 2, "INC-6", "V2.10", "Tepora/Win   [disconnected]   [INC-6 V2.10]", TLinkState::NoAnswer},
        {0, 2, "INC-6", "V2.10", "Tepora/Win   [disconnected]   [INC-6 V2.10]"},
        {0, 1, "(unknown)", "", "Tepora/Win   [disconnected]   [(unknown) ]"},
        {1, 12, "(unknown)", "", "Tepora/Win   [connected on COM12]   [(unknown) ]"},
        // Only exactly 1 counts as connected.
        {2, 3, "X", "V1", "Tepora/Win   [disconnected]   [X V1]"},
        // [Common] Label names the incubator right after the program.
        {1, 2, "INC-6", "V2.10", "Tepora/Win   [Incubator 3, room 2.14]   [connected on COM2]   [INC-6 V2.10]",
         TLinkState::Connected, false, "Incubator 3, room 2.14"},
    };
    for (const Case& c : cases) {
        RS232Port.Connected = c.connected;
        // The caption takes its number from OpenComNo, the port really open. ComNo is set to a
        // different number in every round, so a caption built from the wrong field would say COM7.
        RS232Port.OpenComNo = c.comNo;
        // A port chosen in the settings for the next search does not show.
        RS232Port.ComNo = 7;
        DeviceName = c.name;
        DeviceVersion = c.version;
        LinkState = c.link;
        IncubatorLabel = c.label;
        RS232Port.Identifying = c.identifying;
        EXPECT_EQ(BuildTitle(), c.title);
        UpdateTitle();
        EXPECT_EQ(FromQString(window->windowTitle()), c.title);
    }
    IncubatorLabel.clear();
    RS232Port.Identifying = false;
}

TEST_F(MainWindowTest, UpdateTitleWithoutWindowDoesNothing)
{
    // The window installed its caption hook when it was built. Without a hook UpdateTitle has
    // nobody to tell, so the designed caption stays; the last line puts back a hook that does the
    // same as the window's.
    SetTitleHook(nullptr); // as before the main window exists
    UpdateTitle();
    EXPECT_EQ(FromQString(window->windowTitle()), "Tepora/Windows");
    SetTitleHook([w = window.get()](const std::string& title) { w->setWindowTitle(ToQString(title)); });
}

TEST_F(MainWindowTest, TitleFromAnotherThreadChangesOnTheWindowThread)
{
    RS232Port.Connected = 1;
    RS232Port.OpenComNo = 3;
    DeviceName = "INC-6";
    DeviceVersion = "V2.10";
    // The thread is joined before the caption is read, so the unchanged text proves that the
    // change is waiting in the event queue and is not merely late. Widgets may be touched on the
    // window thread only, which here is the thread of the test.
    const QString before = window->windowTitle();
    std::thread other([] { UpdateTitle(); });
    other.join();
    // Handed over, not set from the other thread.
    EXPECT_EQ(window->windowTitle(), before);
    QCoreApplication::processEvents();
    EXPECT_EQ(FromQString(window->windowTitle()), "Tepora/Win   [connected on COM3]   [INC-6 V2.10]");
}

TEST_F(MainWindowTest, CurrentValuesShowStaleWhileTheDeviceIsSilentOrGone)
{
    // This clock hides the fixture's member of the same name, so every clock.clock in this test
    // means the local one.
    ScopedFakeClock clock;
    ResetLinkHealth();
    hWinSIO = -1; // no descriptor for the loss to close
    RS232Port.Connected = 1;
    RS232Port.OpenComNo = 1;
    LinkPortOpened("COM1", "/nonexistent/ttyUSB0");
    LinkIdentified(true, "INC-6 V2.10");
    StartLinkHealth(); // no settings file: ten seconds of silence
    const double lastAnswer = clock.clock.Now();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->currTemp->isEnabled());
    EXPECT_FALSE(window->StaleNote->isVisibleTo(window->CurrentValues));

    // Eleven ticks, each after one more second, take the silence just past the limit of ten
    // seconds. Time moves only through Advance, so the test does not wait.
    for (int s = 0; s < 11; ++s) {
        clock.clock.Advance(1);
        LinkTick(false);
    }
    QCoreApplication::processEvents();
    // A sample of the live controls is enough here, since the stale test above goes through all of
    // them. This test is about the path from the link's own bookkeeping to the window.
    QWidget* values[] = {window->currTemp, window->valHeating, window->DoorOpen, window->au[1], window->a[6]};
    for (QWidget* w : values)
        EXPECT_FALSE(w->isEnabled()) << FromQString(w->objectName());
    EXPECT_TRUE(window->StaleNote->isVisibleTo(window->CurrentValues));
    const std::string note = FromQString(window->StaleNote->text());
    EXPECT_NE(note.find("No answer"), std::string::npos) << note;
    // The note has to give the time of the last answer, taken before the clock was moved, and not
    // the moment when the silence was noticed eleven seconds later.
    EXPECT_NE(note.find(LongTimeText(lastAnswer)), std::string::npos) << note;
    EXPECT_NE(FromQString(window->windowTitle()).find("[no answer on COM1]"), std::string::npos);

    // One answer is enough to bring the values back; the device is not identified again for it.
    LinkAnswer();
    QCoreApplication::processEvents();
    for (QWidget* w : values)
        EXPECT_TRUE(w->isEnabled()) << FromQString(w->objectName());
    EXPECT_FALSE(window->StaleNote->isVisibleTo(window->CurrentValues));

    // A loss of the line is told apart from silence: the note begins with "Disconnected", which
    // the rfind from position 0 checks, and the caption drops the port number.
    LinkGone(EIO);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->currTemp->isEnabled());
    EXPECT_EQ(FromQString(window->StaleNote->text()).rfind("Disconnected", 0), 0u);
    EXPECT_NE(FromQString(window->windowTitle()).find("[disconnected]"), std::string::npos);
    ResetLinkHealth();
}

// ---------------------------------------------------------------------------------
// Live values from the polling thread

TEST_F(MainWindowTest, StatusViewCallsFromAnotherThreadArriveInOrder)
{
    // The window registers itself as the program's status view when it is built. If StatusView
    // returned something else, the thread below would drive another object and the later checks
    // would say nothing about the window.
    IStatusView& view = StatusView();
    ASSERT_EQ(&view, static_cast<IStatusView*>(window.get()));
    std::thread poller([&] {
        view.SetCurrTemp("37.2");
        view.SetCurrTempColor(TColor::Red);
        view.SetCurrTempColor(TColor::White);
        view.SetDoorOpen(true);
        view.SetCooler(true);
        view.SetAlarmTune(true);
        view.SetHeatingValue("35");
        view.SetHeatingState(true);
        for (int k = 1; k <= 6; ++k) {
            // Odd agitators are online and even ones offline. The even ones get two colours in a
            // row, the window's background and then black, so the test sees that the later of two
            // changes in one batch wins.
            view.SetAgitatorOnline(k, k % 2 == 1);
            view.SetSpeedColor(k, TColor::WindowBackground);
            if (k % 2 == 0)
                view.SetSpeedColor(k, TColor::Black);
            view.SetSpeedText(k, "");
            view.SetMarker(k, "");
            view.SetAgitatorText(k, "");
        }
        view.SetSpeedColor(1, TColor::Green);
        view.SetSpeedText(1, "150 U/min");
        view.SetSpeedColor(3, TColor::Yellow);
        view.SetSpeedText(3, "171 U/min");
        view.SetSpeedColor(5, TColor::Red);
        view.SetSpeedText(5, "Door");
        view.SetMarker(3, "*");
        view.SetSpeedText(3, "171 U/min...");
        // Agitator numbers outside 1..6 are ignored.
        view.SetSpeedText(0, "x");
        view.SetMarker(7, "x");
        // Many changes of one control: the last one stays.
        for (int i = 0; i <= 1000; ++i)
            view.SetHeatingValue(i % 2 == 0 ? "even" : "odd");
    });
    // The thread has ended before anything is checked, so an empty box means that the values are
    // held back until Commit, not that they are still on their way.
    poller.join();

    // Nothing is shown before the answer's Commit, and nothing before the window thread
    // runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(window->currTemp), "");
    // Commit itself is also called from another thread. It hands the batch to the window thread,
    // so even after the join the controls stay empty until the events below are processed.
    std::thread([&view] { view.Commit(); }).join();
    EXPECT_EQ(Text(window->currTemp), "");
    EXPECT_FALSE(window->Cooler->isChecked());

    QCoreApplication::processEvents();
    EXPECT_EQ(Text(window->currTemp), "37.2");
    EXPECT_EQ(Base(window->currTemp), QColor(255, 255, 255));
    EXPECT_TRUE(window->DoorOpen->isChecked());
    EXPECT_TRUE(window->Cooler->isChecked());
    EXPECT_TRUE(window->AlarmTune->isChecked());
    EXPECT_TRUE(window->HeatingState->isChecked());
    // The loop over i ended at 1000, an even number, so "even" is the last of 1001 changes. Any
    // other order of delivery could leave "odd".
    EXPECT_EQ(Text(window->valHeating), "even");

    const QColor windowColor = QApplication::palette().color(QPalette::Base);
    // Index 0 is a filler so that the tables can be read with the agitator's number. Agitator 3
    // ends with "171 U/min..." because that text was set after the plain one.
    const QColor expectedColor[7] = {QColor(), QColor(0, 128, 0), QColor(0, 0, 0), QColor(255, 255, 0),
                                     QColor(0, 0, 0), QColor(255, 0, 0), QColor(0, 0, 0)};
    const char* expectedText[7] = {"", "150 U/min", "", "171 U/min...", "", "Door", ""};
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(window->a[k]->isChecked(), k % 2 == 1) << k;
        EXPECT_EQ(Base(window->au[k]), expectedColor[k]) << k;
        EXPECT_EQ(Text(window->au[k]), expectedText[k]) << k;
        EXPECT_EQ(FromQString(window->ac[k]->text()), k == 3 ? "*" : "") << k;
        EXPECT_EQ(FromQString(window->at[k]->text()), "") << k;
    }
    EXPECT_EQ(window->ColorOf(TColor::WindowBackground), windowColor);
}

TEST_F(MainWindowTest, DecodedAnswerShowsOnTheCurrentPage)
{
    // These settings put the temperature band at 36.5 to 37.5 and the speed band at 145 to 155.
    // They are set before InitIncRecord, and the answer decoded below is judged against them.
    ZEVO_Inc.TempSetPoint = 37.0;
    ZEVO_Inc.TempAlarm = 0.5;
    ZEVO_Inc.UMin = 150;
    ZEVO_Inc.UMinDelta = 5;
    def_UMin = 60;
    InitIncRecord();
    RS232Port.Connected = 1;
    RS232Port.ComNo = 2;
    RS232Port.OpenComNo = 2;
    DeviceName = "INC-6";
    DeviceVersion = "V2.10";
    UpdateTitle();

    // Traced through the checks: 372 is 37.2 degrees, inside the band, so white. 110000 puts
    // agitators 1 and 2 online. Speed 150 is inside its band and green. 148 would be too, but
    // 010000 reports agitator 2's door, so it reads "Door" in red. The closing 2 puts the marker
    // on agitator 2.
    std::thread poller([] { DecodeStatusAnswer("TZ=372;000011;35;110000;010000;150;148;0;0;0;0;2;#"); });
    poller.join();
    QCoreApplication::processEvents();

    EXPECT_EQ(Text(window->currTemp), "37.2");
    EXPECT_EQ(Base(window->currTemp), QColor(255, 255, 255));
    EXPECT_EQ(FromQString(window->TempBand->text()), "37.0 \u00B1 0.5 \u00B0C");
    EXPECT_FALSE(window->DoorOpen->isChecked());
    EXPECT_TRUE(window->Cooler->isChecked());
    EXPECT_TRUE(window->AlarmTune->isChecked());
    EXPECT_EQ(Text(window->valHeating), "35");
    EXPECT_TRUE(window->HeatingState->isChecked());
    EXPECT_TRUE(window->a[1]->isChecked());
    EXPECT_TRUE(window->a[2]->isChecked());
    for (int k = 3; k <= 6; ++k) {
        EXPECT_FALSE(window->a[k]->isChecked()) << k;
        EXPECT_EQ(Base(window->au[k]), QColor(0, 0, 0)) << k;
        EXPECT_EQ(Text(window->au[k]), "") << k;
    }
    EXPECT_EQ(Base(window->au[1]), QColor(0, 128, 0));
    EXPECT_EQ(Text(window->au[1]), "150 U/min");
    EXPECT_EQ(Base(window->au[2]), QColor(255, 0, 0));
    EXPECT_EQ(Text(window->au[2]), "Door");
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(FromQString(window->ac[k]->text()), k == 2 ? "*" : "") << k;
        EXPECT_EQ(FromQString(window->at[k]->text()), "") << k;
    }
    EXPECT_EQ(FromQString(window->windowTitle()), "Tepora/Win   [connected on COM2]   [INC-6 V2.10]");

    // The online messages reached the grid through the window thread, newest first.
    const std::vector<std::string> rows = GridRows();
    // The search runs from the top and returns the first match, the newest line with that ending,
    // or -1. The check that TR was found comes before the comparison; otherwise two missing lines
    // could not be told from a wrong order.
    auto rowOf = [&rows](const std::string& tail) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (EndsWith(rows[r], tail))
                return static_cast<int>(r);
        return -1;
    };
    const int tl = rowOf("]  {Information} Agitator TL is ONLINE");
    const int tr = rowOf("]  {Information} Agitator TR is ONLINE");
    EXPECT_GE(tr, 0);
    EXPECT_EQ(tl, tr + 1) << "TL came online first, so it is the older line below TR";
}

// ---------------------------------------------------------------------------------
// Message grid

TEST_F(MainWindowTest, GridShowsThreeLinesNewestFirst)
{
    // With false as its second argument WriteMsg adds the line without asking for a refresh, so
    // the grid is brought up to date by the explicit call below. That call also clears the changed
    // flag, which is checked at the end.
    for (int i = 1; i <= 3; ++i)
        WriteMsg("line " + std::to_string(i), false);
    window->RefreshMsgGrid();
    const std::vector<std::string> rows = GridRows();
    EXPECT_TRUE(EndsWith(rows[0], "[tester]  line 3")) << rows[0];
    EXPECT_TRUE(EndsWith(rows[1], "[tester]  line 2")) << rows[1];
    EXPECT_TRUE(EndsWith(rows[2], "[tester]  line 1")) << rows[2];
    for (int r = 3; r < 500; ++r)
        ASSERT_EQ(rows[r], "") << r;
    EXPECT_FALSE(GetMsgListState().changed);
}

TEST_F(MainWindowTest, GridOfAFullRingShowsTheLast500)
{
    for (int i = 1; i <= 502; ++i)
        WriteMsg("line " + std::to_string(i), false);
    ASSERT_EQ(GetMsgListState().index, 2);
    window->FormPaint(); // the paint brings the grid up to date
    const std::vector<std::string> rows = GridRows();
    EXPECT_TRUE(EndsWith(rows[0], "  line 502")) << rows[0];
    EXPECT_TRUE(EndsWith(rows[1], "  line 501")) << rows[1];
    for (int r = 2; r < 500; ++r)
        ASSERT_TRUE(EndsWith(rows[r], "  line " + std::to_string(502 - r))) << r << ": " << rows[r];
}

TEST_F(MainWindowTest, RefreshAskedOnThePollingThreadHappensOnTheWindowThread)
{
    // With true as its second argument WriteMsg asks for a refresh. Coming from another thread,
    // the request is queued for the window thread, which is why the grid is still empty after the
    // join.
    std::thread poller([] { WriteMsg("{Warning} Agitator TL is OFFLINE", true); });
    poller.join();
    EXPECT_EQ(GridRows()[0], ""); // not yet: the grid belongs to the window thread
    QCoreApplication::processEvents();
    EXPECT_TRUE(EndsWith(GridRows()[0], "]  {Warning} Agitator TL is OFFLINE"));

    // On the window thread the refresh is done at once.
    WriteMsg("second", true);
    EXPECT_TRUE(EndsWith(GridRows()[0], "]  second"));
    EXPECT_TRUE(EndsWith(GridRows()[1], "OFFLINE"));
}

TEST_F(MainWindowTest, GridControlCharactersStayInTheirRow)
{
    // Carriage return and line feed are written out as visible codes, so one message stays one
    // row. If they came through, a text could break its line and pass for a message of its own;
    // the empty second row shows that it does not.
    WriteMsg("a\r\nb", true);
    EXPECT_TRUE(EndsWith(GridRows()[0], "]  a\\x0D\\x0Ab")) << GridRows()[0];
    EXPECT_EQ(GridRows()[1], "");
}

// ---------------------------------------------------------------------------------
// Messages page commands

TEST_F(MainWindowTest, NewMessageIsWrittenAsTyped)
{
    // Answers are queued before the command runs, because the dialog is answered while the click
    // handler is still executing. The recorded text of an input box is its title and its prompt
    // joined by a bar.
    scripted.dialogs.AnswerInput("{Warning} typed by hand");
    window->btnNewMsgClick();
    const auto calls = scripted.dialogs.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "input");
    EXPECT_EQ(calls[0].text, "Insert new message|New message text:");
    EXPECT_TRUE(EndsWith(GridRows()[0], "[tester]  {Warning} typed by hand")) << GridRows()[0];
    // The log line ends like the grid row, with carriage return and line feed added. Grid and file
    // are both checked because the file is the lasting record and the grid only a view.
    const std::string log = ReadFileBytes(MsgFileName);
    EXPECT_TRUE(EndsWith(log, "[tester]  {Warning} typed by hand\r\n")) << log;
}

TEST_F(MainWindowTest, NewMessageCancelledOrEmptyAddsNothing)
{
    // The two answers are used up in this order. The first carries a text together with Cancel,
    // which shows that the text of a cancelled box is not taken; the second is confirmed but
    // empty. Neither adds a line to the list or to the file.
    scripted.dialogs.AnswerInput("not taken", false); // Cancel
    scripted.dialogs.AnswerInput("");                 // OK with nothing typed
    window->btnNewMsgClick();
    window->btnNewMsgClick();
    EXPECT_EQ(scripted.dialogs.Texts("input").size(), 2u);
    EXPECT_EQ(GetMsgListState().count, 0);
    EXPECT_EQ(ReadFileBytes(MsgFileName), "");
    EXPECT_EQ(GridRows()[0], "");
}

TEST_F(MainWindowTest, SaveMessagesCopiesTheLogThenNotesIt)
{
    WriteMsg("first", true);
    WriteMsg("second", true);
    // The log is read before the save. The note about the save is written after the copy, so the
    // copy has to equal this earlier content, while the log itself ends with the note.
    const std::string before = ReadFileBytes(MsgFileName);
    const std::string target = dir.File("copy.Msg");
    // The target already exists with other content, so the comparison below also proves that the
    // copy replaces the file instead of adding to it.
    WriteFileBytes(target, "old content\r\n");
    scripted.dialogs.AnswerSave(target);
    window->btnSaveMsgsClick();

    const auto calls = scripted.dialogs.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "save");
    EXPECT_EQ(calls[0].save.title, "Save messages to file");
    EXPECT_EQ(calls[0].save.defaultExtension, "Msg");
    EXPECT_EQ(calls[0].save.filter, "Tepora/Win message file (*.Msg)|*.Msg|All files (*.*)|*.*");
    EXPECT_EQ(ReadFileBytes(target), before);
    EXPECT_TRUE(EndsWith(GridRows()[0], "]  Messages saved to " + target)) << GridRows()[0];
    EXPECT_TRUE(EndsWith(ReadFileBytes(MsgFileName), "]  Messages saved to " + target + "\r\n"));
}

TEST_F(MainWindowTest, SaveMessagesCancelledDoesNothing)
{
    WriteMsg("first", true);
    const std::string before = ReadFileBytes(MsgFileName);
    // The scripted dialogs take an empty name as Cancel. The message count stays at 1: not even a
    // note about the attempt is written.
    scripted.dialogs.AnswerSave(""); // cancel
    window->btnSaveMsgsClick();
    EXPECT_EQ(ReadFileBytes(MsgFileName), before);
    EXPECT_EQ(GetMsgListState().count, 1);
}

TEST_F(MainWindowTest, DeleteMessagesArchivesTheLogAndShowsTheNewOne)
{
    // More messages are written than the ring can hold. The grid can show 500 of them, but the log
    // file has all 502, and the count of line ends in the archive further down proves that the
    // archive was made from the file and not from the list.
    for (int i = 1; i <= 502; ++i)
        WriteMsg("line " + std::to_string(i), false);
    window->RefreshMsgGrid();
    scripted.dialogs.AnswerYesNo(true);
    window->btnDelMsgsClick();

    const std::vector<DialogCall> calls = scripted.dialogs.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "yesno");
    EXPECT_EQ(calls[0].text, "Delete all messages ?");
    EXPECT_TRUE(calls[0].defaultNo) << "Enter must not delete";
    const std::vector<std::string> rows = GridRows();
    // The name of the archive is checked only up to "Tepora-", since the rest is made up when the
    // command runs.
    EXPECT_NE(rows[0].find("[tester]  {Information} Messages archived to " + dir.File("Archive/Tepora-")),
              std::string::npos)
        << rows[0];
    EXPECT_TRUE(EndsWith(rows[1], "[tester]  Messages deleted")) << rows[1];
    for (int r = 2; r < 500; ++r)
        ASSERT_EQ(rows[r], "") << r;
    const std::string log = ReadFileBytes(MsgFileName);
    // The log is written oldest first and the grid shows newest first, so the deletion notice, row
    // 1, comes before the archive line, row 0.
    EXPECT_EQ(log, rows[1] + "\r\n" + rows[0] + "\r\n") << "the notice and the archive's name";
    const std::vector<std::string> archived = FilesInFolder(dir.File("Archive"));
    ASSERT_EQ(archived.size(), 2u); // the log and its chain
    // The first name in the folder listing is taken as the log and the second as its chain. A
    // change to how these files are named or listed would need another choice here.
    const std::string old = ReadFileBytes(dir.File("Archive/" + archived[0]));
    EXPECT_EQ(std::count(old.begin(), old.end(), '\n'), 502);

    // A paint afterwards keeps it that way.
    window->FormPaint();
    EXPECT_EQ(GridRows(), rows);
}

TEST_F(MainWindowTest, DeleteMessagesAnsweredNoKeepsEverything)
{
    WriteMsg("kept", true);
    const std::string log = ReadFileBytes(MsgFileName);
    scripted.dialogs.AnswerYesNo(false);
    window->btnDelMsgsClick();
    EXPECT_TRUE(EndsWith(GridRows()[0], "]  kept"));
    EXPECT_EQ(ReadFileBytes(MsgFileName), log);
}

// ---------------------------------------------------------------------------------
// Paint handler

TEST_F(MainWindowTest, PaintWritesTheSampleRateIntoTheFields)
{
    struct Case {
        int seconds;
        const char* d;
        const char* hh;
        const char* mm;
        const char* ss;
    };
    // The second case is the largest value the fields can hold, 99 days 23:59:59 or 8639999
    // seconds; 0 is the smallest. The cases run on the same window, so each one is painted over
    // the texts of the one before.
    const Case cases[] = {
        {86400 + 3600 + 60 + 1, "01", "01", "01", "01"},
        {99 * 86400 + 23 * 3600 + 59 * 60 + 59, "99", "23", "59", "59"},
        {300, "00", "00", "05", "00"},
        {3600, "00", "01", "00", "00"},
        {0, "00", "00", "00", "00"},
    };
    for (const Case& c : cases) {
        SampleRate = c.seconds;
        // Every field that changes runs the change handler, which sets SampleRate from a mixture
        // of new and old texts. After 01 01:01:01 the next case first gives 99 days 01:01:01. The
        // handler therefore has to take the parts from the rate as it was before the first field
        // is written.
        window->FormPaint();
        EXPECT_EQ(Text(window->peDur_d), c.d) << c.seconds;
        EXPECT_EQ(Text(window->peDur_hh), c.hh) << c.seconds;
        EXPECT_EQ(Text(window->peDur_mm), c.mm) << c.seconds;
        EXPECT_EQ(Text(window->peDur_ss), c.ss) << c.seconds;
        EXPECT_EQ(SampleRate, c.seconds) << "the change handler ends at the value it started from";
    }
    EXPECT_TRUE(scripted.dialogs.Calls().empty());
}

TEST_F(MainWindowTest, PaintFiresTheChangeHandlerOnlyForChangedFields)
{
    // QLineEdit sends textChanged only when the text really differs, so the spies count the runs
    // of the change handler. From 0, 01, 00, 00 to four times 01 that makes one each for days,
    // minutes and seconds and none for the hours.
    QSignalSpy d(window->peDur_d, &QLineEdit::textChanged);
    QSignalSpy hh(window->peDur_hh, &QLineEdit::textChanged);
    QSignalSpy mm(window->peDur_mm, &QLineEdit::textChanged);
    QSignalSpy ss(window->peDur_ss, &QLineEdit::textChanged);
    // From the start texts 0, 01, 00, 00: days, minutes and seconds change.
    SampleRate = 86400 + 3600 + 60 + 1;
    window->FormPaint();
    EXPECT_EQ(d.count(), 1);
    EXPECT_EQ(hh.count(), 0);
    EXPECT_EQ(mm.count(), 1);
    EXPECT_EQ(ss.count(), 1);
    EXPECT_EQ(SampleRate, 90061);

    // The fields already show the sample rate: no change handler at all.
    window->FormPaint();
    // The sum is still the 3 of the first paint. A handler that rewrote equal texts in a way that
    // counts as a change would run again at every repaint.
    EXPECT_EQ(d.count() + hh.count() + mm.count() + ss.count(), 3);
    EXPECT_TRUE(scripted.dialogs.Calls().empty());
}

TEST_F(MainWindowTest, PaintShowsTheDataFileName)
{
    DataFileName = dir.File("samples.CSV");
    window->FormPaint();
    EXPECT_EQ(Text(window->DataFN), DataFileName);
}

// Dialogs whose warning box paints the main window while it is open, as a real modal
// box does.
class PaintingDialogs final : public IDialogs {
public:
    // The window pointer is borrowed: the window has to outlive this object. The object itself
    // must be taken out of SetDialogs again before it goes out of scope.
    explicit PaintingDialogs(TfMain* w) : window(w) {}
    void ShowMessage(const std::string&) override {}
    void WarningOk(const std::string& text) override
    {
        // The warning is recorded first, then the paint runs while the outer change handler has
        // not returned yet. Reading the minutes right after the paint shows whether that nested
        // paint wrote into the fields.
        warnings.push_back(text);
        window->FormPaint();
        minutesSeenInsideBox.push_back(FromQString(window->peDur_mm->text()));
    }
    bool WarningYesNo(const std::string&) override { return false; }
    std::string InputBox(const std::string&, const std::string&, const std::string& d) override { return d; }
    bool SaveFile(const SaveDialogOptions&, std::string&) override { return false; }
    void SetBusyCursor(bool) override {}

    TfMain* window;
    std::vector<std::string> warnings;
    std::vector<std::string> minutesSeenInsideBox;
};

TEST_F(MainWindowTest, PaintDuringTheChangeHandlersBoxDoesNotRunTheHandlerAgain)
{
    SampleRate = 300;
    window->FormPaint();
    // The operator left two fields in a state the next paint replaces: days 7 (valid)
    // and minutes "xx" (invalid), written here without running the handler.
    {
        const QSignalBlocker b1(window->peDur_d);
        const QSignalBlocker b2(window->peDur_mm);
        window->peDur_d->setText(QStringLiteral("7"));
        window->peDur_mm->setText(QStringLiteral("xx"));
    }
    PaintingDialogs painting(window.get());
    // The painting dialogs replace the scripted ones for this one paint. The scripted ones are put
    // back at once, because painting is a local object and the tear-down may still use the
    // dialogs.
    SetDialogs(&painting);
    window->FormPaint();
    SetDialogs(&scripted.dialogs);

    // Setting days ran the handler while minutes still read "xx": one box, inside which
    // the nested paint did nothing; then minutes were set back and the rate stands.
    EXPECT_EQ(painting.warnings, std::vector<std::string>{"Sample rate mm (minutes) is not between 00 and 59"});
    EXPECT_EQ(painting.minutesSeenInsideBox, std::vector<std::string>{"xx"});
    EXPECT_EQ(Text(window->peDur_d), "00");
    EXPECT_EQ(Text(window->peDur_mm), "05");
    EXPECT_EQ(SampleRate, 300);
}

// The window's own repaints run the paint handler; a control's repaint does not. A
// days field left at a stale "7" shows whether the handler ran.
TEST_F(MainWindowTest, PaintHandlerRunsOnTheWindowsOwnRepaintsOnly)
{
    // Each case is an action on the window and whether the paint handler should follow from it.
    // The actions take the window as a parameter, so the table can be built before the window is
    // shown.
    struct Case {
        const char* name;
        std::function<void(TfMain&)> action;
        bool runs;
    };
    const Case cases[] = {
        {"shown", [](TfMain& w) { w.hide(); w.show(); }, true},
        {"resized", [](TfMain& w) { w.resize(w.width() + 10, w.height() + 10); }, true},
        {"restored from minimised",
         [](TfMain& w) {
             // The short wait between the two calls lets the window system take the minimising in;
             // without it both changes could be merged and nothing would need to be painted.
             w.showMinimized();
             QTest::qWait(20);
             w.showNormal();
         },
         true},
        {"a dialog closed over it",
         [](TfMain& w) {
             QDialog box(&w);
             box.show();
             QTest::qWait(20);
             box.close();
         },
         true},
        {"a control repainted", [](TfMain& w) { w.currTemp->repaint(); w.peDur_ss->update(); }, false},
        {"value updates",
         [](TfMain& w) {
             // The values arrive the way the polling thread delivers them, five commits in a row.
             // They repaint their own boxes, and this must not count as a repaint of the window.
             std::thread poller([&w] {
                 for (int i = 0; i < 5; ++i) {
                     w.SetCurrTemp("37." + std::to_string(i));
                     w.SetSpeedText(1, std::to_string(150 + i) + " U/min");
                     w.Commit();
                 }
             });
             poller.join();
         },
         false},
        {"a minimised window's dialog closed",
         [](TfMain& w) {
             w.showMinimized();
             QDialog box(&w);
             box.show();
             QTest::qWait(20);
             box.close();
         },
         false},
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const Case& c : cases) {
        // A case may leave the window minimised, so each round begins with the normal state. The
        // paint handler is then called directly to put the fields at 00 00:05:00, and the wait
        // lets paints that are still due pass before the stale value is planted.
        window->showNormal();
        SampleRate = 300;
        window->FormPaint();
        QTest::qWait(20);
        {
            // With its signals blocked the field changes without the change handler, so the rate
            // stays at 300. The 7 is then visible proof: a run of the paint handler turns it back
            // into 00, and if it is still there the handler did not run.
            const QSignalBlocker block(window->peDur_d);
            window->peDur_d->setText(QStringLiteral("7"));
        }
        c.action(*window);
        QTest::qWait(50);
        EXPECT_EQ(Text(window->peDur_d), c.runs ? "00" : "7") << c.name;
        EXPECT_EQ(SampleRate, 300) << c.name;
    }
    EXPECT_TRUE(scripted.dialogs.Calls().empty());
}

// The operator edits the seconds field slowly while values arrive: what is typed
// stays, as typed.
TEST_F(MainWindowTest, SlowEditOfTheSecondsFieldKeepsWhatIsTyped)
{
    // The rate goes through these values: 60 at the start, 0 when the minutes become 0, 5 after
    // the first key in the seconds field, and 15 once a 1 is put in front of the 5.
    SampleRate = 60;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE(window->peDur_mm->text(), QStringLiteral("01"));
    window->activateWindow();

    // Temperature, the second agitator's speed and the marker differ from one answer to the next,
    // so each answer really changes controls and causes paints. The wait gives these paints time
    // to happen between two keystrokes.
    auto valuesArrive = [this] {
        for (int i = 0; i < 3; ++i) {
            std::thread poller([this, i] {
                DecodeStatusAnswer("TZ=37" + std::to_string(i) + ";000011;35;110000;000000;150;14" +
                                   std::to_string(i) + ";0;0;0;0;" + std::to_string(i % 2 + 1) + ";#");
            });
            poller.join();
            QTest::qWait(60); // paints of the changed values, a caret blink
        }
    };
    window->peDur_mm->setFocus();
    // Selecting everything makes the typed digit replace the old text instead of joining it.
    window->peDur_mm->selectAll();
    QTest::keyClicks(window->peDur_mm, "0");
    valuesArrive();
    window->peDur_ss->setFocus();
    window->peDur_ss->selectAll();
    QTest::keyClicks(window->peDur_ss, "5");
    valuesArrive();
    // Home moves the caret without changing the text. If the fields were rewritten while the
    // answers arrive, the caret would not stay in front of the 5 and the next digit would land
    // elsewhere.
    QTest::keyClick(window->peDur_ss, Qt::Key_Home);
    valuesArrive();
    QTest::keyClicks(window->peDur_ss, "1");
    valuesArrive();

    EXPECT_EQ(Text(window->peDur_ss), "15");
    // The text is still the single 0 as typed. A run of the paint handler would have turned it
    // into 00, so this shows that the arriving values did not trigger it.
    EXPECT_EQ(Text(window->peDur_mm), "0");
    EXPECT_EQ(SampleRate, 15);
    EXPECT_TRUE(scripted.dialogs.Calls().empty());
}

// Counts the paint events of a window's widgets and the area they cover in the
// window's coordinates.
class PaintCounter final : public QObject {
public:
    // The filter sits on the application, so it sees the events of all widgets without being
    // installed on each. The destructor takes it off again; the tests put the object in a block so
    // that counting ends where the block does.
    explicit PaintCounter(QWidget* top) : top_(top) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // Widgets of other windows are left out. This is also a precondition of mapTo, which
            // needs the target to be an ancestor of the widget or the widget itself.
            if (w == top_ || top_->isAncestorOf(w)) {
                const QRect r = static_cast<QPaintEvent*>(event)->rect();
                painted.push_back({w, QRect(w->mapTo(top_, r.topLeft()), r.size())});
            }
        }
        // Returning false lets the event go on to its widget, so counting does not keep anything
        // from being painted.
        return false;
    }
    struct Paint {
        QWidget* widget;
        QRect area; // in the window's coordinates
    };
    std::vector<Paint> painted;

private:
    QWidget* top_;
};

TEST_F(MainWindowTest, AnAnswerTouchesOnlyTheControlsWhoseValuesChange)
{
    ZEVO_Inc.TempSetPoint = 37.0;
    ZEVO_Inc.TempAlarm = 0.5;
    ZEVO_Inc.UMin = 150;
    ZEVO_Inc.UMinDelta = 5;
    InitIncRecord();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The answer is decoded on a thread of its own, as in the program, and the wait runs the event
    // loop long enough for the hand-over and the paints it causes.
    auto decode = [](const std::string& answer) {
        std::thread poller([answer] { DecodeStatusAnswer(answer); });
        poller.join();
        QTest::qWait(50);
    };
    const std::string answer = "TZ=372;000011;35;110000;010000;150;148;0;0;0;0;1;#";
    // The answer is sent twice before anything is counted, so the effects of a first answer, such
    // as the agitators' ONLINE lines in the grid, are over when the counter starts.
    decode(answer);
    decode(answer);

    // The same answer again: nothing changes on screen, nothing is painted, although the
    // decoder sets each speed box's colour and text twice.
    {
        PaintCounter paints(window.get());
        QSignalSpy speed(window->au[1], &TValueBox::textChanged);
        decode(answer);
        // The decoder sets the box more than once for each answer, but only the end result counts
        // when it is handed over, and that equals what is shown. No textChanged therefore means
        // that the texts in between never reached the box.
        EXPECT_EQ(speed.count(), 0);
        // The texts after the shift operators are evaluated only when the check fails, and then
        // the list is not empty, so front() has an element to return.
        EXPECT_TRUE(paints.painted.empty()) << paints.painted.size() << " paints, the first of "
                                            << FromQString(paints.painted.front().widget->objectName());
    }
    // Only the temperature changes: what is painted lies within its box.
    {
        PaintCounter paints(window.get());
        decode("TZ=373;000011;35;110000;010000;150;148;0;0;0;0;1;#");
        EXPECT_EQ(Text(window->currTemp), "37.3");
        // The box is converted to the window's coordinates, the same ones the counter uses for the
        // painted areas, so the two rectangles can be compared. An area reaching outside it would
        // mean that a neighbour or the page was painted too.
        const QRect box(window->currTemp->mapTo(window.get(), QPoint(0, 0)), window->currTemp->size());
        EXPECT_FALSE(paints.painted.empty());
        for (const auto& p : paints.painted)
            EXPECT_TRUE(box.contains(p.area)) << FromQString(p.widget->objectName());
    }
}

// A page that is not shown keeps no timer running: while the operator watches the
// current values, the other pages cost nothing between answers.
TEST_F(MainWindowTest, OnlyTheShownPageRunsItsTimers)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto running = [](QWidget* page) {
        int n = 0;
        // findChildren searches the whole tree below the page, so timers owned by its inner
        // widgets count as well.
        for (QTimer* t : page->findChildren<QTimer*>())
            n += t->isActive() ? 1 : 0;
        return n;
    };
    QWidget* const profiles = window->ProfilesPage;
    QWidget* const trend = window->TrendPage;
    // The round begins and ends with the current values, where neither of the two other pages may
    // have a running timer. Going back to the start also shows that a page stops its timers when
    // it is left, not just that it starts them late.
    for (QWidget* shown : {window->CurrentValues, profiles, trend, window->CurrentValues}) {
        window->PageControl->setCurrentWidget(shown);
        QCoreApplication::processEvents();
        const std::string name = FromQString(window->PageControl->tabText(window->PageControl->currentIndex()));
        EXPECT_EQ(running(profiles) > 0, shown == profiles) << name;
        EXPECT_EQ(running(trend) > 0, shown == trend) << name;
    }
}

// ---------------------------------------------------------------------------------
// Data-logging panel

TEST_F(MainWindowTest, RefusedSampleRateFieldShowsItsBoxAndKeepsTheRate)
{
    struct Case {
        // Pointers to members name the fields without a window, so the table does not depend on
        // the object the fixture has built. They are applied to the window inside the loop.
        QLineEdit* TfMain::*field;
        const char* text;
        const char* message;
        QLineEdit* TfMain::*focus; // nullptr: no focus change
    };
    // The refusals differ in whether the focus moves. An empty text, "$A" and "5 " take it to the
    // field; 24, 100 and 1.5 leave it where it was. The blank after the 5 is refused, while the
    // next test accepts a blank in front of it.
    const Case cases[] = {
        {&TfMain::peDur_hh, "24", "Sample rate hh (hours) is not between 00 and 23", nullptr},
        {&TfMain::peDur_mm, "", "Sample rate mm (minutes) is not between 00 and 59", &TfMain::peDur_mm},
        {&TfMain::peDur_mm, "1.5", "Sample rate mm (minutes) is not between 00 and 59", nullptr},
        {&TfMain::peDur_ss, "$A", "Invalid value for sample rate ss (seconds)", &TfMain::peDur_ss},
        {&TfMain::peDur_d, "5 ", "Invalid value for sample rate d (days)", &TfMain::peDur_d},
        {&TfMain::peDur_d, "100", "Sample rate d (days) is not between 00 and 99", nullptr},
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const Case& c : cases) {
        // Every case starts with valid fields, the focus on the start button and no recorded
        // boxes, so the box and the focus checked below come from this one change alone.
        SampleRate = 300;
        window->FormPaint();
        window->btnStart->setFocus();
        scripted.dialogs.Clear();
        (window.get()->*c.field)->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(scripted.dialogs.Texts("warning"), std::vector<std::string>{c.message}) << c.text;
        EXPECT_EQ(SampleRate, 300) << c.text;
        QWidget* expectedFocus = c.focus ? static_cast<QWidget*>(window.get()->*c.focus) : window->btnStart;
        // focusWidget tells which child of the window holds the focus within it, so the check does
        // not depend on the window being the active one on the desktop.
        EXPECT_EQ(window->focusWidget(), expectedFocus) << c.text;
    }
    // The next paint shows the last valid rate again.
    window->FormPaint();
    EXPECT_EQ(Text(window->peDur_d), "00");
    EXPECT_EQ(Text(window->peDur_mm), "05");
}

TEST_F(MainWindowTest, ValidSampleRateFieldSetsTheRate)
{
    SampleRate = 300;
    window->FormPaint();
    window->peDur_mm->setText(QStringLiteral("10"));
    // Ten minutes are 600 seconds. With the days then set to 5 the rate is 5 * 86400 + 600 =
    // 432600, and the blank in front of the digit is accepted.
    EXPECT_EQ(SampleRate, 600);
    window->peDur_d->setText(QStringLiteral(" 5"));
    EXPECT_EQ(SampleRate, 5 * 86400 + 600);
    EXPECT_TRUE(scripted.dialogs.Calls().empty());
}

TEST_F(MainWindowTest, DataFileChooserSetsTheNameOnlyWhenConfirmed)
{
    // An old name is set first, so a cancelled dialog can be seen to leave it alone instead of
    // emptying it. After the confirmed choice the field shows the new name at once, without a
    // paint.
    DataFileName = "old.CSV";
    scripted.dialogs.AnswerSave("");
    window->btnDataFNClick();
    EXPECT_EQ(DataFileName, "old.CSV");

    const std::string chosen = dir.File("run 7.Csv");
    scripted.dialogs.AnswerSave(chosen);
    window->btnDataFNClick();
    EXPECT_EQ(DataFileName, chosen);
    EXPECT_EQ(Text(window->DataFN), chosen);
    EXPECT_FALSE(std::filesystem::exists(chosen)) << "choosing writes nothing";

    const auto calls = scripted.dialogs.Calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.save.title, "Data file name");
        EXPECT_EQ(call.save.defaultExtension, "Csv");
        EXPECT_EQ(call.save.filter, "Tepora/Win data files (*.TXT)|*.TXT|All files (*.*)|*.*");
    }
}

TEST_F(MainWindowTest, DataFileChooserRefusesAFifoOrADevice)
{
    // A FIFO opened for writing blocks until somebody reads from it. The chooser therefore has to
    // find out what kind of file it is without opening it; otherwise this test would hang instead
    // of failing.
    const std::string fifo = dir.File("samples.CSV");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    for (const std::string& name : {fifo, std::string("/dev/null")}) {
        DataFileName = "old.CSV";
        scripted.dialogs.Clear();
        scripted.dialogs.AnswerSave(name);
        window->btnDataFNClick();
        EXPECT_EQ(DataFileName, "old.CSV") << name;
        EXPECT_EQ(scripted.dialogs.Texts("warning"),
                  std::vector<std::string>{name + " is no regular file (a FIFO, a device or a folder) and cannot be the data file."});
    }
}

TEST_F(MainWindowTest, StartAndStopSwitchTheControls)
{
    DataFileName = dir.File("data.CSV");
    SampleRate = 300;
    // These controls belong to the idle state: all of them are disabled while logging runs and
    // enabled again after the stop. The stop button is the opposite in both states, so start and
    // stop cannot both be available.
    QWidget* idleControls[] = {window->btnDataFN, window->peDur_d, window->peDur_hh,
                               window->peDur_mm, window->peDur_ss, window->btnStart};

    window->btnStartClick();
    EXPECT_TRUE(Logging);
    EXPECT_TRUE(DataFileOpen());
    for (QWidget* w : idleControls)
        EXPECT_FALSE(w->isEnabled()) << FromQString(w->objectName());
    EXPECT_TRUE(window->btnStop->isEnabled());
    EXPECT_TRUE(EndsWith(GridRows()[0], "]  Starting data logging: " + DataFileName)) << GridRows()[0];

    window->btnStopClick();
    EXPECT_FALSE(Logging);
    EXPECT_FALSE(DataFileOpen());
    EXPECT_TRUE(EndsWith(GridRows()[0], "]  Stopping data logging: " + DataFileName)) << GridRows()[0];
    for (QWidget* w : idleControls)
        EXPECT_TRUE(w->isEnabled()) << FromQString(w->objectName());
    EXPECT_FALSE(window->btnStop->isEnabled());
    EXPECT_TRUE(scripted.dialogs.Calls().empty());
}

// With [Audit] AskReason=1 the stop asks for the reason: Cancel keeps the logging on,
// the reason ends the stop line.
TEST_F(MainWindowTest, StopAsksForTheReasonWhenTheSettingSaysSo)
{
    // Without a settings file, as in the other tests, the stop asks nothing. The file is created
    // here after the window and before the stop, so the setting is read when the command runs.
    IniFile = std::make_unique<TIniFile>(dir.File("Tepora.Ini"));
    IniFile->WriteString("Audit", "AskReason", "1");
    DataFileName = dir.File("data.CSV");
    window->btnStartClick();
    ASSERT_TRUE(Logging);
    EXPECT_TRUE(scripted.dialogs.Calls().empty()) << "the start asks nothing";

    scripted.dialogs.AnswerInput("", false);
    window->btnStopClick();
    EXPECT_TRUE(Logging) << "cancelled: logging goes on";
    EXPECT_TRUE(window->btnStop->isEnabled());
    EXPECT_EQ(scripted.dialogs.Texts("input"),
              std::vector<std::string>{"Stop data logging|Reason for \"Stop data logging\":"});

    // The tab in the reason comes out as the visible code \x09. The reason goes into a message
    // line, and there control characters are written out in the same way as in any other message.
    scripted.dialogs.AnswerInput("sample\ttaken");
    window->btnStopClick();
    EXPECT_FALSE(Logging);
    EXPECT_TRUE(EndsWith(GridRows()[0], "]  Stopping data logging: " + DataFileName + " (reason: sample\\x09taken)"))
        << GridRows()[0];
}

// The commands that change the record ask the command guard (the password) first; a
// refusal leaves everything as it was. The quit command stops data logging unasked.
TEST_F(MainWindowTest, GuardedCommandsAskFirstAndAreNotDoneWhenRefused)
{
    std::vector<std::string> asked;
    bool allow = false;
    // The guard records what it was asked before it answers, so a refused command can be told from
    // one that did not ask. The flag is captured by reference, which lets the test change the
    // guard's answer later without installing a new one.
    SetCommandGuard([&](const std::string& command) {
        asked.push_back(command);
        return allow;
    });
    WriteMsg("kept", true);
    const std::string log = ReadFileBytes(MsgFileName);
    scripted.dialogs.AnswerYesNo(true);
    // The question is answered Yes here, so it is the guard alone that keeps the log. No archive
    // folder appears, which shows that the refusal comes before the first step of the work.
    window->btnDelMsgsClick();
    EXPECT_EQ(ReadFileBytes(MsgFileName), log);
    EXPECT_FALSE(std::filesystem::exists(dir.File("Archive")));

    DataFileName = dir.File("data.CSV");
    SampleRate = 300;
    window->btnStartClick();
    window->btnStopClick();
    EXPECT_TRUE(Logging);
    EXPECT_TRUE(window->btnStop->isEnabled());
    // The start is not in the list although it was called between the two others: starting the
    // logging needs no permission, stopping it does.
    EXPECT_EQ(asked, (std::vector<std::string>{"Delete all messages", "Stop data logging"}));

    allow = true;
    window->btnStopClick();
    EXPECT_FALSE(Logging);
    // The guard refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    SetCommandGuard(nullptr);
}

TEST_F(MainWindowTest, RefusedStartChangesNoControl)
{
    // One thing is wrong at a time: first a rate of 0 with a usable file name, then a valid rate
    // without a name. Each refusal must show its own message and leave the start button ready for
    // another try.
    DataFileName = dir.File("data.CSV");
    SampleRate = 0;
    window->btnStartClick();
    EXPECT_EQ(scripted.dialogs.Texts("warning"), std::vector<std::string>{"No valid sample rate defined !"});
    EXPECT_FALSE(Logging);
    EXPECT_TRUE(window->btnStart->isEnabled());
    EXPECT_TRUE(window->peDur_d->isEnabled());
    EXPECT_FALSE(window->btnStop->isEnabled());

    scripted.dialogs.Clear();
    SampleRate = 300;
    DataFileName.clear();
    window->btnStartClick();
    EXPECT_EQ(scripted.dialogs.Texts("warning"), std::vector<std::string>{"No data file defined !"});
    EXPECT_FALSE(Logging);
    EXPECT_FALSE(window->btnStop->isEnabled());
}

// ---------------------------------------------------------------------------------
// Quit

TEST_F(MainWindowTest, QuitWhileLoggingClosesTheDataFileBeforeTheTimerStops)
{
    DataFileName = dir.File("data.CSV");
    window->btnStartClick();
    ASSERT_TRUE(Logging);
    ASSERT_TRUE(DataFileOpen());

    // The tick holds on until the quit command has set Closing, so the command's timer
    // stop has to wait for it; what the tick sees then tells the order of the steps.
    std::atomic<bool> started{false};
    std::atomic<int> ticksAfterClosing{0};
    std::atomic<int> ticksAfterClosingWithFileOpen{0};
    // The callback runs on the timer's thread, which is why the counters are atomic. It refers to
    // variables of this test, so the timer has to be stopped before they end; the quit command
    // does that.
    mmTimerID = StartPeriodicTimer(1, [&] {
        started = true;
        // The wait is bounded, so a quit command that stopped the timer before setting Closing
        // would be held up for ten seconds and then fail the counts instead of hanging for good.
        WaitFor([] { return Closing.load(); });
        if (Closing) {
            ++ticksAfterClosing;
            // A tick that sees Closing must find the logging off and the file closed. If the flag
            // were set first, a tick in between could still meet an open data file during the
            // shutdown.
            if (Logging || DataFileOpen())
                ++ticksAfterClosingWithFileOpen;
        }
    });
    ASSERT_NE(mmTimerID, 0u);
    // The quit command must not run before a tick is under way; otherwise the timer could be
    // stopped without any tick having met the shutdown, and the count of at least one below would
    // fail.
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));

    scripted.dialogs.AnswerYesNo(true); // quit while logging: asked
    window->MenuCmd_File_ExitClick();

    EXPECT_EQ(mmTimerID, 0u);
    EXPECT_TRUE(Closing);
    EXPECT_FALSE(Logging);
    EXPECT_FALSE(DataFileOpen());
    EXPECT_GE(ticksAfterClosing.load(), 1);
    EXPECT_EQ(ticksAfterClosingWithFileOpen.load(), 0);
    EXPECT_FALSE(window->btnStop->isEnabled());
    EXPECT_TRUE(window->btnStart->isEnabled());
}

TEST_F(MainWindowTest, ClosingTheWindowRunsTheQuitSteps)
{
    DataFileName = dir.File("data.CSV");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->btnStartClick();
    std::atomic<int> ticks{0};
    // The period is so long that no tick falls into the test. The timer is there to be stopped by
    // the quit steps, and the count of 0 at the end confirms that it stayed silent.
    mmTimerID = StartPeriodicTimer(1000000, [&] { ++ticks; });
    ASSERT_NE(mmTimerID, 0u);

    // The question first: No keeps the window and the logging.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(Closing);
    EXPECT_TRUE(Logging);
    EXPECT_EQ(DefaultNoQuestions(scripted.dialogs),
              std::vector<std::string>{"Data logging is running. Quit Tepora/Win and stop watching the incubator?"});
    scripted.dialogs.AnswerYesNo(true);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(Closing);
    EXPECT_FALSE(Logging);
    EXPECT_FALSE(DataFileOpen());
    EXPECT_EQ(mmTimerID, 0u);

    // The quit command after that is harmless.
    window->MenuCmd_File_ExitClick();
    EXPECT_TRUE(Closing);
    EXPECT_EQ(ticks.load(), 0);
}

// The operator's quit while data logging runs asks the question first and then the
// command guard; refused by either, the window stays and logging goes on. The quit
// steps themselves (a quit signal) ask nothing.
TEST_F(MainWindowTest, RefusedQuitWhileLoggingKeepsTheWindow)
{
    DataFileName = dir.File("data.CSV");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->btnStartClick();
    std::vector<std::string> asked;
    // The guard notes how many questions had been asked when it was called, so the recorded text
    // proves the order: first the question, then the password.
    SetCommandGuard([&](const std::string& command) {
        asked.push_back(command + " after " + std::to_string(scripted.dialogs.Texts("yesno").size()) + " question(s)");
        return false;
    });
    // No to the question: no password is asked.
    EXPECT_FALSE(window->QuitClick());
    EXPECT_TRUE(asked.empty());
    // Yes to the question, then the guard refuses.
    scripted.dialogs.AnswerYesNo(true);
    EXPECT_FALSE(window->close());
    scripted.dialogs.AnswerYesNo(true);
    EXPECT_FALSE(window->QuitClick());
    // The first attempt asked question 1, was answered No and did not reach the guard. The two
    // that followed were answered Yes and reached it after questions 2 and 3.
    EXPECT_EQ(asked, (std::vector<std::string>{"Quit after 2 question(s)", "Quit after 3 question(s)"}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(Closing);
    EXPECT_TRUE(Logging);

    scripted.dialogs.Clear();
    // Quit runs the steps without asking. The guard still refuses and no answer is scripted, so
    // any question or password request on this path would show in the counts or keep the logging
    // on.
    window->Quit();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(scripted.dialogs.Calls().empty());
    EXPECT_TRUE(Closing);
    EXPECT_FALSE(Logging);
    SetCommandGuard(nullptr);
}

// While an exchange runs the operator can start nothing else, yet the main window's
// close box still ends the program: the job waiting in its pause ends with Quit and the
// quit steps run. The progress window must not be modal: Qt drops a window-system
// close asked of a window that a modal one blocks. Windows get back the enabled state
// they had.
TEST_F(MainWindowTest, CloseBoxDuringAnExchangeQuitsTheJobAndNothingElseStarts)
{
    DataFileName = dir.File("data.CSV");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->btnStartClick();
    ASSERT_TRUE(Logging);
    QDialog openDialog;      // a window the operator had open: held, then enabled again
    openDialog.show();
    QDialog disabledDialog;  // one the program had disabled itself: stays disabled
    disabledDialog.setEnabled(false);

    QtWindowThread windowThread;
    QtProgressWindow progress;
    TExchangeWorker worker(windowThread, scripted.dialogs, &progress);
    SetExchangeWorker(&worker);
    SetClock(nullptr); // a real pause, so the job is still waiting when the close comes
    // The spy stands on the button's own signal, so it shows whether a click got through at all
    // and not just whether the device command did something.
    QSignalSpy deviceClicks(window->sbDevice, &QToolButton::clicked);

    // Each field starts with the opposite of what is expected. If the code inside the job did not
    // run, every check on it would fail instead of passing by chance.
    struct Seen {
        bool progressShown = false, progressModal = true, progressEnabled = false;
        bool mainEnabled = true, dialogEnabled = true, closed = false, closingAfter = false;
    } seen;
    scripted.dialogs.AnswerYesNo(true); // the close box asks while logging
    // The job runs beside the window's event loop, and Run returns when the job has ended. What
    // has to touch widgets is handed to the window thread inside it; the results are written to
    // seen before the long pause begins.
    const TWorkEnd end = worker.Run("Searching...", [&] {
        OnWindowThread([&] {
            seen.progressShown = progress.isVisible();
            seen.progressModal = progress.isModal();
            seen.progressEnabled = progress.isEnabled() && progress.btnCancel->isEnabled();
            seen.mainEnabled = window->isEnabled();
            seen.dialogEnabled = openDialog.isEnabled();
            QTest::mouseClick(window->sbDevice, Qt::LeftButton);
            window->sbDevice->click();
            // The close goes through the native window, the way a click on the close box arrives,
            // and not through QWidget::close. Only this way is dropped when a modal window blocks
            // the main one.
            seen.closed = window->windowHandle()->close();
            seen.closingAfter = Closing;
        });
        Clock().Sleep(600000); // ten minutes, ended by the quit
    });
    // The fake clock and the absent worker are put back before the checks. The worker and its
    // progress window are local to this test, so the global pointer must not outlive them.
    SetClock(&clock.clock);
    SetExchangeWorker(nullptr);

    EXPECT_EQ(end, TWorkEnd::Quit);
    EXPECT_TRUE(seen.progressShown);
    EXPECT_FALSE(seen.progressModal) << "a modal progress window blocks the main window's close";
    EXPECT_TRUE(seen.progressEnabled);
    EXPECT_FALSE(seen.mainEnabled);
    EXPECT_FALSE(seen.dialogEnabled);
    EXPECT_EQ(deviceClicks.count(), 0);
    EXPECT_TRUE(seen.closed);
    EXPECT_TRUE(seen.closingAfter);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(Logging) << "the quit steps stop the logging";
    EXPECT_FALSE(progress.isVisible());
    EXPECT_TRUE(worker.Quitting());
    // The window is enabled again although it is already closed, and the open dialog too. The
    // dialog that was disabled beforehand stays so, because the worker gives back the state it
    // found instead of enabling everything.
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(openDialog.isEnabled());
    EXPECT_FALSE(disabledDialog.isEnabled());
}

TEST_F(MainWindowTest, QuitButtonMenuItemAndShortCutRunTheQuitCommand)
{
    window->show();
    window->activateWindow();
    // The shortcut works only in the active window, so the test waits until the window system has
    // made it active and not merely shown it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    DataFileName = dir.File("data.CSV");
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"sbQuit", [&] { window->sbQuit->click(); }},
        {"menu item", [&] { window->MenuCmd_File_Exit->trigger(); }},
        {"Ctrl+X", [&] {
             // The key is sent to a button because in a text field Ctrl+X means Cut, and the field
             // would take the key before the menu does.
             window->btnStart->setFocus();
             QTest::keyClick(window->btnStart, Qt::Key_X, Qt::ControlModifier);
         }},
    };
    for (const auto& [name, quit] : ways) {
        // The previous way ended with Closing set and the logging stopped. Both are put back,
        // because the quit asks its question only while something is running.
        Closing = false;
        window->btnStartClick();
        ASSERT_TRUE(Logging) << name;
        scripted.dialogs.Clear();
        quit(); // answered No
        EXPECT_FALSE(Closing) << name;
        EXPECT_TRUE(Logging) << name;
        EXPECT_EQ(DefaultNoQuestions(scripted.dialogs).size(), 1u) << name;
        scripted.dialogs.AnswerYesNo(true);
        quit();
        EXPECT_TRUE(Closing) << name;
        EXPECT_FALSE(Logging) << name;
    }
    // Without logging or a profile nothing is asked.
    Closing = false;
    scripted.dialogs.Clear();
    window->MenuCmd_File_Exit->trigger();
    EXPECT_TRUE(Closing);
    EXPECT_TRUE(scripted.dialogs.Calls().empty());
}

// ---------------------------------------------------------------------------------
// Device command

// Counts the showings of a dialog and closes it again right after each.
class ShowAndClose final : public QObject {
public:
    // The filter is installed on the dialog alone and the dialog is not owned. The fixture
    // destroys this object before the dialog.
    explicit ShowAndClose(QDialog* dialog) : dialog_(dialog) { dialog_->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dialog_ && event->type() == QEvent::Show) {
            ++count;
            // The show event arrives while the dialog is still being shown. Rejecting it through a
            // timer of 0 lets the showing finish and the dialog's own loop begin; the dialog as
            // context drops the timer if it is destroyed first.
            QTimer::singleShot(0, dialog_, [d = dialog_] { d->reject(); });
        }
        return false;
    }

private:
    QDialog* dialog_;
};

class DeviceCommandTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        IniFile = std::make_unique<TIniFile>(dir.File("Tepora.Ini"));
        // The scripted incubator answers the identification request "Z#" with the text in identity
        // and anything else with nothing. At every request it also notes the busy flag, so a test
        // can see afterwards whether the polling was held off during the whole exchange.
        serial.io.SetResponder([this](const std::string& request) -> std::string {
            busySeen.push_back(ConfigBusy.load());
            return request == "Z#" ? identity : std::string();
        });
        dialog = std::make_unique<TfConfiguration_Inc>();
        // The device command reaches the dialog through this global, so it is set here and cleared
        // before the dialog is destroyed.
        fConfiguration_Inc = dialog.get();
        shows = std::make_unique<ShowAndClose>(dialog.get());
    }
    void TearDown() override
    {
        shows.reset();
        fConfiguration_Inc = nullptr;
        dialog.reset();
        MainWindowTest::TearDown();
    }

    // The port as the start-up's search left it open.
    void PortOpen()
    {
        // A number below zero means that no port is open, so any other one will do here; the
        // traffic goes to the scripted serial line and not to a real descriptor.
        hWinSIO = 5;
        RS232Port.Connected = 1;
        RS232Port.ComNo = 1;
        RS232Port.OpenComNo = 1;
    }

    ScopedSerialIo serial;
    std::string identity = "Z=INC-6 V2.10#";
    std::vector<bool> busySeen; // ConfigBusy at every request the incubator saw
    std::unique_ptr<TfConfiguration_Inc> dialog;
    std::unique_ptr<ShowAndClose> shows;
};

TEST_F(DeviceCommandTest, OpenPortIsOnlyIdentifiedNotSearched)
{
    PortOpen();
    window->sbDeviceClick();
    // With the port already open no path may be opened again. The one request written is the
    // identification, and its answer is split at the blank into the name INC-6 and the version
    // V2.10.
    EXPECT_TRUE(serial.io.OpenedPaths().empty());
    EXPECT_EQ(serial.io.Written(), "Z#");
    EXPECT_EQ(DeviceName, "INC-6");
    EXPECT_EQ(DeviceVersion, "V2.10");
    EXPECT_EQ(FromQString(window->windowTitle()), "Tepora/Win   [connected on COM1]   [INC-6 V2.10]");
    // The list must not be empty, otherwise the loop over it would pass without having checked
    // anything.
    ASSERT_FALSE(busySeen.empty());
    for (bool busy : busySeen)
        EXPECT_TRUE(busy) << "the polling cycle must stay off the port";
    EXPECT_FALSE(ConfigBusy);
    EXPECT_EQ(shows->count, 0) << "no device tag, no configuration dialog";
    EXPECT_TRUE(scripted.dialogs.Texts("warning").empty());
}

TEST_F(DeviceCommandTest, ConfigurationDialogWhenTheNameBeginsWithTheTag)
{
    struct Case {
        const char* tag;
        bool opens;
    };
    // The tag has to be the beginning of the name INC-6, in the same case. "INC-6 V" fails because
    // the version is not part of the name, "INC-60" because it is longer than the name, and an
    // empty tag opens no dialog although every name begins with it.
    const Case cases[] = {{"INC", true}, {"INC-6", true}, {"", false}, {"inc", false}, {"INC-6 V", false},
                          {"INC-60", false}};
    for (const Case& c : cases) {
        PortOpen();
        DeviceTag = c.tag;
        shows->count = 0;
        window->sbDeviceClick();
        EXPECT_EQ(shows->count, c.opens ? 1 : 0) << c.tag;
        EXPECT_FALSE(ConfigBusy) << c.tag;
    }
}

TEST_F(DeviceCommandTest, NoPortSearchesThenReportsTheBrokenConnection)
{
    DeviceTag = "INC";
    // The port cannot be opened, so the search fails after its one path and the command ends with
    // the second box. The configuration dialog stays closed although the tag is set, and the busy
    // flag is released on this path too.
    serial.io.SetOpenResult(-1);
    identity.clear(); // nothing answers on a port that is not open
    window->sbDeviceClick();

    EXPECT_EQ(serial.io.OpenedPaths().size(), 1u);
    EXPECT_LT(hWinSIO, 0);
    const auto calls = scripted.dialogs.Calls();
    std::vector<std::string> boxes;
    // Each text is cut at its first blank line, because what follows is the reason for the failure
    // and depends on the system. A text without a blank line is kept whole, since find then
    // returns npos and substr takes everything.
    for (const auto& call : calls)
        if (call.kind == "message" || call.kind == "warning")
            boxes.push_back(call.kind + ": " + call.text.substr(0, call.text.find("\n\n")));
    // The first box also says, below its first line, why the port did not open.
    EXPECT_EQ(boxes, (std::vector<std::string>{"message: No response from serial device COM1 !",
                                               "warning: Serial connection broken !"}));
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(scripted.dialogs.Texts("message").at(0).find("\n\n"), std::string::npos);
    EXPECT_EQ(FromQString(window->windowTitle()), "Tepora/Win   [disconnected]   [(unknown) ]");
    EXPECT_FALSE(ConfigBusy);
    EXPECT_EQ(shows->count, 0);
}

TEST_F(DeviceCommandTest, SearchThatOpensThePortGoesOnToIdentify)
{
    DeviceTag = "INC";
    // PortOpen is not called here, so the command starts without a port, searches, opens one path
    // and goes on to identify the device in the same run. The tag fits the name, so the
    // configuration dialog follows as well.
    window->sbDeviceClick();
    EXPECT_EQ(serial.io.OpenedPaths().size(), 1u);
    EXPECT_GE(hWinSIO, 0);
    EXPECT_EQ(FromQString(window->windowTitle()), "Tepora/Win   [connected on COM1]   [INC-6 V2.10]");
    for (const std::string& w : scripted.dialogs.Texts("warning"))
        EXPECT_NE(w, "Serial connection broken !");
    EXPECT_EQ(shows->count, 1);
    EXPECT_FALSE(ConfigBusy);
}

// ---------------------------------------------------------------------------------
// Alarms

// An agitator going offline and back: the banner names the alarm and since when, the
// caption carries "! ", the grid colours the decoder's lines by the alarm state, not
// by their prefix; acknowledging keeps the banner until the alarm clears.
TEST_F(MainWindowTest, AlarmBannerCaptionAndGridColours)
{
    RS232Port.Connected = 1;
    RS232Port.ComNo = 1;
    hWinSIO = 3;
    InitIncRecord();
    // The default settings have no delay, so an alarm is delivered with the answer that raises it.
    // The window is added as a listener because the banner, the caption and the grid colours
    // follow the alarm state.
    StartAlarms(TAlarmSettings{});
    AddAlarmListener(window.get());
    UpdateTitle();
    const QString plainTitle = window->windowTitle();
    auto answer = [&](const std::string& online) {
        // The events are processed twice because handling the first hand-over may queue another
        // one, such as the refresh after a message written by the alarm itself.
        AlarmsAfterAnswer(DecodeStatusAnswer("TZ=370;000000;0;" + online + ";000000;100;100;0;0;0;0;1;#"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // The newest row with the text decides. A row without a colour gives an invalid QVariant; a
    // missing row would give the same, so it is reported as a failure of its own.
    auto rowColour = [&](const std::string& text) -> QVariant {
        for (int r = 0; r < window->MsgGrid->rowCount(); ++r)
            if (EndsWith(FromQString(window->MsgGrid->item(r, 0)->text()), text))
                return window->MsgGrid->item(r, 0)->data(Qt::ForegroundRole);
        ADD_FAILURE() << "no row " << text;
        return {};
    };

    answer("110000");
    WriteMsg("{Warning} Agitator TR is OFFLINE", true); // an operator's note, no alarm
    // The operator's note has exactly the text of the decoder's line that follows. One second
    // between them lets the grid tell the two apart by their time, and only the later one may be
    // coloured.
    clock.clock.Advance(1);
    EXPECT_FALSE(window->AlarmBanner->isVisibleTo(window.get()));
    answer("100000");
    ASSERT_TRUE(window->AlarmBanner->isVisibleTo(window.get()));
    const std::string banner = FromQString(window->AlarmText->text());
    EXPECT_EQ(banner, "Agitator TR offline since " + DateTimeText(clock.clock.Now()));
    EXPECT_EQ(window->windowTitle(), "! " + plainTitle);
    EXPECT_EQ(window->AlarmBanner->palette().color(QPalette::Window), QColor(255, 0, 0));

    window->RefreshMsgGrid();
    // The ONLINE line from the first answer is plain, because it ended no alarm. After the
    // agitator has come back, the newer line with the same text is green, because that one did.
    EXPECT_EQ(rowColour("{Information} Agitator TR is ONLINE"), QVariant());
    // The delivery's own line and, same text one second apart, only the decoder's line
    // that raised the alarm.
    for (int r : {0, 1}) {
        const QVariant red = window->MsgGrid->item(r, 0)->data(Qt::ForegroundRole);
        ASSERT_TRUE(red.isValid()) << r;
        EXPECT_EQ(red.value<QBrush>().color(), QColor(255, 0, 0)) << r;
    }
    ASSERT_TRUE(EndsWith(FromQString(window->MsgGrid->item(0, 0)->text()), "{Alarm} Agitator TR offline delivered"));
    ASSERT_TRUE(EndsWith(FromQString(window->MsgGrid->item(1, 0)->text()), "{Warning} Agitator TR is OFFLINE"));
    ASSERT_TRUE(EndsWith(FromQString(window->MsgGrid->item(2, 0)->text()), "{Warning} Agitator TR is OFFLINE"));
    EXPECT_FALSE(window->MsgGrid->item(2, 0)->data(Qt::ForegroundRole).isValid());

    // Cancelled: nothing acknowledged; then with a comment.
    scripted.dialogs.AnswerInput("not taken", false);
    // Cancelling the comment cancels the acknowledgement too, so the button stays enabled. The
    // next answer has blanks around it, which are removed before the comment goes into the message
    // line.
    window->btnAcknowledgeClick();
    EXPECT_TRUE(window->btnAcknowledge->isEnabled());
    scripted.dialogs.AnswerInput("  TR cable was loose  ");
    window->btnAcknowledgeClick();
    EXPECT_TRUE(window->AlarmBanner->isVisibleTo(window.get()));
    EXPECT_TRUE(EndsWith(FromQString(window->AlarmText->text()), "(acknowledged)"));
    EXPECT_FALSE(window->btnAcknowledge->isEnabled());
    window->RefreshMsgGrid();
    EXPECT_TRUE(EndsWith(FromQString(window->MsgGrid->item(0, 0)->text()),
                         "[" + UserName + "]  {Alarm} Agitator TR offline acknowledged by " + UserName +
                             ": TR cable was loose"));

    // The condition ends and takes the banner with it, acknowledged or not. The caption loses its
    // "! " in the same step.
    answer("110000");
    window->RefreshMsgGrid();
    EXPECT_FALSE(window->AlarmBanner->isVisibleTo(window.get()));
    EXPECT_EQ(window->windowTitle(), plainTitle);
    for (const char* line : {"{Information} Agitator TR is ONLINE", "{Alarm} Agitator TR offline cleared"}) {
        const QVariant green = rowColour(line);
        ASSERT_TRUE(green.isValid()) << line;
        EXPECT_EQ(green.value<QBrush>().color(), QColor(0, 128, 0)) << line;
    }
    // The alarms hold a pointer to the window as a listener, so they are stopped before the
    // fixture destroys it.
    StopAlarms();
}

// An alarm in its delay: the banner in the milder colour with the time left, no "! "
// in the caption, nothing to acknowledge and no grid colour until it is delivered.
TEST_F(MainWindowTest, PendingAlarmInTheBannerUntilDelivered)
{
    RS232Port.Connected = 1;
    RS232Port.ComNo = 1;
    hWinSIO = 3;
    InitIncRecord();
    TAlarmSettings settings;
    // The alarm is raised when the agitator goes offline. After 15 seconds 60 - 15 = 45 are left,
    // which is what the banner must show; a further 45 complete the delay and the check then
    // delivers it.
    settings.delaySeconds = 60;
    StartAlarms(settings);
    AddAlarmListener(window.get());
    UpdateTitle();
    const QString plainTitle = window->windowTitle();
    auto answer = [&](const std::string& online) {
        AlarmsAfterAnswer(DecodeStatusAnswer("TZ=370;000000;0;" + online + ";000000;100;100;0;0;0;0;1;#"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    answer("110000");
    clock.clock.Advance(1);
    answer("100000");
    const double since = clock.clock.Now();
    clock.clock.Advance(15);
    // Time alone sends no event to the window, so the banner is asked to draw itself again and
    // works out the remaining seconds from the clock.
    window->ShowAlarms();
    ASSERT_TRUE(window->AlarmBanner->isVisibleTo(window.get()));
    EXPECT_EQ(FromQString(window->AlarmText->text()),
              "Agitator TR offline since " + DateTimeText(since) + " (pending, delivered in 45 s)");
    EXPECT_EQ(window->AlarmBanner->palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_EQ(window->windowTitle(), plainTitle);
    EXPECT_FALSE(window->btnAcknowledge->isEnabled());
    window->RefreshMsgGrid();
    ASSERT_TRUE(EndsWith(FromQString(window->MsgGrid->item(0, 0)->text()), "{Warning} Agitator TR is OFFLINE"));
    EXPECT_FALSE(window->MsgGrid->item(0, 0)->data(Qt::ForegroundRole).isValid());

    clock.clock.Advance(45);
    // The alarms are checked without a new answer from the device: a delay has to run out even if
    // nothing else happens. The start time in the banner stays that of the condition, not that of
    // the delivery.
    AlarmsCheck(clock.clock.Now());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(FromQString(window->AlarmText->text()), "Agitator TR offline since " + DateTimeText(since));
    EXPECT_EQ(window->AlarmBanner->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(window->windowTitle(), "! " + plainTitle);
    EXPECT_TRUE(window->btnAcknowledge->isEnabled());
    window->RefreshMsgGrid();
    ASSERT_TRUE(EndsWith(FromQString(window->MsgGrid->item(0, 0)->text()), "{Alarm} Agitator TR offline delivered"));
    // With the delivery two rows turn red, the delivery's own line and the decoder's older warning
    // below it, which was plain while the alarm was pending.
    EXPECT_TRUE(window->MsgGrid->item(0, 0)->data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(window->MsgGrid->item(1, 0)->data(Qt::ForegroundRole).isValid()); // the decoder's line
    StopAlarms();
}

// "Mute alarms for...": a refused number asks again nothing; the mute leads the banner
// in the milder colour, a condition during it is held, and ending it from the menu
// delivers what is held.
TEST_F(MainWindowTest, MuteFromTheMenuHoldsTheBannersAlarm)
{
    RS232Port.Connected = 1;
    RS232Port.ComNo = 1;
    hWinSIO = 3;
    InitIncRecord();
    StartAlarms(TAlarmSettings{});
    AddAlarmListener(window.get());
    UpdateTitle();
    const QString plainTitle = window->windowTitle();
    std::vector<std::string> guarded;
    SetCommandGuard([&](const std::string& command) {
        guarded.push_back(command);
        return true;
    });
    auto answer = [&](const std::string& online) {
        AlarmsAfterAnswer(DecodeStatusAnswer("TZ=370;000000;0;" + online + ";000000;100;100;0;0;0;0;1;#"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    answer("110000");
    clock.clock.Advance(1);
    answer("100000"); // TR offline, delivered
    const double since = clock.clock.Now();

    // 1441 minutes are one more than a day has. The number is refused with the rule as a warning,
    // and the command ends there without asking for a reason.
    scripted.dialogs.AnswerInput("1441");
    window->MenuCmd_MuteAlarmsClick();
    EXPECT_EQ(scripted.dialogs.Texts("warning"), std::vector<std::string>{MuteMinutesRule()});
    EXPECT_FALSE(AlarmMute().muted);
    // The command asks for the minutes and then for the reason, so two answers are queued.
    // Cancelling the second gives up the whole command, and the guard has not been asked up to
    // then.
    scripted.dialogs.AnswerInput("30");
    scripted.dialogs.AnswerInput("not taken", false); // the reason cancelled
    window->MenuCmd_MuteAlarmsClick();
    EXPECT_FALSE(AlarmMute().muted);
    EXPECT_TRUE(guarded.empty());

    scripted.dialogs.AnswerInput(" 45 ");
    scripted.dialogs.AnswerInput("  filter change ");
    window->MenuCmd_MuteAlarmsClick();
    EXPECT_EQ(guarded, std::vector<std::string>{"Mute alarms"});
    const TMuteState mute = AlarmMute();
    ASSERT_TRUE(mute.muted);
    // The mute of 45 minutes ends 45 * 60 = 2700 seconds after the present time. Times are
    // floating-point numbers, so the sum is compared with a small tolerance.
    EXPECT_NEAR(mute.until, clock.clock.Now() + 45 * 60 * OneSecond, 1e-9);
    clock.clock.Advance(1);
    answer("000000"); // TL offline during the mute: held
    // The banner has one line for the mute and one for each alarm, in this order: the mute with
    // its end, user and reason, then the alarm delivered earlier, then the one held back. The
    // reason appears without the blanks typed around it.
    EXPECT_EQ(FromQString(window->AlarmText->text()),
              "Alarms muted until " + DateTimeText(mute.until) + " by tester: filter change\n" +
                  "Agitator TR offline since " + DateTimeText(since) + "\nAgitator TL offline since " +
                  DateTimeText(clock.clock.Now()) + " (held: alarms muted)");
    EXPECT_EQ(window->AlarmBanner->palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_EQ(window->windowTitle(), plainTitle);
    EXPECT_TRUE(window->btnAcknowledge->isEnabled()); // TR was delivered before the mute

    scripted.dialogs.AnswerYesNo(true);
    // While a mute is on, the same menu command asks whether to end it instead of asking for
    // minutes. The answer Yes was queued before.
    window->MenuCmd_MuteAlarmsClick();
    EXPECT_EQ(scripted.dialogs.Texts("yesno").back(), MuteText(mute) + ".\nEnd the mute now?");
    EXPECT_FALSE(AlarmMute().muted);
    // Ending the mute does not deliver by itself in this test; the next check does. The clock has
    // not moved since the second agitator went offline, so its start time can still be taken from
    // the clock.
    AlarmsCheck(clock.clock.Now());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(FromQString(window->AlarmText->text()), "Agitator TR offline since " + DateTimeText(since) +
                                                          "\nAgitator TL offline since " +
                                                          DateTimeText(clock.clock.Now()));
    EXPECT_EQ(window->AlarmBanner->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(window->windowTitle(), "! " + plainTitle);
    SetCommandGuard(nullptr);
    StopAlarms();
}

// "Send test alarm": the banner shows it in the alarm colour for a while, and a box
// reports every route once they have reported.
TEST_F(MainWindowTest, TestAlarmFromTheMenuReportsEveryRoute)
{
    StartAlarms(TAlarmSettings{});
    AddAlarmListener(window.get());
    window->MenuCmd_TestAlarmClick();
    // The window's route reports on this thread, the box comes after the test's own
    // thread has the reports: wait for it (a guard of 60 s against a hang).
    for (int i = 0; i < 6000 && scripted.dialogs.Texts("message").empty(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<std::string> boxes = scripted.dialogs.Texts("message");
    // A single box reports all the routes together. Each has its own line, also a route that is
    // not set up, so the operator sees that nothing would go out that way.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].rfind("Test alarm:\nbanner: delivered (shown in the window", 0) == 0) << boxes[0];
    EXPECT_NE(boxes[0].find("\ncommand: not available (no [Alarms] Command is set)"), std::string::npos) << boxes[0];
    ASSERT_TRUE(window->AlarmBanner->isVisibleTo(window.get()));
    EXPECT_EQ(FromQString(window->AlarmText->text()),
              "Test alarm sent by tester at " + DateTimeText(clock.clock.Now()) + ": no action needed");
    EXPECT_EQ(window->AlarmBanner->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_FALSE(window->btnAcknowledge->isEnabled());
    // The banner of a test alarm ends by time and not by an acknowledgement, for which the button
    // is disabled. The clock is moved to the end of its span and the window is asked to draw the
    // banner again.
    clock.clock.Advance(TfMain::TestBannerSeconds);
    window->ShowAlarms();
    EXPECT_FALSE(window->AlarmBanner->isVisibleTo(window.get()));
    StopAlarms();
}

// A line with a {Warning} prefix that raises nothing keeps the grid's plain colour.
TEST_F(MainWindowTest, WarningPrefixAloneIsNotColoured)
{
    StartAlarms(TAlarmSettings{});
    AddAlarmListener(window.get());
    clock.clock.Advance(5);
    // The text carries the warning prefix but belongs to no alarm. The colour comes from the lines
    // the alarms know about, so the prefix alone must leave the row without a colour.
    WriteMsg("{Warning} Temperature is OK (37.0)", true);
    QCoreApplication::processEvents();
    window->RefreshMsgGrid();
    EXPECT_FALSE(window->MsgGrid->item(0, 0)->data(Qt::ForegroundRole).isValid());
    StopAlarms();
}

} // namespace
} // namespace tepora::testing

