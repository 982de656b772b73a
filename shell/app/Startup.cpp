#include "shell/app/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

#include "alarms/Alarms.h"
#include "common/Caption.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "connection/Reconnect.h"
#include "incubator/ConfigTransfer.h"
#include "incubator/IncRecord.h"
#include "incubator/ui/uConfiguration_Inc.h"
#include "monitoring/PollingCycle.h"
#include "monitoring/StatusView.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/FolderLock.h"
#include "platform/OwnFile.h"
#include "platform/ServiceManager.h"
#include "platform/PeriodicTimer.h"
#include "platform/SystemInfo.h"
#include "platform/Worker.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtWorker.h"
#include "profiles/ProfileRun.h"
#include "profiles/ui/uProfileEntry.h"
#include "serial/ComPort.h"
#include "serial/Device.h"
#include "serial/LinkHealth.h"
#include "serial/PortUse.h"
#include "shell/Windows.h"
#include "monitoring/DataLogging.h"
#include "platform/Folder.h"
#include "platform/qt/DesktopBus.h"
#include "shell/app/AlarmServices.h"
#include "shell/app/ExporterServices.h"
#include "shell/app/DesktopAlarms.h"
#include "shell/app/ReadOnlyView.h"
#include "shell/app/RequestService.h"
#include "shell/app/Services.h"
#include "shell/app/StartupExchanges.h"
#include "shell/app/Unattended.h"
#include "shell/uConfiguration.h"
#include "shell/uMain.h"
#include "shell/uPassWdDlg.h"
#include "shell/uStatus.h"
#include "trends/TrendHistory.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// Writes "{App} First window on screen: <name>" once, at the first window exposed.
class FirstWindowNote final : public QObject {
public:
    FirstWindowNote() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !done_) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                done_ = true;
                QCoreApplication::instance()->removeEventFilter(this);
                WriteDbg("{App} First window on screen: " + window->objectName().toStdString());
            }
        }
        return false;
    }

private:
    bool done_ = false;
};


// SIGTERM, SIGINT and SIGHUP end the program the way the quit command does. The
// handler only writes a byte to a pipe; the window thread reads it.
int signalPipe[2] = {-1, -1};
// Set by the handler: the start-up looks at it between its steps, since its event
// loop does not run yet.
volatile sig_atomic_t quitSignalled = 0;

void OnQuitSignal(int)
{
    quitSignalled = 1;
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool InstallQuitSignals()
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa = {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    return true;
}

// A write beyond a file-size limit (its line is then lost whole), or to a pipe that
// nobody reads any more (standard output into a program that ended), fails instead of
// ending the program. Child processes start with the default signal actions.
void IgnoreFailedWriteSignals()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXFSZ, &sa, nullptr);
    sigaction(SIGPIPE, &sa, nullptr);
}

bool quitRequested = false;
bool messageLoopRunning = false;

// The services of the run (made in RunTepora, which outlives every use) and whether
// a stop may still touch a window (not in the exit() path).
TServices* runningServices = nullptr;
bool windowsUsable = true;

// The one way the program stops watching, whatever ends it: no exchange starts any
// more (one still running ends at its next pause), then the services stop in the
// reverse order of their start.
void StopWatching()
{
    if (TExchangeWorker* worker = ExchangeWorker())
        worker->Quit();
    if (runningServices)
        runningServices->Stop();
}

void QuitCommandSteps()
{
    // The window's quit steps stop the services through StopWatching too. A signal
    // asks nobody.
    if (fMain) {
        fMain->Quit();
        return;
    }
    StopWatching();
    QCoreApplication::quit();
}

// A reason the start-up ends, as a line on standard error in both modes (the window
// shows its box as well): a service manager's journal and a terminal see why.
void StartUpFailure(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// Why path cannot be written, in the system's words (or a link of another user's).
std::string WhyNotWritable(const std::string& path)
{
    std::string refusal;
    if (RefusedLink(path, refusal))
        return refusal;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        // The file may be written; its folder may not (a replace needs it).
        const std::string::size_type slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        if (::access(folder.c_str(), W_OK) != 0)
            return folder + ": " + std::strerror(errno);
        return "the disk refused the write";
    }
    return std::strerror(errno);
}

