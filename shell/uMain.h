#pragma once
// The main window: caption, tool bar, "&File" menu, the "Current" page with the live
// values, the "Messages" page with the message grid, and the data-logging panel at the
// bottom.
//
// The window thread runs every handler. The status decoder writes the live values
// through the IStatusView calls from the polling thread; the calls are handed over to
// the window thread, where the state they leave takes effect in one step. A control is
// touched only when what it shows changes.
//
// The paint handler runs on the window's own repaints: when it is shown, restored from
// minimised or resized, after one of the program's boxes or dialogs has closed over
// it, and after the messages-page commands; never because a control on it repainted.
#include <QFont>
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alarms/Alarms.h"
#include "monitoring/StatusView.h"
#include "platform/Dialogs.h"
#include "values/LinkState.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace tepora {

class TfProfilesPage;
class TAlarmTrendMarkers;
class TTrendPage;
class TValueBox;

class TfMain final : public QMainWindow, public IStatusView, public IAlarmListener {
    Q_OBJECT

public:
    TfMain();
    ~TfMain() override;
    TfMain(const TfMain&) = delete;
    TfMain& operator=(const TfMain&) = delete;

    // The paint handler: sample-rate fields and data file name from the program's
    // values, then the grid refresh. A call while one is running does nothing.
    void FormPaint();
    // Runs the paint handler from the event loop (several requests, one run); only
    // while the window is shown and not minimised.
    void QueueFormPaint();
    // Brings the message grid up to date when the message list has changed.
    void RefreshMsgGrid();
    // Shows the page whose tab reads name; false (and no change) when there is none.
    bool ShowPage(const QString& name);

    // The menu's quit command: QuitClick.
    void MenuCmd_File_ExitClick();
    // The quit steps without a question or a password (signals, headless, the
    // operator's quit once confirmed).
    void Quit();
    // Whether the operator wants to quit: true at once unless logging or a profile runs.
    bool ConfirmQuit();
    // [Window]: before the window is first shown, its kept place and size (fitted to
    // the desktop), maximised state, page and trend window; at the quit, what it shows
    // then. Without a settings file, nothing.
    void RestoreWindowState();
    void KeepWindowState();

    // What the quit command stops: the program's services, in the reverse order of
    // their start (installed by the start-up, shell/app/Services.h). Without them (a
    // window on its own) it stops data logging, the polling timer and the reconnect
    // worker itself.
    void SetQuitSteps(std::function<void()> steps) { quitSteps_ = std::move(steps); }
    // The operator's quit (button, menu, Ctrl+X, close box): while data logging or a
    // profile runs it asks first whether to quit (No the default), then the command
    // guard (the password); then Quit. False when either refuses.
    bool QuitClick();
    void sbDeviceClick();          // the device command

    void btnNewMsgClick();
    void btnSaveMsgsClick();
    void btnDelMsgsClick();

    void peDur_dChange(); // change handler of the four sample-rate fields
    void btnDataFNClick();
    void btnStartClick();
    void btnStopClick();

    // IStatusView: callable from any thread; queued to the window thread in order.
    void SetCurrTemp(const std::string& text) override;
    void SetCurrTempColor(TColor color) override;
    void SetDoorOpen(bool checked) override;
    void SetCooler(bool checked) override;
    void SetAlarmTune(bool checked) override;
    void SetHeatingValue(const std::string& text) override;
    void SetHeatingState(bool checked) override;
    void SetAgitatorOnline(int k, bool checked) override;
    void SetSpeedText(int k, const std::string& text) override;
    void SetSpeedColor(int k, TColor color) override;
    void SetMarker(int k, const std::string& text) override;
    void SetAgitatorText(int k, const std::string& text) override;
    void SetTempBand(const std::string& text) override;
    void Commit() override;

    // The connection's state on screen: the caption, and the values of the "Current"
    // page greyed with the time of the last answer beside them while the device does
    // not answer or the line is lost. The window thread; changes of the link state from
    // any thread are handed over to it.
    void ShowLinkState(TLinkState state);

