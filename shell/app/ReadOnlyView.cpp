#include "shell/app/ReadOnlyView.h"

#include "common/NumTools.h"
#include "monitoring/StatusDecoder.h"
#include "values/ProgramValues.h"

namespace tepora {

namespace {

std::string Tenths(double x)
{
    return NumberToText(0, 1, x);
}

} // namespace

TReadOnlyTexts ReadOnlyTexts(const TInstanceStatus& s, const TDateTimeText& dateTimeText)
{
    TReadOnlyTexts t;
    t.device = s.device;
    t.values.push_back("Link: " + s.link);
    t.values.push_back("Temperature " + (s.temperature ? Tenths(*s.temperature) + " °C" : std::string("-")));
    if (s.setPoint)
        t.values.push_back("Set point " + Tenths(*s.setPoint) + " °C" +
                           (s.band ? " ± " + Tenths(*s.band) + " °C" : std::string()));
    else
        t.values.push_back("Set point -");
    for (size_t k = 0; k < s.speeds.size(); ++k)
        t.values.push_back("Agitator " + PositionName(static_cast<int>(k) + 1) + ": " +
                           (s.speeds[k] ? std::to_string(*s.speeds[k]) + " U/min" : std::string("-")));
    for (const TStatusAlarm& a : s.alarms) {
        t.alarms.push_back(a.name + " since " + dateTimeText(a.since) +
                           (a.pending ? " (pending)" : a.acknowledged ? " (acknowledged)" : ""));
        t.canAcknowledge = t.canAcknowledge || (!a.pending && !a.acknowledged);
    }
    t.messages = s.messages;
    return t;
}

TReadOnlyFeed::TReadOnlyFeed(TCall call, std::string folder, std::function<void(const TFeedUpdate&)> update,
                             std::chrono::milliseconds period)
    : call_(std::move(call)), folder_(std::move(folder)), update_(std::move(update)), period_(period)
{
}

TReadOnlyFeed::~TReadOnlyFeed()
{
    Stop();
}

void TReadOnlyFeed::Start()
{
    if (thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void TReadOnlyFeed::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TReadOnlyFeed::Send(std::string request, TDone done)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back(std::move(request), std::move(done));
    }
    wake_.notify_all();
}

bool TReadOnlyFeed::Ask(const std::string& request, std::string& text)
{
    const TLocalCall call = call_(request);
    switch (call.result) {
    case TLocalCall::TResult::NoServer:
        text = NoRunningInstance(folder_);
        return false;
    case TLocalCall::TResult::Failed:
        text = std::string(ProgramTitle) + " in " + folder_ + " did not answer: " + call.error;
        return false;
    case TLocalCall::TResult::Answered:
        break;
    }
    TRequestAnswer answer;
    if (!AnswerFromWire(call.answer, answer)) {
        text = std::string(ProgramTitle) + " in " + folder_ + " gave an answer that is not understood";
        return false;
    }
    text = answer.text;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return answer.ok;
}

void TReadOnlyFeed::Run()
{
    auto nextStatus = std::chrono::steady_clock::now();
    for (;;) {
        std::pair<std::string, TDone> job;
        bool haveJob = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_until(lock, nextStatus, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            if (!queue_.empty()) {
                job = std::move(queue_.front());
                queue_.pop_front();
                haveJob = true;
            }
        }
        if (haveJob) {
            std::string text;
            const bool ok = Ask(job.first, text);
            job.second(ok, text);
            nextStatus = std::chrono::steady_clock::now(); // show its effect at once
            continue;
        }
        if (std::chrono::steady_clock::now() < nextStatus)
            continue;
        TFeedUpdate u;
        std::string text;
        u.ok = Ask(StatusRequest(), text);
        if (u.ok && !StatusFromText(text + "\n", u.status)) {
            u.ok = false;
            text = std::string(ProgramTitle) + " in " + folder_ + " gave a status that is not understood";
        }
        if (!u.ok)
            u.why = text;
        update_(u);
        nextStatus = std::chrono::steady_clock::now() + period_;
    }
}

} // namespace tepora
