/*
 * Drives the main window at run time: deferred repaints, the message grid, the alarm banner, the
 * logging panel, the kept window place, quitting and the device search. Repaint requests meet in
 * QueueFormPaint, which posts one FormPaint; that fills the fields and ends in RefreshMsgGrid.
 * Alarm notices from other threads are posted to the window thread and end in ShowAlarms, which
 * rebuilds banner and caption from the alarms' present state. gridRows_ mirrors the texts in
 * MsgGrid and has to change together with them, since comparing and colouring read the mirror. The
 * operator's ways out pass through QuitClick, which asks, to Quit, which no longer does.
 */
#include "shell/uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QResizeEvent>
#include <QShowEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "common/AuditReason.h"
#include "common/Caption.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "common/StringTools.h"
#include "connection/Reconnect.h"
#include "incubator/ui/uConfiguration_Inc.h"
#include "monitoring/DataLogging.h"
#include "monitoring/PollingCycle.h"
#include "platform/Clock.h"
#include "platform/CommandGuard.h"
#include "platform/LineFile.h"
#include "platform/Worker.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Widgets.h"
#include "profiles/ProfileRun.h"
#include "serial/Device.h"
#include "serial/PortUse.h"
#include "shell/WindowStateForm.h"
#include "shell/Windows.h"
#include "trends/ui/uTrendPage.h"
#include "values/ProgramValues.h"

namespace tepora {

// ---------------------------------------------------------------------------------
// Painting

void TfMain::QueueFormPaint()
{
    // The paint handler runs from the event loop, not inside the event that asked for
    // it: its change handler may open a modal box.
    if (formPaintQueued_)
        return;
    formPaintQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the paint, not after it: a request made while FormPaint runs then
            // queues a run of its own instead of being lost.
            formPaintQueued_ = false;
            // Tested when the call is delivered, since the window may have been hidden or
            // minimised after the request. A run dropped here is made up for by showEvent or
            // changeEvent, which ask again.
            if (isVisible() && !isMinimized())
                FormPaint();
        },
        Qt::QueuedConnection);
}

void TfMain::showEvent(QShowEvent* event)
{
    everShown_ = true;
    QMainWindow::showEvent(event);
    QueueFormPaint();
}

void TfMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    QueueFormPaint();
}

void TfMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Only the way back from minimised counts. Going from normal to maximised also arrives
        // here, but its new size brings a resizeEvent, which asks for the repaint itself.
        if ((change->oldState() & Qt::WindowMinimized) && !isMinimized())
            QueueFormPaint();
    }
}

