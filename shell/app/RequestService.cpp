#include "shell/app/RequestService.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "alarms/Alarms.h"
#include "common/Caption.h"
#include "common/Msgs.h"
#include "common/NumTools.h"
#include "common/SettingsTable.h"
#include "incubator/IncRecord.h"
#include "monitoring/StatusListeners.h"
#include "platform/FileLocation.h"
#include "platform/FolderLock.h"
#include "platform/IniFile.h"
#include "platform/LocalRequests.h"
#include "values/LinkState.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

// How many of the newest message-log lines a status request carries.
constexpr int StatusMessages = 50;

// A value of the configuration that a failed read left behind.
bool ReadFailure(double x)
{
    return IsNoNumber(x) || IsNoNumber(x * 10.0);
}

// Where a client looks for the program of folder: the runtime folder's socket, then the
// folder's own (a program run by a service manager without a runtime folder serves that).
// A shell without the variable (su, sudo -u) still finds the login's runtime folder.
std::vector<std::string> SocketCandidates(const std::string& folder)
{
    std::vector<std::string> paths{RequestSocketPathFor(folder)};
    const std::string login = "/run/user/" + std::to_string(::geteuid());
    for (const std::string& path : {LocalSocketPath(folder, login.c_str()), LocalSocketPath(folder, nullptr)})
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    return paths;
}

int Call(const std::string& folder, const std::string& request, std::string& out, std::string& err,
         const std::function<int()>& noInstance = nullptr)
{
    const std::vector<std::string> paths = SocketCandidates(folder);
    for (size_t i = 0; i < paths.size(); ++i) {
        bool none = false;
        TClientCall where{paths[i], folder, 30};
        const int code = CallInstance(where, request, out, err, [&none] {
            none = true;
            return 1;
        });
        if (!none)
            return code;
    }
    // A copy that holds the folder but serves no socket (it could not make one, or its
    // runtime folder is not this caller's) is not "none".
    const TFileLocation location = ChooseFileLocation(CurrentFileLocationInput(folder));
    if (const int holder = TFolderLock::Holder(FileBesideExecutable(location.basePath, "lock")); holder > 0) {
        err = std::string(ProgramTitle) + " runs in " + folder + " (process " + std::to_string(holder) +
              ") but its request socket cannot be reached: " + paths.front() + "\n";
        return 1;
    }
    if (noInstance)
        return noInstance();
    err = NoRunningInstance(folder) + "\n";
    return 1;
}

} // namespace

std::string RequestSocketPathFor(const std::string& folder)
{
    return LocalSocketPath(folder, std::getenv("XDG_RUNTIME_DIR"));
}

// --- The program's answers ----------------------------------------------------------------

struct TProgramRequestActions::TValues {
    TStatusMailbox mailbox;
    std::optional<TStatusValues> newest;
    TStatusListenerScope scope{mailbox, statusslot::StatusLine};
};

TProgramRequestActions::TProgramRequestActions() : values_(std::make_unique<TValues>())
{
    mute = [](int minutes, const std::string& user, const std::string& reason) {
        const TMuteState state = MuteAlarms(minutes, user, reason);
        return std::optional<TRequestMute>(TRequestMute{state.muted, state.until, state.user, state.reason, state.error});
    };
    testAlarm = [](const std::string& user, std::function<void(std::vector<TRequestRoute>)> done) {
        SendTestAlarm(user, [done = std::move(done)](const std::vector<TRouteReport>& reports) {
            std::vector<TRequestRoute> routes;
            for (const TRouteReport& r : reports) {
                using R = TRequestRoute::TResult;
                const R result = r.result == TRouteReport::TResult::Delivered      ? R::Delivered
                                 : r.result == TRouteReport::TResult::NotAvailable ? R::NotAvailable
                                                                                   : R::Failed;
                routes.push_back({r.route, result, r.why});
            }
            done(std::move(routes));
        });
        return true;
    };
}
TProgramRequestActions::~TProgramRequestActions() = default;

bool TProgramRequestActions::CommentRequired()
{
    return AckCommentMode() == TAckComment::Required;
}

std::vector<std::string> TProgramRequestActions::Acknowledge(const std::string& user, const std::string& comment)
{
    // The names: the delivered alarms not yet acknowledged before, and any delivered in
    // between (the polling thread may deliver one meanwhile).
    std::vector<TAlarmId> before;
    std::vector<TAlarmId> acknowledgedBefore;
    for (const TActiveAlarm& a : ActiveAlarms())
        if (!a.pending)
            (a.acknowledged ? acknowledgedBefore : before).push_back(a.id);
    if (AcknowledgeAlarms(user, comment) == 0)
        return {};
    std::vector<std::string> names;
    for (const TAlarmId& id : before)
        names.push_back(AlarmName(id));
    for (const TActiveAlarm& a : ActiveAlarms()) {
        const auto in = [&a](const std::vector<TAlarmId>& ids) {
            return std::find(ids.begin(), ids.end(), a.id) != ids.end();
        };
        if (!a.pending && a.acknowledged && !in(before) && !in(acknowledgedBefore))
            names.push_back(AlarmName(a.id));
    }
    return names;
}