void WriteStopLines()
{
    const std::string program = std::string(ProgramTitle) + " " + ProgramVersion;
    WriteDbg("{App} Stop " + program);
    CloseDbgFile();
    WriteMsg("Stop " + program, true);
    CloseMsgFile();
}

// Qt ends the program with exit(1) when its display connection breaks (the X server
// ended, the session was closed). Such an exit never comes back to the shutdown after
// the message loop, and the static destructors would meet threads that still run and
// abort the program. From the opening of the logs to the shutdown, an exit therefore
// takes the quit command's steps without touching a window, writes the stop lines and
// ends the process at once. The kernel closes the port and releases its lock.
bool endOnExit = false;
void EndOnExit();

// exit() runs its handlers and the static destructors in the reverse order of their
// registration, so the handler is registered again once the start-up has made the
// workers that static objects own: it then runs before their destructors.
struct EndOnExitWhileRunning {
    EndOnExitWhileRunning() { RegisterAgain(); }
    void RegisterAgain() { endOnExit = std::atexit(EndOnExit) == 0; }
    ~EndOnExitWhileRunning() { endOnExit = false; }
    EndOnExitWhileRunning(const EndOnExitWhileRunning&) = delete;
    EndOnExitWhileRunning& operator=(const EndOnExitWhileRunning&) = delete;
};

void EndOnExit()
{
    if (!endOnExit)
        return;
    endOnExit = false;
    windowsUsable = false;
    WriteDbg("{App} Ended by exit() while running (the display connection may have broken)");
    // exit() has already destroyed this thread's thread-local objects, among them the
    // alarms' capture of the log lines written here: nothing watches them from now on.
    SetMsgWriteObserver(nullptr);
    StopWatching();
    WriteStopLines();
    std::_Exit(1);
}

// --- The start-up's steps ----------------------------------------------------------------

// 1, 2: the window framework and the application's title. Headless: the event loop
// alone, which needs no display.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool headless)
{
    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // Under X the window's repaints are a few small boxes several times a second.
        // Through shared memory each such repaint first waits for the X server to have
        // read the last one (a round trip per answer); sent over the connection, the
        // few pixels need no answer. Whoever sets the variable keeps their choice; set
        // here, it is read when the connection opens and then taken away again, so that
        // the programs the alarms start do not inherit it.
        const bool ownShmChoice = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
        if (ownShmChoice)
            qputenv("QT_XCB_NO_MITSHM", "1");
        app = std::make_unique<QApplication>(argc, argv);
        if (ownShmChoice)
            qunsetenv("QT_XCB_NO_MITSHM");
    }
    // The title every window of the program is known by (no display name: Qt would
    // append it to each dialog's caption).
    QCoreApplication::setApplicationName(ProgramTitle);
    if (!headless) {
        // The desktop entry (tepora.desktop) that window managers take the icon from.
        QGuiApplication::setDesktopFileName("tepora");
        QApplication::setWindowIcon(QIcon::fromTheme("tepora"));
    }
    return app;
}

// SIGTERM, SIGINT and SIGHUP: the quit command, once the message loop runs.
std::unique_ptr<QSocketNotifier> ListenForQuitSignals(bool headless)
{
    IgnoreFailedWriteSignals();
    if (!InstallQuitSignals())
        return nullptr;
    auto quitNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, [headless] {
        char buf[16];
        while (read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        quitRequested = true;
        // A running exchange ends at its next pause, also one waiting for a box.
        if (TExchangeWorker* w = ExchangeWorker())
            w->Quit();
        // A modal box or dialog that is open gives way first, as if cancelled.
        if (!headless)
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        if (messageLoopRunning)
            QuitCommandSteps();
    });
    return quitNotifier;
}