    // IAlarmListener: callable from any thread; queued to the window thread in order.
    void AlarmChanged(const TAlarmEvent& event) override;
    void AlarmsAcknowledged() override;
    void AlarmMuteChanged(const TMuteState& state) override;
    // A test alarm: the banner shows it for TestBannerSeconds and reports the route.
    void AlarmTest(const TAlarmEvent& event, const std::shared_ptr<ITestAlarmReports>& reports) override;
    // The banner, the caption's "! " and the grid's colours from the alarms active now;
    // while muted the mute's text leads and the banner keeps the milder colour.
    void ShowAlarms();
    void btnAcknowledgeClick();
    // "Mute alarms for...": asks the minutes and the reason, then the command guard;
    // while muted it offers to end the mute instead.
    void MenuCmd_MuteAlarmsClick();
    // "Send test alarm": sends it and shows the report of every route in a box once
    // all have reported.
    void MenuCmd_TestAlarmClick();
    static constexpr int TestBannerSeconds = 15;

    // The colour that a TColor stands for on this window.
    QColor ColorOf(TColor color) const;

    // The file dialogs' settings; the commands set the titles before each use.
    SaveDialogOptions MsgSaveDialog;
    SaveDialogOptions DataFileSaveDialog;

    // Controls, named as their object names.
    QToolBar* ToolBar = nullptr;
    QToolButton* sbQuit = nullptr;
    QToolButton* sbSep1 = nullptr;
    QToolButton* sbStatus = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* sbDevice = nullptr;
    QToolButton* sbSep2 = nullptr;
    QToolButton* sbSep3 = nullptr;
    QToolButton* sbConfig = nullptr;
    QToolButton* sbSep4 = nullptr;
    QToolButton* sbSepL = nullptr;

    QMenuBar* MainMenu = nullptr;
    QMenu* MenuCmd_File = nullptr;
    QAction* MenuCmd_File_Status = nullptr;
    QAction* MenuCmd_File_Config = nullptr;
    QAction* N1 = nullptr;
    QAction* MenuCmd_File_Device = nullptr;
    QAction* MenuCmd_File_Mute = nullptr;
    QAction* MenuCmd_File_TestAlarm = nullptr;
    QAction* MenuCmd_File_sep1 = nullptr;
    QAction* MenuCmd_File_Exit = nullptr;

    // Across the window while an alarm is active.
    QFrame* AlarmBanner = nullptr;
    QLabel* AlarmText = nullptr;
    QPushButton* btnAcknowledge = nullptr;

    QTabWidget* PageControl = nullptr;
    QWidget* CurrentValues = nullptr;
    QLabel* Label1 = nullptr;
    TValueBox* currTemp = nullptr;
    QCheckBox* DoorOpen = nullptr;
    QCheckBox* HeatingState = nullptr;
    TValueBox* valHeating = nullptr;
    QCheckBox* Cooler = nullptr;
    QCheckBox* AlarmTune = nullptr;
    QLabel* Label8 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel5 = nullptr;
    // Index 1..6 is the agitator; element 0 stays empty.
    QCheckBox* a[7] = {};
    TValueBox* au[7] = {}; // speed boxes
    TValueBox* ac[7] = {}; // marker of the current agitator
    TValueBox* at[7] = {}; // text beside the box
    QLabel* agitatorNumber[7] = {}; // Label2, Label10, Label3, Label11, Label9, Label12
    QLabel* StaleNote = nullptr;    // "Last answer: ..." while the values are stale
    QLabel* TempBand = nullptr;     // set point and band: "37.0 ± 0.5 °C"
    TValueBox* LastAnswer = nullptr; // the time of the last answer (a value box: it changes every second)

    QWidget* MsgPage = nullptr;
    QTableWidget* MsgGrid = nullptr;
    QPushButton* btnNewMsg = nullptr;
    QPushButton* btnSaveMsgs = nullptr;
    QPushButton* btnDelMsgs = nullptr;