bool TfMain::eventFilter(QObject* watched, QEvent* event)
{
    // The page is laid out from its own resize, not the window's, because its size also changes
    // when the alarm banner appears or goes.
    if (watched == CurrentValues && event->type() == QEvent::Resize)
        LayoutCurrentPage();
    // Hide events also come for ordinary child widgets, such as the pages of a tab change; the
    // tests below let through only top-level dialogs. The event itself is passed on to the base
    // class in every case.
    if (event->type() == QEvent::Hide && watched != this && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && qobject_cast<const QDialog*>(widget))
            QueueFormPaint();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfMain::FormPaint()
{
    // A change handler run by the fields below can open a modal box, whose own event loop may
    // deliver another queued paint. That inner call ends here.
    if (inFormPaint_)
        return;
    inFormPaint_ = true;
    // The destructor resets the flag on every way out, an exception included; a flag left set
    // would stop all later paints.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inFormPaint_};

    // All four parts are taken before any field changes: each change runs the fields'
    // change handler, which sets SampleRate from the four fields.
    int days = 0, hours = 0, minutes = 0, seconds = 0;
    // A rate of 93784 s splits into 1 day, 2 h, 3 min and 4 s, shown as "01", "02", "03" and "04".
    // SampleRate passes through mixed values while the fields change one by one: from 10 s to 60 s
    // it is 70 s after the minutes field and 60 s after the seconds field.
    SplitSeconds(SampleRate.load(), days, hours, minutes, seconds);
    SetTextIfDifferent(peDur_d, ToQString(PadLeft(IntToText(days, 0), 2, '0')));
    SetTextIfDifferent(peDur_hh, ToQString(PadLeft(IntToText(hours, 0), 2, '0')));
    SetTextIfDifferent(peDur_mm, ToQString(PadLeft(IntToText(minutes, 0), 2, '0')));
    SetTextIfDifferent(peDur_ss, ToQString(PadLeft(IntToText(seconds, 0), 2, '0')));
    SetTextIfDifferent(DataFN, ToQString(DataFileName));
    RefreshMsgGrid();
}

void TfMain::RepaintWindow()
{
    update();
    QueueFormPaint();
}

// ---------------------------------------------------------------------------------
// Messages page

void TfMain::RefreshMsgGrid()
{
    // The rows shown now go in as a copy, so gridRows_ still holds the old texts for the
    // comparison below and only cells whose text differs are written.
    std::vector<std::string> rows = gridRows_;
    if (!TakeMsgGridRows(rows))
        return;
    const int count = static_cast<int>(std::min(rows.size(), gridRows_.size()));
    std::vector<int> changed;
    for (int r = 0; r < count; ++r) {
        if (rows[r] != gridRows_[r]) {
            MsgGrid->item(r, 0)->setText(ToQString(rows[r]));
            changed.push_back(r);
        }
    }
    // The mirror keeps its length whatever the list delivered, so its indexes go on matching the
    // grid's rows.
    rows.resize(gridRows_.size());
    gridRows_ = std::move(rows);
    // Colouring waits until gridRows_ holds the new texts: ColourGridRow looks the alarm line up
    // by the mirror's text, not by the cell's.
    for (int r : changed)
        ColourGridRow(r);
}

// ---------------------------------------------------------------------------------
// Alarms

void TfMain::AlarmChanged(const TAlarmEvent& event)
{
    // The texts are copied into the posted call, because the event reference belongs to the caller
    // and need not outlive this method.
    Post([this, lines = std::vector<std::string>{event.logLine, event.alarmLine},
          raise = event.type == TAlarmEvent::Raise] {
        for (const std::string& line : lines) {
            // An empty text would match every empty row of the grid and colour them all.
            if (line.empty())
                continue;
            // The same text seen again takes the newer state, so a line has one colour at a time.
            alarmLines_[line] = raise;
            // Lines that have left the grid need no colour any more.
            if (alarmLines_.size() > 2 * static_cast<size_t>(MsgListSize)) {
                std::map<std::string, bool> kept;
                for (const std::string& row : gridRows_)
                    if (auto it = alarmLines_.find(row); it != alarmLines_.end())
                        kept.insert(*it);
                alarmLines_.swap(kept);
            }
            // Covers lines that are already in the grid. A line that reaches it later is coloured
            // by RefreshMsgGrid when its row changes.
            for (int r = 0; r < static_cast<int>(gridRows_.size()); ++r)
                if (gridRows_[static_cast<size_t>(r)] == line)
                    ColourGridRow(r);
        }
        ShowAlarms();
        if (raise)
            QApplication::alert(this);
    });
}

void TfMain::AlarmsAcknowledged()
{
    Post([this] { ShowAlarms(); });
}

void TfMain::AlarmMuteChanged(const TMuteState&)
{
    Post([this] { ShowAlarms(); });
}

void TfMain::AlarmTest(const TAlarmEvent& event, const std::shared_ptr<ITestAlarmReports>& reports)
{
    // Claimed in the caller's thread, before the hand-over; the matching Report follows from the
    // window thread once the banner has been set.
    reports->Claim(TestRouteBanner, 10);
    std::string text = event.message;
    // rfind with position 0 tests only the start of the text, and 8 is the length of the prefix
    // with its blank: "{Alarm} Door open" becomes "Door open".
    if (text.rfind("{Alarm} ", 0) == 0)
        text.erase(0, 8);
    Post([this, reports, text = text + " at " + DateTimeText(event.time) + ": no action needed"] {
        testBannerText_ = text;
        // Clock times count in days, so the seconds are scaled by OneSecond. A second test within
        // this time replaces the first one's text and starts the 15 seconds anew; the text leaves
        // the banner at the first ShowAlarms call after the end.
        testBannerUntil_ = Clock().Now() + TestBannerSeconds * OneSecond;
        ShowAlarms();
        reports->Report(TestRouteBanner, TRouteReport::TResult::Delivered,
                        isVisible() && !isMinimized() ? "shown in the window"
                                                      : "shown in the window, which is not on the screen now");
    });
}

void TfMain::ColourGridRow(int row)
{
    QTableWidgetItem* item = MsgGrid->item(row, 0);
    const auto it = alarmLines_.find(gridRows_[static_cast<size_t>(row)]);
    if (it == alarmLines_.end()) {
        // Empty values remove the item's own colour and font, so a row that held an alarm line
        // before falls back to the table's look.
        item->setData(Qt::ForegroundRole, QVariant());
        item->setData(Qt::FontRole, QVariant());
        return;
    }
    item->setForeground(ColorOf(it->second ? TColor::Red : TColor::Green));
    QFont f = MsgGrid->font();
    f.setBold(it->second);
    item->setFont(f);
}

// Works from the state as it is now and not from the event that led here, so repeated or late
// calls do no harm. Window thread only.
void TfMain::ShowAlarms()
{
    const std::vector<TActiveAlarm> active = ActiveAlarms();
    const TMuteState mute = AlarmMute();
    const double now = Clock().Now();
    const bool test = testBannerUntil_ > now;
    std::string text = mute.muted ? MuteText(mute) : std::string();
    if (test)
        text += (text.empty() ? "" : "\n") + testBannerText_;
    bool anyDelivered = false;
    // Starts as true and means something only together with anyDelivered: with no delivered alarm
    // it stays true without any acknowledgement.
    bool allAcknowledged = true;
    for (const TActiveAlarm& a : active) {
        if (!text.empty())
            text += "\n";
        text += AlarmName(a.id) + " since " + DateTimeText(a.since);
        // Held and pending alarms are listed but skip the counting below, so they neither turn the
        // banner red nor enable the acknowledge button.
        if (a.held) {
            text += " (held: alarms muted)";
            continue;
        }
        if (a.pending) {
            // Both times are in days, hence the factor 86400: a difference of 0.0005 is 43.2 s and
            // shows as 43. A delivery time already past shows 0, not a negative number.
            const long long left = std::max(0LL, std::llround((a.deliverAt - now) * 86400.0));
            text += " (pending, delivered in " + std::to_string(left) + " s)";
            continue;
        }
        anyDelivered = true;
        allAcknowledged = allAcknowledged && a.acknowledged;
        if (a.acknowledged)
            text += " (acknowledged)";
    }
    AlarmBanner->setVisible(!active.empty() || mute.muted || test);
    // Delivered alarms in red; alarms still in their delay, and every alarm while
    // muted, in a milder colour; a test alarm in red, as an alarm looks.
    const bool alarmColour = (anyDelivered && !mute.muted) || test;
    const TColor back = alarmColour ? TColor::Red : TColor::Yellow;
    // The text colour is chosen by the same flag as the background, so comparing the background
    // alone is enough to see whether the palette must change.
    if (AlarmBanner->palette().color(QPalette::Window) != ColorOf(back)) {
        QPalette palette = AlarmBanner->palette();
        palette.setColor(QPalette::Window, ColorOf(back));
        palette.setColor(QPalette::WindowText, ColorOf(alarmColour ? TColor::White : TColor::Black));
        AlarmBanner->setPalette(palette);
    }
    if (AlarmText->text() != ToQString(text))
        AlarmText->setText(ToQString(text));
    // One delivered alarm without acknowledgement is enough to enable the button, even when the
    // others have theirs.
    btnAcknowledge->setEnabled(anyDelivered && !allAcknowledged);
    // The prefix follows delivered alarms only; a test alarm turns the banner red but leaves the
    // caption alone. title_ stays without the prefix, so it cannot pile up.
    const QString caption = ToQString((anyDelivered && !mute.muted ? "! " : "") + title_);
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

void TfMain::btnAcknowledgeClick()
{
    std::string comment;
    const TAckComment mode = AckCommentMode();
    if (mode != TAckComment::Off) {
        const std::string prompt = mode == TAckComment::Required ? "Comment (required):" : "Comment (may stay empty):";
        if (!Dialogs().InputQuery("Acknowledge alarms", prompt, comment))
            return;
        // Trimmed before the test, so a comment of blanks alone does not pass as the required one.
        // Cancelling the box above acknowledges nothing.
        comment = TrimBlanks(comment);
        if (mode == TAckComment::Required && comment.empty()) {
            Dialogs().WarningOk("The alarms stay unacknowledged: a comment is required.");
            return;
        }
    }
    AcknowledgeAlarms(UserName, comment);
    ShowAlarms();
}

void TfMain::MenuCmd_MuteAlarmsClick()
{
    const TMuteState current = AlarmMute();
    if (current.muted) {
        // The question comes before the command guard, so an operator who answers No is not
        // stopped by the guard.
        if (!Dialogs().WarningYesNo(MuteText(current) + ".\nEnd the mute now?") || !CommandAllowed("End the mute"))
            return;
        // Zero minutes is the call that ends a mute.
        const TMuteState ended = MuteAlarms(0, UserName, "");
        if (!ended.error.empty())
            Dialogs().WarningOk(ended.error);
        ShowAlarms();
        return;
    }
    std::string minutes = "30";
    if (!Dialogs().InputQuery("Mute alarms", "Minutes (1 to " + std::to_string(MaxMuteMinutes) + "):", minutes))
        return;
    minutes = TrimBlanks(minutes);
    // The text is checked here so that TextToInt below only gets a whole number from 1 to
    // MaxMuteMinutes; "0" or "abc" ends with the rule in a box.
    if (!IsIntInRange(minutes, 1, MaxMuteMinutes)) {
        Dialogs().WarningOk(MuteMinutesRule());
        return;
    }
    std::string reason;
    if (!Dialogs().InputQuery("Mute alarms", "Reason:", reason) || !CommandAllowed("Mute alarms"))
        return;
    const TMuteState muted = MuteAlarms(TextToInt(minutes), UserName, TrimBlanks(reason));
    if (!muted.error.empty())
        Dialogs().WarningOk(muted.error);
    ShowAlarms();
}

void TfMain::MenuCmd_TestAlarmClick()
{
    // The report comes on the test's own thread; the box opens on the window thread,
    // if the window is still there.
    SendTestAlarm(UserName, [](std::vector<TRouteReport> reports) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // Posted to the application object, not to the window, which may be gone by then. fMain is
        // tested only when the call runs on the window thread.
        QMetaObject::invokeMethod(
            app,
            [text = TestAlarmReportText(reports)] {
                if (fMain)
                    Dialogs().ShowMessage("Test alarm:\n" + text);
            },
            Qt::QueuedConnection);
    });
}

void TfMain::btnNewMsgClick()
{
    const std::string text = Dialogs().InputBox("Insert new message", "New message text:", "");
    if (text.empty())
        return;
    WriteMsg(text, true);
    RepaintWindow();
}

void TfMain::btnSaveMsgsClick()
{
    MsgSaveDialog.title = "Save messages to file";
    std::string fileName;
    if (!Dialogs().SaveFile(MsgSaveDialog, fileName))
        return;
    // The chosen name becomes the next proposal; a cancelled dialog leaves the former one.
    MsgSaveDialog.initialFileName = fileName;
    SaveMsgs(fileName);
    RepaintWindow();
}

void TfMain::btnDelMsgsClick()
{
    if (!Dialogs().WarningYesNoDefaultNo("Delete all messages ?") || !CommandAllowed("Delete all messages"))
        return;
    // The rows are emptied first; the notice that DeleteMsgs writes then fills row 0.
    for (int r = 0; r < static_cast<int>(gridRows_.size()); ++r) {
        // Mirror and cell are emptied together. With only the cell cleared, RefreshMsgGrid would
        // take a later line with the old text for unchanged and leave the cell empty.
        if (!gridRows_[r].empty()) {
            gridRows_[r].clear();
            MsgGrid->item(r, 0)->setText(QString());
        }
    }
    DeleteMsgs();
    RepaintWindow();
}

// ---------------------------------------------------------------------------------
// Bottom panel: data logging

void TfMain::peDur_dChange()
{
    // The order has to match the numbering of focusField: 0 days, 1 hours, 2 minutes, 3 seconds.
    QLineEdit* fields[4] = {peDur_d, peDur_hh, peDur_mm, peDur_ss};
    const TSampleRateCheck check =
        CheckSampleRateFields(FromQString(peDur_d->text()), FromQString(peDur_hh->text()),
                              FromQString(peDur_mm->text()), FromQString(peDur_ss->text()));
    // While the fields do not form a valid rate, SampleRate keeps its last valid value.
    if (!check.message.empty()) {
        if (check.focusField >= 0 && check.focusField < 4)
            fields[check.focusField]->setFocus();
        Dialogs().WarningOk(check.message);
        return;
    }
    SampleRate = check.seconds;
}

void TfMain::btnDataFNClick()
{
    DataFileSaveDialog.title = "Data file name";
    std::string fileName;
    if (!Dialogs().SaveFile(DataFileSaveDialog, fileName))
        return;
    // A FIFO or a device would hold up or swallow the samples: refused.
    if (IsNonRegularFile(fileName)) {
        Dialogs().WarningOk(fileName + " is no regular file (a FIFO, a device or a folder) and cannot be the data file.");
        return;
    }
    DataFileSaveDialog.initialFileName = fileName;
    DataFileName = fileName;
    SetTextIfDifferent(DataFN, ToQString(DataFileName));
}

void TfMain::SetLoggingControls(bool logging)
{
    for (QWidget* w : std::initializer_list<QWidget*>{btnDataFN, peDur_d, peDur_hh, peDur_mm, peDur_ss, btnStart})
        w->setEnabled(!logging);
    btnStop->setEnabled(logging);
}

void TfMain::btnStartClick()
{
    // When logging does not start, the controls stay as they are and the fields can still be
    // edited.
    if (!StartLogging())
        return;
    SetLoggingControls(true);
}

void TfMain::btnStopClick()
{
    // Quitting stops data logging without asking (see MenuCmd_File_ExitClick).
    if (!quitting_ && !CommandAllowed("Stop data logging"))
        return;
    // While quitting, the default answer stands in for the operator's. Its go must be true, or the
    // method would return below with logging still running.
    const TReasonAnswer reason = quitting_ ? TReasonAnswer() : AskReason("Stop data logging");
    if (!reason.go)
        return;
    StopLogging(reason.suffix);
    SetLoggingControls(false);
}

// ---------------------------------------------------------------------------------
// Quit and device commands

bool TfMain::ConfirmQuit()
{
    // With a profile and logging both running, the question names the profile only.
    const char* running = ProfileRun().Active() ? "A temperature profile is running."
                          : Logging.load()      ? "Data logging is running."
                                                : nullptr;
    if (!running)
        return true;
    // No is the default: a slip onto Enter keeps the incubator watched.
    return Dialogs().WarningYesNoDefaultNo(std::string(running) + " Quit Tepora/Win and stop watching the incubator?");
}

void TfMain::RestoreWindowState()
{
    if (!IniFile)
        return;
    const TWindowState state = ReadWindowState(IniFile.get());
    // Without a screen, or when FitGeometry finds no place, the window keeps the geometry it has.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const std::optional<TRect> place =
            FitGeometry(state.geometry, TRect{area.left(), area.top(), area.width(), area.height()},
                        minimumSizeHint().width(), minimumSizeHint().height());
        if (place)
            setGeometry(place->left, place->top, place->width, place->height);
    }
    // Set after the geometry, so that leaving the maximised state leads back to the kept place.
    // The flag is added to the present state and replaces none of it.
    if (state.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    if (!state.page.empty())
        ShowPage(ToQString(state.page));
    // A click rather than a checked state, so that whatever is connected to the button runs as if
    // the operator had chosen it. One that is already checked is left alone.
    for (QPushButton* button : TrendPage->WindowButtons)
        if (FromQString(button->text()) == state.trendWindow && !button->isChecked())
            button->click();
}

void TfMain::KeepWindowState()
{
    // A window never shown (a quit during the start-up) has nothing of its own to keep.
    if (!IniFile || !everShown_)
        return;
    TWindowState state;
    // The place to come back to from maximised is the normal one.
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    if (normal.isValid())
        state.geometry = TRect{normal.left(), normal.top(), normal.width(), normal.height()};
    state.maximized = isMaximized();
    state.page = FromQString(PageControl->tabText(PageControl->currentIndex()));
    // A zoomed or panned range has no button: the window chosen last stays kept.
    for (QPushButton* button : TrendPage->WindowButtons)
        if (button->isChecked())
            state.trendWindow = FromQString(button->text());
    // A failed write is only noted in the debug log; it does not hold up the quit.
    if (!WriteWindowState(*IniFile, state))
        WriteDbg("{Window} [Window] cannot be written to the settings file");
}

void TfMain::MenuCmd_File_ExitClick()
{
    QuitClick();
}

void TfMain::Quit()
{
    // First of all steps, while the window still shows what the operator left: page, trend window
    // and place.
    KeepWindowState();
    // An exchange still running ends at its next pause; none starts any more.
    if (TExchangeWorker* worker = ExchangeWorker())
        worker->Quit();
    // Stopping data logging on the way out asks no password: the quit was asked already.
    quitting_ = true;
    // quitting_ has to be set before either branch, because stopping logging through btnStopClick
    // would otherwise ask for the password and a reason.
    if (quitSteps_) {
        quitSteps_();
    } else {
        if (Logging)
            btnStopClick();
        StopPolling();
        // An attempt to reach a lost device ends within a fraction of a second.
        StopReconnect();
    }
    QCoreApplication::quit();
}

bool TfMain::QuitClick()
{
    // The question first, then the password: an operator who answers No is not asked
    // for a password he does not need.
    if (!Closing) {
        if (!ConfirmQuit())
            return false;
        // With neither logging nor a profile running, the quit needs no password.
        if ((Logging || ProfileRun().Status().active) && !CommandAllowed("Quit"))
            return false;
    }
    Quit();
    return true;
}

void TfMain::closeEvent(QCloseEvent* event)
{
    // Closing by the window frame ends the program like the quit command: logging is
    // stopped and the timer killed before the shutdown closes the port and the logs.
    if (!Closing && !QuitClick()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TfMain::sbDeviceClick()
{
    // The search and the identification run on the exchange worker, holding the port
    // from before the search to the end of the identification; the boxes and the
    // dialog come afterwards, on this thread.
    bool portOpen = false;
    // A negative handle means that no port is open. With COM3 open the text reads "Identifying the
    // incubator on COM3..."; otherwise it speaks of the search.
    const std::string text = PortHandle() < 0 ? SearchProgressText("COM" + IntToText(RS232Port.ComNo, 0))
                                         : "Identifying the incubator on COM" + IntToText(RS232Port.ComNo, 0) + "...";
    // The work writes to the local portOpen by reference, so RunExchange must not return before
    // the work has ended.
    const TWorkEnd end = RunExchange(text, [&portOpen] {
        PortUse port;
        // Tested again now that the port is held: the test for the text above was made before
        // that, and the state may have changed since.
        if (PortHandle() < 0)
            FindDevice();
        // The title is built here, after the search, but set on the window thread, as controls may
        // be touched only there.
        OnWindowThread([title = BuildTitle()] { ShowTitle(title); });
        if (PortHandle() < 0)
            return;
        portOpen = true;
        IdentifyDevice();
    });
    // During a quit neither the warning nor the dialog may open, so nothing more is done.
    if (end == TWorkEnd::Quit)
        return;
    UpdateTitle();
    if (!portOpen) {
        Dialogs().WarningOk("Serial connection broken !");
        return;
    }
    // Tests whether DeviceName begins with DeviceTag: tag "AB" fits "ABC" but not "CAB". An empty
    // tag would fit every name and is therefore ruled out first.
    if (!DeviceTag.empty() && DeviceName.compare(0, DeviceTag.size(), DeviceTag) == 0 &&
        fConfiguration_Inc)
        fConfiguration_Inc->ShowModal();
}

} // namespace tepora