// 3, 4: file names, sample rate. The folder is made (and the settings file copied
// from the template) before anything is written. False (after its box) when it cannot.
bool ChooseFiles(const TStartOptions& options, TFileLocation& location)
{
    TFileLocationInput where = CurrentFileLocationInput(options.commandLine.dir);
    if (!options.executablePath.empty())
        where.executablePath = options.executablePath;
    location = ChooseFileLocation(where);
    const std::string exe = location.basePath;
    std::string folderError;
    if (!PrepareFileFolder(location.folder, FileBesideExecutable(exe, "Ini"), options.settingsTemplate, folderError)) {
        StartUpFailure(std::string(ProgramTitle) + " cannot start: " + folderError);
        Dialogs().ShowMessage(folderError);
        return false;
    }
    DbgFileName = FileBesideExecutable(exe, "Dbg");
    DataFileName = DbgFileName.substr(0, DbgFileName.size() - 3) + "CSV";
    SampleRate = 300;
    return true;
}

// The exit code that, from TakeFolder, asks for the read-only view instead.
constexpr int OpenReadOnlyView = -1;

// One copy of the program per folder, taken before any line is written: 0 when this
// copy holds the folder, else the exit code (3: another copy runs for it, 1: the folder
// cannot be written), or OpenReadOnlyView when the operator of a window copy asks for a
// view of the copy that runs.
int TakeFolder(TFolderLock& lock, const TFileLocation& location, bool headless)
{
    const std::string path = FileBesideExecutable(location.basePath, "lock");
    switch (lock.Take(path)) {
    case TFolderLock::TResult::Taken:
        return 0;
    case TFolderLock::TResult::Held: {
        const std::string line = std::string(ProgramTitle) + " already runs for this folder (process " +
                                 std::to_string(lock.HolderPid()) + "): " + location.folder;
        StartUpFailure(line);
        if (headless) {
            Dialogs().ShowMessage(line);
            return 3;
        }
        return Dialogs().WarningYesNo(line + "\n\n" + OpenReadOnlyViewQuestion) ? OpenReadOnlyView : 3;
    }
    case TFolderLock::TResult::Failed:
        break;
    }
    const std::string line = std::string(ProgramTitle) + " cannot start: the folder " + location.folder +
                             " cannot be written: " + lock.Error();
    StartUpFailure(line);
    Dialogs().ShowMessage(line);
    return 1;
}

// 5 to 9: the debug log, the message log and the message list.
void OpenLogs(const std::string& exe)
{
    OpenDbgFile(DbgFileName);
    WriteDbg(std::string("{App} Start ") + ProgramTitle + " " + ProgramVersion);
    MsgFileName = FileBesideExecutable(exe, "Msg");
    LoadMsgs();
    OpenMsgFile(MsgFileName);
    const std::string::size_type slash = exe.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : exe.substr(0, slash);
    if (FolderWritableByOthers(folder))
        WriteMsg("{Warning} The folder " + folder +
                     " can be written by other users: they could replace or remove the program's files",
                 true);
}

// 10, 11: the settings file; a file that cannot be written ends the start-up (false,
// after its box, with the logs closed).
bool OpenSettings(const std::string& exe)
{
    IniFileName = FileBesideExecutable(exe, "Ini");
    IniFile = std::make_unique<TIniFile>(IniFileName);
    IniFile->RemoveStaleTemporaryFiles();
    // A first run without a template: every setting commented out with its default.
    struct stat st{};
    if (::lstat(IniFileName.c_str(), &st) != 0 && errno == ENOENT && !ReplaceFileContent(IniFileName, SettingsFileDefaults()))
        WriteDbg("{App} The settings file " + IniFileName + " cannot be written with the defaults");
    try {
        IniFile->WriteString("General", "Version", ProgramVersion);
        ReportSettings(*IniFile); // one {Settings} line for each value that is refused or changed
    } catch (const EIniFileException& e) {
        StartUpFailure(std::string(ProgramTitle) + " cannot start: the settings file " + IniFileName +
                       " cannot be written: " + WhyNotWritable(IniFileName));
        Dialogs().ShowMessage(e.what());
        CloseMsgFile();
        CloseDbgFile();
        return false;
    }
    return true;
}

