#include "profiles/ProfileRun.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "common/LogDialogs.h"
#include "common/Msgs.h"
#include "incubator/ConfigForm.h"
#include "incubator/ConfigTransfer.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/StopSignal.h"
#include "values/LinkState.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

constexpr int TickMs = 500;

struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool woken = false;
    // Raised by StopProfiles: a set point write under way ends at its next pause.
    // A fresh one for every start of the thread (a raised Quit stays raised).
    std::unique_ptr<TStopSignal> signal;
    std::thread thread;
};

Worker& TheWorker()
{
    static Worker w;
    return w;
}

void WorkerLoop(TStopSignal* signal)
{
    TStopScope stopScope(*signal);
    Worker& w = TheWorker();
    std::unique_lock<std::mutex> lock(w.mutex);
    while (!w.stop) {
        w.woken = false;
        lock.unlock();
        try {
            ProfileRun().Tick(NowUtc());
        } catch (const TWorkStopped&) {
            return; // the program ends; the run stays kept for the next start
        }
        lock.lock();
        // Without a run there is nothing to tick: the worker sleeps until a run starts
        // (RunProfileFile wakes it) or the program ends. Checked under the worker lock,
        // which the wake takes too, so a run started meanwhile is never missed.
        auto woken = [&w] { return w.stop || w.woken; };
        if (ProfileRun().Active())
            w.wake.wait_for(lock, std::chrono::milliseconds(TickMs), woken);
        else
            w.wake.wait(lock, woken);
    }
}

} // namespace

TRunnerPorts ProgramRunnerPorts()
{
    return TRunnerPorts{
        // The port is open and the device answers: a step change waits through a
        // silence as through a lost line.
        [] { return RS232Port.Connected == 1 && hWinSIO >= 0 && LinkState.load() == TLinkState::Connected; },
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

std::string RunProfileFile(const std::string& file)
{
    const std::string refusal = ProfileRun().Start(file, NowUtc());
    if (refusal.empty())
        WakeProfileWorker();
    return refusal;
}

double NowUtc() { return Clock().UtcNow(); }

void StartProfiles(const std::string& file)
{
    if (file.empty()) {
        ProfileRun().Resume();
    } else {
        const std::string kept = IniFile ? IniFile->ReadString("ProfileRun", "File", "") : std::string();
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

    Worker& w = TheWorker();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.thread.joinable())
        return;
    w.stop = false;
    w.signal = std::make_unique<TStopSignal>();
    w.thread = std::thread(WorkerLoop, w.signal.get());
}

void StopProfiles()
{
    SetBeforeSetConfigHook(nullptr);
    Worker& w = TheWorker();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stop = true;
        if (w.signal)
            w.signal->Request(TStopReason::Quit);
    }
    w.wake.notify_all();
    if (w.thread.joinable())
        w.thread.join();
    w.signal.reset();
}

void WakeProfileWorker()
{
    Worker& w = TheWorker();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.woken = true;
    }
    w.wake.notify_all();
}

void AskToStopRunBeforeSetConfig()
{
    const TRunStatus status = ProfileRun().Status();
    if (!status.active)
        return;
    if (Dialogs().WarningYesNo("The temperature profile '" + status.profileName +
                               "' is running. Stop the run before setting the configuration?"))
        ProfileRun().Stop();
}

} // namespace tepora