    TfProfilesPage* ProfilesPage = nullptr; // the "Profiles" page
    TTrendPage* TrendPage = nullptr;        // the "Trend" page, the last one

    QFrame* Panel1 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* peDur_d = nullptr;
    QLineEdit* peDur_hh = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* peDur_mm = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* peDur_ss = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* DataFN = nullptr;
    QPushButton* btnDataFN = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Watches the program's dialogs: one that closes while the window is shown is
    // followed by the paint handler.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolBar();
    void BuildMenu();
    void BuildCurrentPage();
    // Places and fonts of the "Current" page for its size (CurrentPageLayout).
    void LayoutCurrentPage();
    // The live values' colours: their own, or the neutral grey while stale.
    void ApplyLiveColors();
    void ShowLastAnswer();
    void BuildMsgPage();
    void BuildTrendPage();
    void BuildBottomPanel();
    void BuildAlarmBanner();
    void ColourGridRow(int row);
    // Run fn on the window thread after everything handed over before it.
    template <typename F> void Post(F&& fn);
    // The status view's hand-over: each call records what its control should show;
    // Commit posts one ApplyStatus to the window thread, unless one is on its way.
    template <typename F> void Record(F&& change);
    void ApplyStatus();
    void SetLoggingControls(bool logging);
    // Repaint after a messages-page command.
    void RepaintWindow();

    int linkListener_ = 0;
    std::function<void()> quitSteps_;
    bool quitting_ = false; // the quit command runs: stopping data logging asks no password
    bool inFormPaint_ = false;
    bool formPaintQueued_ = false;
    // The alarm markers of the live trend, kept while the "Trend" page shows them.
    std::unique_ptr<TAlarmTrendMarkers> trendMarkers_;

    // What the status view calls asked for since the window thread last took it over.
    // Texts stay as the decoder made them: only one that differs from what its control
    // shows is turned into the window's text type, on the window thread.
    struct AgitatorValues {
        std::optional<bool> online;
        std::optional<std::string> speedText;
        std::optional<TColor> speedColor;
        std::optional<std::string> marker;
        std::optional<std::string> text;
    };
    struct StatusValues {
        std::optional<std::string> currTemp;
        std::optional<TColor> currTempColor;
        std::optional<bool> doorOpen, cooler, alarmTune, heatingState;
        std::optional<std::string> heatingValue;
        std::optional<std::string> tempBand;
        AgitatorValues agitator[7]; // 1..6
    };
    std::mutex statusMutex_;
    StatusValues status_;      // under statusMutex_
    bool statusPosted_ = false; // under statusMutex_
    // What the live-value controls show, texts as the decoder made them (window thread).
    struct Shown {
        std::string currTemp, heatingValue, tempBand;
        long long lastAnswerSecond = -1; // of the time in LastAnswer; -1 none
        std::string speedText[7], text[7];
        std::string marker[7]{"*", "*", "*", "*", "*", "*", "*"}; // the markers before the first answer
        std::optional<TColor> currTempColor, speedColor[7];
    };
    Shown shown_;
    bool everShown_ = false;    // shown at least once: KeepWindowState has a place to keep
    bool stale_ = false;        // no answer or disconnected: every live value greyed
    double laidOutScale_ = 0;   // the scale the "Current" page was laid out for
    std::map<QWidget*, QFont> baseFonts_; // the "Current" page's fonts at the designed size
    std::vector<std::string> gridRows_; // what MsgGrid shows, row by row
    std::string title_;                 // the caption without the alarm prefix
    double testBannerUntil_ = 0; // date-time the test alarm leaves the banner
    std::string testBannerText_;
    // Message lines that raised (true) or cleared (false) an alarm, by their whole text.
    std::map<std::string, bool> alarmLines_;
};

// Everything handed over from one thread runs on the window thread in the order of
// the calls: queued calls to one object are delivered first in, first out.
template <typename F> void TfMain::Post(F&& fn)
{
    QMetaObject::invokeMethod(this, std::forward<F>(fn), Qt::QueuedConnection);
}

} // namespace tepora