// 12 to 15: start-up keys.
void ReadStartUpKeys()
{
    SettingWhole(IniFile.get(), "Common", "def_tSample");
    SettingText(IniFile.get(), "Common", "def_DataFN");
    def_UMin = SettingWhole(IniFile.get(), "Common", "def_UMin");
    def_Temp = SettingNumber(IniFile.get(), "Common", "def_Temp");
    DeviceTag = SettingText(IniFile.get(), "Common", "DeviceTag");
    IncubatorLabel = SettingText(IniFile.get(), "Common", "Label");
    // The size at which both logs move to the archive.
    SetLogArchiveMiB(SettingWhole(IniFile.get(), "Logging", "RotateMiB"));
    // The password guard of the commands that change the record or the incubator.
    InstallPasswordGuard();
}

// 17 to 19: the windows.
void MakeWindows()
{
    fMain = new TfMain();
    fConfiguration_Inc = new TfConfiguration_Inc();
    fStatus = new TfStatus();
    fProfileEntry = new TfProfileEntry();
    UpdateTitle();
    frmPassWd = new TfrmPassWd();
    fConfiguration = new TfConfiguration();
}

void DeleteWindows()
{
    delete fConfiguration;
    delete frmPassWd;
    delete fProfileEntry;
    delete fStatus;
    delete fConfiguration_Inc;
    delete fMain;
    fConfiguration = nullptr;
    frmPassWd = nullptr;
    fProfileEntry = nullptr;
    fStatus = nullptr;
    fConfiguration_Inc = nullptr;
    fMain = nullptr;
}

// 20 to 24: the start line, the incubator record, the identification and the
// configuration read. False when a quit came meanwhile.
bool IdentifyTheIncubator()
{
    WriteMsg(std::string("Start ") + ProgramTitle, true);
    InitIncRecord();
    return !quitSignalled && StartUpIdentify();
}

// --- The services, in the order they start (they stop in the reverse order) ------------

// What the services use besides the program's values; lives as long as the services.
struct TServiceParts {
    TAlarmServices alarms;
    std::unique_ptr<TDesktopAlarms> desktop;
    std::unique_ptr<SleepInhibitor> inhibitor;
    QTimer inhibitCheck;
    QTimer statusTimer;
    std::optional<TStatusLineFeed> statusFeed;
    TExporterServices exporters;
    std::optional<TTrendHistory> trendHistory;
    QTimer loopHeartbeat;
    TServiceWatchdog watchdog;
    TProgramRequestActions requestActions;
    TRequestService requests;
};

// A temperature profile that was running goes on, or the one of --profile starts (its
// worker writes the set point). Not when the start-up was cut short.
void AddProfiles(TServices& services, const std::string& profile, bool identified)
{
    services.Add(
        "profiles",
        [profile, identified] {
            if (identified)
                StartProfiles(profile);
        },
        [] { StopProfiles(); });
}

// The alarms, before the polling timer feeds them; they follow the health monitor.
void AddAlarms(TServices& services, TServiceParts& parts)
{
    services.Add(
        "alarms",
        [&parts] {
            parts.alarms.Start(*IniFile);
            SetLinkStateSource([] { return LinkState.load(); });
        },
        [&parts] {
            parts.alarms.Stop();
            SetLinkStateSource(nullptr);
        });
}

// Notifications and, with windows, the tray icon for the alarms. The object stays until
// the end of the run (in the exit() path no window object is touched).
void AddDesktopNotifications(TServices& services, TServiceParts& parts, bool withTray)
{
    services.Add(
        "desktop notifications",
        [&parts, withTray] {
            parts.desktop = std::make_unique<TDesktopAlarms>(withTray);
            AddAlarmListener(parts.desktop.get());
        },
        [&parts] {
            if (parts.desktop)
                RemoveAlarmListener(parts.desktop.get());
        });
}

