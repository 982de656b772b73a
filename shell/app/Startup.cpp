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
#include <memory>
#include <fcntl.h>
#include <unistd.h>

#include "alarms/Alarms.h"
#include "common/Caption.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "connection/Reconnect.h"
#include "incubator/ConfigTransfer.h"
#include "incubator/IncRecord.h"
#include "incubator/uConfiguration_Inc.h"
#include "monitoring/PollingCycle.h"
#include "monitoring/StatusView.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/PeriodicTimer.h"
#include "platform/SystemInfo.h"
#include "platform/Worker.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtWorker.h"
#include "profiles/ProfileRun.h"
#include "profiles/uProfileEntry.h"
#include "serial/ComPort.h"
#include "serial/Device.h"
#include "serial/LinkHealth.h"
#include "shell/Windows.h"
#include "monitoring/DataLogging.h"
#include "platform/qt/DesktopBus.h"
#include "shell/app/AlarmServices.h"
#include "shell/app/DesktopAlarms.h"
#include "shell/app/StartupExchanges.h"
#include "shell/app/Unattended.h"
#include "shell/uConfiguration.h"
#include "shell/uMain.h"
#include "shell/uPassWdDlg.h"
#include "shell/uStatus.h"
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

void QuitCommandSteps()
{
    // An exchange still running ends at its next pause; none starts any more.
    if (TExchangeWorker* worker = ExchangeWorker())
        worker->Quit();
    if (fMain) {
        fMain->MenuCmd_File_ExitClick();
        return;
    }
    // Without windows: the quit command's steps.
    if (Logging)
        StopLogging();
    StopPolling();
    QCoreApplication::quit();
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
    WriteDbg("{App} Ended by exit() while running (the display connection may have broken)");
    if (TExchangeWorker* worker = ExchangeWorker())
        worker->Quit();
    StopPolling();
    // exit() has already destroyed this thread's thread-local objects, among them the
    // alarms' capture of the log lines written here: the alarms stop watching first.
    StopAlarms();
    if (Logging)
        StopLogging();
    StopReconnect();
    StopProfiles();
    WriteStopLines();
    std::_Exit(1);
}

} // namespace

