#include "platform/Worker.h"

#include <atomic>
#include <memory>

namespace tepora {

namespace {
thread_local TExchangeWorker* threadWorker = nullptr;
std::atomic<TExchangeWorker*> installedWorker{nullptr};
} // namespace

// The worker thread's Dialogs(): every box is shown by the window thread.
class TExchangeWorker::HandOverDialogs final : public IDialogs {
public:
    explicit HandOverDialogs(TExchangeWorker& worker) : worker_(worker) {}
    void ShowMessage(const std::string& text) override
    {
        worker_.Ask<bool>([text](IDialogs& d) { d.ShowMessage(text); return true; }, true);
    }
    void WarningOk(const std::string& text) override
    {
        worker_.Ask<bool>([text](IDialogs& d) { d.WarningOk(text); return true; }, true);
    }
    bool WarningYesNo(const std::string& text) override
    {
        return worker_.Ask<bool>([text](IDialogs& d) { return d.WarningYesNo(text); }, false);
    }
    bool WarningYesNoDefaultNo(const std::string& text) override
    {
        return worker_.Ask<bool>([text](IDialogs& d) { return d.WarningYesNoDefaultNo(text); }, false);
    }
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& defaultText) override
    {
        return worker_.Ask<std::string>(
            [=](IDialogs& d) { return d.InputBox(caption, prompt, defaultText); }, defaultText);
    }
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override
    {
        struct Answer {
            bool ok = false;
            std::string text;
        };
        const std::string initial = text;
        const Answer a = worker_.Ask<Answer>(
            [caption, prompt, initial](IDialogs& d) {
                Answer r;
                r.text = initial;
                r.ok = d.InputQuery(caption, prompt, r.text);
                return r;
            },
            Answer{false, initial});
        if (a.ok)
            text = a.text;
        return a.ok;
    }
    bool SaveFile(const SaveDialogOptions& options, std::string& fileName) override
    {
        struct Answer {
            bool ok = false;
            std::string name;
        };
        const std::string initial = fileName;
        const Answer a = worker_.Ask<Answer>(
            [options, initial](IDialogs& d) {
                Answer r;
                r.name = initial;
                r.ok = d.SaveFile(options, r.name);
                return r;
            },
            Answer{false, initial});
        if (a.ok)
            fileName = a.name;
        return a.ok;
    }
    void SetBusyCursor(bool busy) override
    {
        IDialogs& d = worker_.windowDialogs_;
        worker_.window_.Post([&d, busy] { d.SetBusyCursor(busy); });
    }

private:
    TExchangeWorker& worker_;
};

void TQueueWindowThread::Post(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
}

void TQueueWindowThread::RunUntil(const std::function<bool()>& done)
{
    while (!done()) {
        std::function<void()> fn;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return !queue_.empty(); });
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
    }
}

TExchangeWorker::TExchangeWorker(IWindowThread& window, IDialogs& windowDialogs, IProgressView* view)
    : window_(window), windowDialogs_(windowDialogs), view_(view),
      handOver_(std::make_unique<HandOverDialogs>(*this))
{
    thread_ = std::thread([this] { Loop(); });
}

TExchangeWorker::~TExchangeWorker()
{
    Quit();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void TExchangeWorker::Loop()
{
    TStopScope stopScope(signal_);
    TThreadDialogsScope dialogsScope(*handOver_);
    threadWorker = this;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return job_.has_value() || ending_; });
            if (!job_)
                return;
            job = std::move(*job_);
            job_.reset();
        }
        TWorkEnd end = TWorkEnd::Done;
        std::exception_ptr error;
        try {
            ThrowIfStopRequested();
            job();
        } catch (const TWorkStopped& stopped) {
            end = stopped.reason == TStopReason::Quit ? TWorkEnd::Quit : TWorkEnd::Cancelled;
        } catch (...) {
            error = std::current_exception();
        }
        // A Quit that came while the job was ending still counts: the caller stops.
        if (end == TWorkEnd::Done && !error && signal_.Reason() == TStopReason::Quit)
            end = TWorkEnd::Quit;
        // After everything the job handed over.
        window_.Post([this, end, error] {
            end_ = end;
            error_ = error;
            finished_ = true;
        });
    }
}

TWorkEnd TExchangeWorker::Run(const std::string& text, const std::function<void()>& job)
{
    if (Quitting())
        return TWorkEnd::Quit;
    if (running_)
        return TWorkEnd::Cancelled;
    running_ = true;
    finished_ = false;
    error_ = nullptr;
    signal_.ResetCancel();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job;
    }
    cv_.notify_all();
    if (view_)
        view_->ShowProgress(text, [this] { Cancel(); });
    window_.RunUntil([this] { return finished_; });
    if (view_)
        view_->HideProgress();
    running_ = false;
    if (error_) {
        std::exception_ptr error = error_;
        error_ = nullptr;
        std::rethrow_exception(error);
    }
    return end_;
}

void TExchangeWorker::Cancel() { signal_.Request(TStopReason::Cancel); }

void TExchangeWorker::Quit()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signal_.Request(TStopReason::Quit);
    }
    cv_.notify_all();
}

bool TExchangeWorker::Quitting() const { return signal_.Reason() == TStopReason::Quit; }

template <typename R> R TExchangeWorker::Ask(std::function<R(IDialogs&)> ask, R whenQuitting)
{
    // A Cancel does not hold a box back: work that goes on after a Cancel (the search
    // reporting what it saw) still shows its boxes.
    if (Quitting())
        throw TWorkStopped{TStopReason::Quit};
    struct Call {
        bool answered = false;
        R result{};
    };
    // Shared with the window thread: the box may still be open when a Quit makes the
    // worker give up waiting.
    auto call = std::make_shared<Call>();
    window_.Post([this, call, ask = std::move(ask), whenQuitting] {
        R result = Quitting() ? whenQuitting : ask(windowDialogs_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            call->result = std::move(result);
            call->answered = true;
        }
        cv_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return call->answered || Quitting(); });
    if (!call->answered)
        throw TWorkStopped{TStopReason::Quit};
    return call->result;
}

void TExchangeWorker::PostProgress(const std::string& text, int done, int total)
{
    if (!view_)
        return;
    IProgressView* view = view_;
    window_.Post([view, text, done, total] {
        view->SetProgressText(text);
        if (total > 0)
            view->SetProgressCount(done, total);
    });
}

void ReportProgress(const std::string& text) { ReportProgress(text, 0, 0); }

void ReportProgress(const std::string& text, int done, int total)
{
    if (threadWorker)
        threadWorker->PostProgress(text, done, total);
}

void OnWindowThread(std::function<void()> fn)
{
    if (threadWorker)
        threadWorker->window_.Post(std::move(fn));
    else
        fn();
}

TExchangeWorker* ExchangeWorker() { return installedWorker.load(std::memory_order_acquire); }

void SetExchangeWorker(TExchangeWorker* worker) { installedWorker.store(worker, std::memory_order_release); }

TWorkEnd RunExchange(const std::string& text, const std::function<void()>& job)
{
    if (TExchangeWorker* worker = ExchangeWorker())
        return worker->Run(text, job);
    try {
        job();
    } catch (const TWorkStopped& stopped) {
        return stopped.reason == TStopReason::Quit ? TWorkEnd::Quit : TWorkEnd::Cancelled;
    }
    return TWorkEnd::Done;
}

bool ExchangesQuitting()
{
    TExchangeWorker* worker = ExchangeWorker();
    return worker && worker->Quitting();
}

} // namespace tepora
