#pragma once
// Connection health: whether the incubator still answers, whether its line is still
// there, and when to try to reach it again.
//
// TLinkDecisions holds the decisions alone, on date-times handed in; the functions
// below it run the program's one instance on Clock().Now(), turn its decisions into
// message-log lines and tell the listeners of each change of state.
#include <functional>
#include <string>
#include <vector>

#include "values/LinkState.h"

namespace tepora {

struct TLinkSettings {
    int noAnswerTimeout = 10;  // s of silence before the no-answer state; 0: never
    int reconnectInterval = 5; // s between attempts to reach a lost device; 0: none
};

// [RS232] NoAnswerTimeout and ReconnectInterval; absent or negative values give the
// default and 0 respectively (a negative number turns the feature off like 0).
TLinkSettings ReadLinkSettings();

// What the decisions ask to be told, in order.
struct TLinkAction {
    enum Kind { NoAnswer, AnswersAgain, Lost, Restored } kind;
    double silence = 0; // AnswersAgain: seconds since the answer before the silence
    bool operator==(const TLinkAction&) const = default;
};

class TLinkDecisions {
public:
    // Begin watching. portOpen: the start-up's search opened the port; deviceKnown: it
    // identified the device. Events before Start are ignored.
    void Start(const TLinkSettings& settings, double now, bool portOpen, bool deviceKnown);
    // A recognised answer to any query.
    void Answer(double now);
    // A polling tick while the port is open; busy: ConfigBusy is set (the port is in
    // other use, and silence is expected). Time next to a busy tick does not count.
    void Tick(double now, bool busy);
    // The line reported the device gone; the port has been closed.
    void Lost(double now);
    // A search opened the port (the device is not known yet).
    void PortOpened(double now);
    // The identification of the device: found, or not.
    void Identified(double now, bool found);
    // A reconnect attempt did not reach the device.
    void AttemptFailed(double now);
    // The program ends: no attempt is due any more.
    void Quit();

    TLinkState State() const { return state_; }
    bool DeviceKnown() const { return deviceKnown_; }
    // A reconnect attempt should run now: the port is closed, or open without a known
    // device, and the interval since the loss or the last attempt has passed.
    bool AttemptDue(double now) const;
    // Date-time at which the next attempt falls due (0 when none is pending).
    double NextAttempt() const;
    // Date-time of the last recognised answer (0 when none came yet).
    double LastAnswer() const { return lastAnswer_; }
    std::vector<TLinkAction> TakeActions();

private:
    bool AttemptPending() const;

    TLinkSettings settings_;
    bool started_ = false;
    bool quit_ = false;
    TLinkState state_ = TLinkState::Connected;
    bool deviceKnown_ = false;
    bool outage_ = false;      // lost, or never identified: the next identification restores
    double lastAnswer_ = 0;
    double silenceSince_ = 0;  // the last answer, or the start when none came
    double silentDays_ = 0;    // silence counted so far, in days
    double lastTick_ = 0;
    bool lastBusy_ = false;
    double nextAttempt_ = 0;
    std::vector<TLinkAction> actions_;
};

// "h:mm:ss" of a number of seconds (negative counts as 0; hours go past 24).
std::string DurationText(double seconds);

// --- The program's instance (any thread) ---------------------------------------------

// Begin watching with the settings from the settings file, after the start-up's search
// and identification. Before it, the events below only record the port and the device.
void StartLinkHealth();
// Forget everything (tests; the start of a run).
void ResetLinkHealth();

void LinkAnswer();
// Called by every polling tick while the port is open.
void LinkTick(bool busy);
// A search opened the port: its name ("COM1") and its device path.
void LinkPortOpened(const std::string& portName, const std::string& path);
// The device was identified (identity: "<name> <version>") or not.
void LinkIdentified(bool found, const std::string& identity);
// The line reported the device gone (errno value error). The caller holds the port
// (PortLock): the port is closed, Connected set to 0, and the loss logged once; the
// port's handle is never used again.
void LinkGone(int error);
void LinkAttemptFailed();
void QuitLinkHealth();

TLinkState LinkHealthState();
bool LinkAttemptDue();
double LinkNextAttempt();
double LastAnswerTime();
bool LinkDeviceKnown();
TLinkSettings CurrentLinkSettings();

// A listener is told every change of state with the new state, on the thread that
// made the change, in order. It runs under the monitor's lock: it must only hand the
// change over (queue it, wake a thread) and never call back into these functions.
int AddLinkListener(std::function<void(TLinkState)> listener);
void RemoveLinkListener(int id);

} // namespace tepora
