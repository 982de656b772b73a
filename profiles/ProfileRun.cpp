#include "profiles/ProfileRun.h"

#include <filesystem>

#include "common/LogDialogs.h"
#include "common/Msgs.h"
#include "common/SettingsTable.h"
#include "incubator/ConfigForm.h"
#include "incubator/ConfigTransfer.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/WorkerThread.h"
#include "serial/PortUse.h"
#include "values/LinkState.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

constexpr int TickMs = 500;

// Its stop signal is the thread's own: a set point write under way ends at its next
// pause when StopProfiles stops the worker.
TWorkerThread& TheWorker()
{
    static TWorkerThread w;
    return w;
}

void WorkerLoop()
{
    TWorkerThread& w = TheWorker();
    // A stopped write throws TWorkStopped out of Tick, which ends the thread: the program
    // ends, the run stays kept for the next start. Without a run there is nothing to
    // tick: the worker sleeps until a run starts (RunProfileFile wakes it) or the
    // program ends; a wake that came during the tick ends the pause at once, so a run
    // started meanwhile is never missed.
    do
        ProfileRun().Tick(NowUtc());
    while (w.Pause(ProfileRun().Active() ? TickMs : TWorkerThread::UntilWoken));
}

} // namespace

TRunnerPorts ProgramRunnerPorts()
{
    return TRunnerPorts{
        // The port is open and the device answers: a step change waits through a
        // silence as through a lost line.
        [] { return PortOpen() && PortHandle() >= 0 && LinkState.load() == TLinkState::Connected; },
        // A step's write runs on its own: its warnings go to the message log.
        [](double temperature) {
            TBackgroundBoxes background;
            WriteTempSetPoint(temperature);
        },
        [] { return IniFile.get(); },
    };
}

TProfileRunner& ProfileRun()
{
    static TProfileRunner run(ProgramRunnerPorts());
    return run;
}

std::string RunProfileFile(const std::string& file, const std::string& by)
{
    // The start is the moment the file has been read and checked.
    const std::string refusal = ProfileRun().Start(file, [] { return NowUtc(); }, by);
    if (refusal.empty())
        WakeProfileWorker();
    return refusal;
}

std::string OperatorNote(const std::string& reasonSuffix) { return " by " + UserName + reasonSuffix; }

double NowUtc() { return Clock().UtcNow(); }

void StartProfiles(const std::string& file)
{
    if (file.empty()) {
        ProfileRun().Resume();
    } else {
        const std::string kept = SettingText(IniFile.get(), "ProfileRun", "File");
        if (!kept.empty())
            WriteMsg("{Profile} the kept run of " + kept + " is replaced by the one of the command line", true);
        // Kept in the settings with its full path, so that a later start from another
        // folder still finds it.
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(file, ec);
        const std::string refusal = RunProfileFile(ec ? file : full.lexically_normal().string());
        if (!refusal.empty()) {
            WriteMsg("{Profile} " + refusal, true);
            Dialogs().WarningOk(refusal);
        }
    }
    SetBeforeSetConfigHook(AskToStopRunBeforeSetConfig);

    (void)TheWorker().Start(WorkerLoop);
}

void StopProfiles()
{
    SetBeforeSetConfigHook(nullptr);
    TheWorker().Stop();
}

void WakeProfileWorker()
{
    TheWorker().Wake();
}

void AskToStopRunBeforeSetConfig()
{
    const TRunStatus status = ProfileRun().Status();
    if (!status.active)
        return;
    if (Dialogs().WarningYesNo("The temperature profile '" + status.profileName +
                               "' is running. Stop the run before setting the configuration?"))
        ProfileRun().Stop(OperatorNote(""));
}

} // namespace tepora