// The local requests of the client commands (--ack, --mute, --test-alarm, --set-password)
// and the read-only view: the socket's thread, with the folder's lock held (so a socket
// file that a crash left is removed safely); each request is answered on this thread.
void AddLocalRequests(TServices& services, TServiceParts& parts, const std::string& filesFolder)
{
    services.Add(
        "local requests", [&parts, filesFolder] { parts.requests.Start(filesFolder, parts.requestActions); },
        [&parts] { parts.requests.Stop(); });
}

// The live trend's history from the file of the last run, read back on a worker before
// the polling adds to it; written every minute and, once the polling has stopped, at
// the end.
void AddTrendHistory(TServices& services, TServiceParts& parts, const std::string& file)
{
    services.Add(
        "trend history",
        [&parts, file] {
            parts.trendHistory.emplace(LiveTrend(), file, [](const std::string& line) { WriteDbg(line); });
            parts.trendHistory->Start(TrendTimeOf(Clock().Now()));
        },
        [&parts] {
            if (parts.trendHistory)
                parts.trendHistory->Stop();
        });
}

// 25 to 27: the polling timer. The connection's health is watched from here on.
void AddPolling(TServices& services)
{
    services.Add(
        "polling",
        [] {
            mmTimerInt = SettingWhole(IniFile.get(), "RS232", "mmTimerInt");
            SampleDelay = SettingWhole(IniFile.get(), "RS232", "mmTimerSampleDelay") * 0.001;
            ReadDelay = SettingWhole(IniFile.get(), "RS232", "mmTimerReadDelay") * 0.001;
            ResetPollingCycle(Clock().Now());
            // The current values reach the window at most every [Common] RefreshInterval.
            SetStatusRefreshInterval(ReadStatusRefreshInterval());
            StartLinkHealth();
            mmTimerID = StartPeriodicTimer(mmTimerInt, [] { mmTimerCallback_RS232(); });
        },
        // Closing is set and the timer stopped: no tick runs any more.
        [] { StopPolling(); });
}

// A lost or absent device is sought again by a worker that hands its success to the
// window thread.
void AddReconnect(TServices& services)
{
    services.Add(
        "reconnect",
        [] {
            SetReconnectHandOver([](std::function<void()> fn) {
                QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
            });
            StartReconnect();
        },
        // An attempt to reach a lost device ends within a fraction of a second.
        [] {
            StopReconnect();
            SetReconnectHandOver(nullptr);
        });
}

// Data logging that a crash interrupted ([LoggingRun]) or from [Logging] AutoStart, as
// Start would begin it; stopped as Stop does
// (data logging the operator started included), with the window's controls when it
// may still be touched.
void AddLogging(TServices& services, const std::string& filesFolder)
{
    services.Add(
        "data logging",
        [filesFolder] {
            StartUpLogging(*IniFile, filesFolder, [] {
                if (!fMain)
                    return StartLogging();
                fMain->btnStartClick();
                return Logging.load();
            });
        },
        [] {
            if (!Logging)
                return;
            if (fMain && windowsUsable)
                fMain->btnStopClick();
            else
                StopLogging();
        });
}

// While data logging runs or nobody watches the screen, the PC must not suspend.
void AddSleepInhibitor(TServices& services, TServiceParts& parts, bool headless)
{
    services.Add(
        "sleep inhibitor",
        [&parts, headless] {
            parts.inhibitor = std::make_unique<SleepInhibitor>(
                [](const std::string& line) { WriteDbg(line); },
                QString::fromLatin1(headless ? "Watching an incubator" : "Data logging runs"));
            SleepInhibitor& inhibitor = *parts.inhibitor;
            QObject::connect(&parts.inhibitCheck, &QTimer::timeout,
                             [&inhibitor, headless] { inhibitor.Hold(headless || Logging); });
            parts.inhibitCheck.setTimerType(Qt::VeryCoarseTimer); // shares its wake-up with the alarm check
            parts.inhibitCheck.start(1000);
            inhibitor.Hold(headless || Logging);
        },
        [&parts] {
            parts.inhibitCheck.stop();
            if (parts.inhibitor)
                parts.inhibitor->Hold(false);
        });
}