int RunTepora(int argc, char** argv, const TStartOptions& options)
{
    UserName = ReadUserName();

    // 1, 2: the window framework and the application's title. Headless: the event
    // loop alone, which needs no display.
    const bool headless = options.commandLine.headless;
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

    IgnoreFailedWriteSignals();
    std::unique_ptr<QSocketNotifier> quitNotifier;
    if (InstallQuitSignals()) {
        quitNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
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
    }

    // 3, 4: file names, sample rate. The folder is made (and the settings file copied
    // from the template) before anything is written.
    TFileLocationInput where = CurrentFileLocationInput(options.commandLine.dir);
    if (!options.executablePath.empty())
        where.executablePath = options.executablePath;
    const TFileLocation location = ChooseFileLocation(where);
    const std::string exe = location.basePath;
    std::string folderError;
    if (!PrepareFileFolder(location.folder, FileBesideExecutable(exe, "Ini"), options.settingsTemplate, folderError)) {
        Dialogs().ShowMessage(folderError);
        SetDialogs(nullptr);
        return 1;
    }
    DbgFileName = FileBesideExecutable(exe, "Dbg");
    DataFileName = DbgFileName.substr(0, DbgFileName.size() - 3) + "CSV";
    SampleRate = 300;

    // 5, 6: the debug log.
    OpenDbgFile(DbgFileName);
    WriteDbg(std::string("{App} Start ") + ProgramTitle + " " + ProgramVersion);
    // One line when the first window (the progress window or the main window) is on
    // screen, so the time from the start to a visible window can be read off the log.
    std::unique_ptr<FirstWindowNote> firstWindowNote;
    if (!headless)
        firstWindowNote = std::make_unique<FirstWindowNote>();

    // 7 to 9: the message log and the message list.
    MsgFileName = FileBesideExecutable(exe, "Msg");
    LoadMsgs();
    OpenMsgFile(MsgFileName);
    auto endOnExitWhileRunning = std::make_unique<EndOnExitWhileRunning>();

    // 10, 11: the settings file; a file that cannot be written ends the start-up.
    IniFileName = FileBesideExecutable(exe, "Ini");
    IniFile = std::make_unique<TIniFile>(IniFileName);
    IniFile->RemoveStaleTemporaryFiles();
    try {
        IniFile->WriteString("General", "Version", ProgramVersion);
    } catch (const EIniFileException& e) {
        Dialogs().ShowMessage(e.what());
        CloseMsgFile();
        CloseDbgFile();
        SetDialogs(nullptr);
        return 1;
    }

    // 12 to 15: start-up keys.
    IniFile->ReadInteger("Common", "def_tSample", 1);
    IniFile->ReadString("Common", "def_DataFN", "");
    def_UMin = IniFile->ReadInteger("Common", "def_UMin", 60);
    def_Temp = TextToNumber(IniFile->ReadString("Common", "def_Temp", ""));
    DeviceTag = IniFile->ReadString("Common", "DeviceTag", "");
    // The size at which both logs move to the archive.
    SetLogArchiveMiB(IniFile->ReadInteger("Logging", "RotateMiB", static_cast<int>(DefaultLogArchiveMiB)));
    // The password guard of the commands that change the record or the incubator.
    InstallPasswordGuard();

    // 16: the device search; its message box comes before the main window. A quit
    // signal that came before it, or a quit during an exchange, skips the rest of the
    // start-up.
    bool goOn = !quitSignalled && StartUpSearch();

    // 17 to 19: the windows.
    if (!headless) {
        fMain = new TfMain();
        fConfiguration_Inc = new TfConfiguration_Inc();
        fStatus = new TfStatus();
        fProfileEntry = new TfProfileEntry();
        UpdateTitle();
        frmPassWd = new TfrmPassWd();
        fConfiguration = new TfConfiguration();
    }

    // 20 to 24.
    if (goOn) {
        WriteMsg(std::string("Start ") + ProgramTitle, true);
        InitIncRecord();
        goOn = !quitSignalled && StartUpIdentify();
    }
    // A temperature profile that was running goes on, or the one of --profile starts
    // (its worker writes the set point).
    if (goOn)
        StartProfiles(options.commandLine.profile);

    // The alarms, before the polling timer feeds them.
    TAlarmServices alarms;
    alarms.Add(std::make_unique<TDesktopAlarms>(!headless));
    alarms.Start(*IniFile);

    // 25 to 27: the polling timer.
    mmTimerInt = IniFile->ReadInteger("RS232", "mmTimerInt", 50);
    SampleDelay = IniFile->ReadInteger("RS232", "mmTimerSampleDelay", 100) * 0.001;
    ReadDelay = IniFile->ReadInteger("RS232", "mmTimerReadDelay", 100) * 0.001;
    ResetPollingCycle(Clock().Now());
    // The current values reach the window at most every [Common] RefreshInterval.
    SetStatusRefreshInterval(ReadStatusRefreshInterval());
    // The connection's health is watched from here on; a lost or absent device is
    // sought again by a worker that hands its success to the window thread.
    StartLinkHealth();
    SetLinkStateSource([] { return LinkState.load(); }); // the alarms follow the health monitor
    mmTimerID = StartPeriodicTimer(mmTimerInt, [] { mmTimerCallback_RS232(); });
    SetReconnectHandOver([](std::function<void()> fn) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
    });
    StartReconnect();

    // Data logging from [Logging] AutoStart, as Start would begin it.
    AutoStartLogging(*IniFile, location.folder, [] {
        if (!fMain)
            return StartLogging();
        fMain->btnStartClick();
        return Logging.load();
    });

    // While data logging runs or nobody watches the screen, the PC must not suspend.
    SleepInhibitor inhibitor([](const std::string& line) { WriteDbg(line); },
                             QString::fromLatin1(headless ? "Watching an incubator" : "Data logging runs"));
    QTimer inhibitCheck;
    QObject::connect(&inhibitCheck, &QTimer::timeout, [&] { inhibitor.Hold(headless || Logging); });
    inhibitCheck.setTimerType(Qt::VeryCoarseTimer); // shares its wake-up with the alarm check
    inhibitCheck.start(1000);
    inhibitor.Hold(headless || Logging);

    // Headless: a status line on standard output every --status-every seconds.
    QTimer statusTimer;
    if (headless) {
        // When standard output can no longer be written (its reader ended), the status
        // lines stop with one debug line; the program watches and logs on.
        QObject::connect(&statusTimer, &QTimer::timeout, [&statusTimer] {
            const std::string line = StatusLine(Clock().Now(), AlarmStatus()) + "\n";
            if (std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
                return;
            const int error = errno;
            statusTimer.stop();
            WriteDbg(std::string("{App} Status lines stopped: standard output cannot be written (") +
                     std::strerror(error) + ")");
        });
        statusTimer.start(options.commandLine.statusEvery * 1000);
    }

    // 28: the message loop. A quit signal that came during the start-up ends it at once.
    if (!goOn)
        quitRequested = true;
    if (fMain && !quitRequested) {
        if (!options.commandLine.page.empty())
            fMain->ShowPage(QString::fromStdString(options.commandLine.page));
        fMain->show();
    }
    if (options.afterStartUp)
        options.afterStartUp();
    messageLoopRunning = true;
    endOnExitWhileRunning->RegisterAgain();
    if (quitRequested || quitSignalled)
        QuitCommandSteps();
    else
        app->exec();
    endOnExitWhileRunning.reset();
    messageLoopRunning = false;

    // However the loop ended, the timer is stopped and logging closed before the port
    // and the logs close.
    if (!Closing)
        QuitCommandSteps();
    StopProfiles();
    alarms.Stop();
    inhibitCheck.stop();
    inhibitor.Hold(false);
    if (options.beforeWindowsClose)
        options.beforeWindowsClose();

    // The workers have ended before the port closes (the reconnect worker with the
    // quit command already).
    StopReconnect();
    SetReconnectHandOver(nullptr);
    SetLinkStateSource(nullptr);
    SetExchangeWorker(nullptr);
    worker.reset();

    // Shutdown.
    if (hWinSIO >= 0)
        com_Close(hWinSIO);
    WriteStopLines();

    SetMsgRefreshHook(nullptr);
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
    SetDialogs(nullptr);
    return 0;
}

} // namespace tepora