std::optional<TRequestMute> TProgramRequestActions::Mute(int minutes, const std::string& user,
                                                         const std::string& reason)
{
    if (!mute)
        return std::nullopt;
    return mute(minutes, user, reason);
}

bool TProgramRequestActions::TestAlarm(const std::string& user,
                                       std::function<void(std::vector<TRequestRoute>)> done)
{
    return testAlarm && testAlarm(user, std::move(done));
}

std::string TProgramRequestActions::SetPasswordHash(const std::string& user, const std::string& hash)
{
    if (!IniFile)
        return "the settings file is not open";
    try {
        IniFile->WriteString("Password", "Hash", hash);
    } catch (const EIniFileException& e) {
        return e.what();
    }
    // Neither the password nor its hash goes to a log.
    WriteMsg("{Settings} Password changed by " + user, true);
    return {};
}

TInstanceStatus TProgramRequestActions::Status()
{
    TInstanceStatus s;
    TStatusValues values;
    while (values_->mailbox.Take(values))
        values_->newest = values;
    const TAlarmStatus alarms = AlarmStatus();
    s.link = LinkStateName(alarms.link);
    s.device = BuildTitle();
    if (values_->newest) {
        s.temperature = values_->newest->temperature;
        for (size_t k = 0; k < values_->newest->speed.size(); ++k) {
            const bool running = values_->newest->online[k] && !values_->newest->doorOpen[k];
            s.speeds.push_back(running && values_->newest->speed[k] ? std::optional<int>(*values_->newest->speed[k])
                                                                   : std::nullopt);
        }
    }
    const TZEVO_Inc& inc = ZEVO_Inc;
    if (!inc.IncName.empty() && !ReadFailure(inc.TempSetPoint))
        s.setPoint = inc.TempSetPoint;
    else if (!IsNoNumber(def_Temp))
        s.setPoint = def_Temp.load();
    if (!inc.IncName.empty() && !ReadFailure(inc.TempAlarm) && inc.TempAlarm >= 0)
        s.band = inc.TempAlarm;
    for (const TActiveAlarm& a : alarms.active)
        s.alarms.push_back({AlarmName(a.id), a.since, a.pending, a.acknowledged});
    const MsgListState list = GetMsgListState();
    // The list is a ring of positions 1..500 with index the newest.
    const int size = static_cast<int>(list.list.size()) - 1;
    const int held = std::min(list.count, size);
    for (int i = 0, pos = list.index; i < std::min(held, StatusMessages) && size > 0; ++i) {
        s.messages.push_back(list.list[static_cast<size_t>(pos)]);
        pos = pos <= 1 ? size : pos - 1;
    }
    return s;
}

// --- The service --------------------------------------------------------------------------

namespace {

// The actions in use, on the window thread; none once the service stopped (a request
// handed over before that is then answered that the program is ending).
IRequestActions* servedActions = nullptr;

} // namespace

TRequestService::TRequestService() = default;

TRequestService::~TRequestService()
{
    Stop();
}

void TRequestService::Start(const std::string& folder, IRequestActions& actions)
{
    Stop();
    servedActions = &actions;
    server_ = std::make_unique<TLocalServer>();
    const std::string path = RequestSocketPathFor(folder);
    std::string error;
    const bool started = server_->Start(
        path,
        [](const std::string& request, const TLocalPeer& peer, TLocalReply reply) {
            // Its name only: a request may carry a password hash or a comment.
            const std::string name = request.substr(0, std::min<size_t>(request.find('\t'), 32));
            WriteDbg("{App} Local request \"" + name + "\" from " + peer.user + " (process " +
                     std::to_string(peer.pid) + ")");
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [request, user = peer.user, reply] {
                    const auto answer = [reply](const TRequestAnswer& a) { reply(AnswerToWire(a)); };
                    if (!servedActions) {
                        answer({false, std::string(ProgramTitle) + " is ending\n"});
                        return;
                    }
                    HandleRequest(*servedActions, request, user, DateTimeText, answer);
                },
                Qt::QueuedConnection);
        },
        TLocalServerLimits(), error);
    if (!started) {
        server_.reset();
        servedActions = nullptr;
        WriteMsg("{Warning} Local requests (--ack, --mute, --test-alarm) are not served: " + error, true);
        return;
    }
    WriteDbg("{App} Local requests served at " + path);
}

void TRequestService::Stop()
{
    servedActions = nullptr;
    if (server_)
        server_->Stop();
    server_.reset();
}

// --- The client commands ------------------------------------------------------------------

int RunClientCommand(const TCommandLine& options)
{
    const TFileLocation location = ChooseFileLocation(CurrentFileLocationInput(options.dir));
    std::string request;
    if (options.ack)
        request = AckRequest(options.ackComment);
    else if (options.mute)
        request = MuteRequest(options.muteMinutes, options.muteReason);
    else
        request = TestAlarmRequest();
    std::string out, err;
    const int code = Call(location.folder, request, out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    std::fflush(stdout);
    return code;
}

bool SendPasswordHash(const std::string& folder, const std::string& hash, int& exitCode)
{
    std::string out, err;
    bool none = false;
    exitCode = Call(folder, PasswordHashRequest(hash), out, err, [&none] {
        none = true;
        return 1;
    });
    if (none)
        return false;
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    std::fflush(stdout);
    return true;
}

} // namespace tepora