// Headless: a status line on standard output every --status-every seconds.
void AddStatusLines(TServices& services, TServiceParts& parts, int seconds)
{
    services.Add(
        "status lines",
        [&parts, seconds] {
            QTimer& statusTimer = parts.statusTimer;
            parts.statusFeed.emplace();
            // When standard output can no longer be written (its reader ended), the status
            // lines stop with one debug line; the program watches and logs on.
            QObject::connect(&statusTimer, &QTimer::timeout, [&statusTimer, &parts] {
                const std::string status = parts.statusFeed->Line(Clock().Now());
                NotifyServiceStatus(status);
                const std::string line = status + "\n";
                if (std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
                    return;
                const int error = errno;
                statusTimer.stop();
                WriteDbg(std::string("{App} Status lines stopped: standard output cannot be written (") +
                         std::strerror(error) + ")");
            });
            statusTimer.start(seconds * 1000);
        },
        [&parts] {
            parts.statusTimer.stop();
            parts.statusFeed.reset();
        });
}

// Under a service manager (systemd, Type=notify): ready once the start-up is over,
// the status line as its status, and the watchdog pinged while the polling timer and
// this thread's message loop go on. Outside one it does nothing.
void AddServiceManager(TServices& services, TServiceParts& parts)
{
    services.Add(
        "service manager",
        [&parts] {
            NoteLoopHeartbeat();
            QObject::connect(&parts.loopHeartbeat, &QTimer::timeout, [] { NoteLoopHeartbeat(); });
            parts.loopHeartbeat.start(1000);
            parts.watchdog.Start(ServiceWatchdogPeriod(), mmTimerInt);
            NotifyServiceStatus(parts.statusFeed ? parts.statusFeed->Line(Clock().Now())
                                                 : StatusLine(Clock().Now(), AlarmStatus()));
            NotifyServiceReady();
        },
        [&parts] {
            NotifyServiceStopping();
            parts.watchdog.Stop();
            parts.loopHeartbeat.stop();
        });
}

// The program's services, in the order they start.
void AddServices(TServices& services, TServiceParts& parts, const TStartOptions& options,
                 const std::string& filesFolder, const std::string& trendFile, bool identified)
{
    const bool headless = options.commandLine.headless;
    AddProfiles(services, options.commandLine.profile, identified);
    AddAlarms(services, parts);
    AddDesktopNotifications(services, parts, !headless);
    AddLocalRequests(services, parts, filesFolder);
    AddTrendHistory(services, parts, trendFile);
    AddPolling(services);
    AddReconnect(services);
    AddLogging(services, filesFolder);
    AddSleepInhibitor(services, parts, headless);
    if (headless)
        AddStatusLines(services, parts, options.commandLine.statusEvery);
    // The read-only outputs, after the polling, so they stop before it.
    AddExporterServices(services, parts.exporters);
    AddServiceManager(services, parts);
}

// 28: the message loop. A quit signal that came during the start-up ends it at once.
void RunMessageLoop(QCoreApplication& app, const TStartOptions& options, bool goOn,
                    EndOnExitWhileRunning& endOnExitWhileRunning)
{
    if (!goOn)
        quitRequested = true;
    if (fMain && !quitRequested) {
        fMain->RestoreWindowState(); // [Window]; --page wins over the page kept there
        if (!options.commandLine.page.empty())
            fMain->ShowPage(QString::fromStdString(options.commandLine.page));
        fMain->show();
    }
    if (options.afterStartUp)
        options.afterStartUp();
    messageLoopRunning = true;
    endOnExitWhileRunning.RegisterAgain();
    if (quitRequested || quitSignalled)
        QuitCommandSteps();
    else
        app.exec();
    messageLoopRunning = false;
}

} // namespace

int RunTepora(int argc, char** argv, const TStartOptions& options)
{
    UserName = ReadUserName();
    const bool headless = options.commandLine.headless;
    const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv, headless);

    QtDialogs qtDialogs;
    HeadlessDialogs headlessDialogs;
    IDialogs& windowDialogs = options.dialogs    ? *options.dialogs
                              : headless         ? static_cast<IDialogs&>(headlessDialogs)
                                                 : static_cast<IDialogs&>(qtDialogs);
    SetDialogs(&windowDialogs);

    // The exchange worker: the device exchanges run there while this thread keeps
    // handling its events and, with windows, shows their progress. It has ended (and
    // is uninstalled) before the port closes, and on every early return.
    QtWindowThread windowThread;
    std::unique_ptr<QtProgressWindow> progressWindow;
    if (!headless)
        progressWindow = std::make_unique<QtProgressWindow>();
    auto worker = std::make_unique<TExchangeWorker>(windowThread, windowDialogs, progressWindow.get());
    SetExchangeWorker(worker.get());
    struct EndWorker {
        std::unique_ptr<TExchangeWorker>& worker;
        ~EndWorker()
        {
            SetExchangeWorker(nullptr);
            worker.reset();
        }
    } endWorker{worker};

    const std::unique_ptr<QSocketNotifier> quitNotifier = ListenForQuitSignals(headless);

    // 3 to 11: the files, the logs and the settings file.
    TFileLocation location;
    if (!ChooseFiles(options, location)) {
        SetDialogs(nullptr);
        return 1;
    }
    TFolderLock folderLock;
    if (int code = TakeFolder(folderLock, location, headless); code != 0) {
        // The view opens no log and touches no port: it asks the running copy.
        if (code == OpenReadOnlyView) {
            messageLoopRunning = true; // a quit signal ends the view's loop
            code = RunReadOnlyView(location.folder);
            messageLoopRunning = false;
        }
        SetDialogs(nullptr);
        return code;
    }
    OpenLogs(location.basePath);
    // One line when the first window (the progress window or the main window) is on
    // screen, so the time from the start to a visible window can be read off the log.
    std::unique_ptr<FirstWindowNote> firstWindowNote;
    if (!headless)
        firstWindowNote = std::make_unique<FirstWindowNote>();
    auto endOnExitWhileRunning = std::make_unique<EndOnExitWhileRunning>();
    if (!OpenSettings(location.basePath)) {
        SetDialogs(nullptr);
        return 1;
    }
    ReadStartUpKeys();

    // 16 to 24: the device search (its message box comes before the main window), the
    // windows, the identification. A quit signal that came before, or a quit during an
    // exchange, skips the rest of the start-up.
    bool goOn = !quitSignalled && StartUpSearch();
    if (!headless)
        MakeWindows();
    if (goOn)
        goOn = IdentifyTheIncubator();

    // The services, started in order; every end of the program stops them in reverse.
    TServiceParts serviceParts;
    TServices services;
    AddServices(services, serviceParts, options, location.folder, FileBesideExecutable(location.basePath, "Trend"), goOn);
    runningServices = &services;
    if (fMain)
        fMain->SetQuitSteps([] { StopWatching(); });
    services.Start();

    RunMessageLoop(*app, options, goOn, *endOnExitWhileRunning);
    endOnExitWhileRunning.reset();

    // However the loop ended, the services have stopped (data logging and the polling
    // timer among them) before the port and the logs close; the exchange worker has
    // ended too.
    StopWatching();
    if (options.beforeWindowsClose)
        options.beforeWindowsClose();
    SetExchangeWorker(nullptr);
    worker.reset();

    // Shutdown.
    if (const int handle = PortHandle(); handle >= 0)
        com_Close(handle);
    WriteStopLines();

    SetMsgRefreshHook(nullptr);
    runningServices = nullptr;
    DeleteWindows();
    SetDialogs(nullptr);
    return 0;
}

} // namespace tepora
