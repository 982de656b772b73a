#pragma once
// A window thread for tests of the exchange worker: a plain queue of functions that the
// test's own thread handles in RunUntil, and a progress view that records what it was
// asked to show.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Worker.h"

namespace tepora::testing {

class TestWindowThread final : public IWindowThread {
public:
    // The thread that calls RunUntil is the window thread.
    TestWindowThread() : id_(std::this_thread::get_id()) {}
    void Post(std::function<void()> fn) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(fn));
        }
        cv_.notify_all();
    }
    void RunUntil(const std::function<bool()>& done) override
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
    bool OnWindowThread() const { return std::this_thread::get_id() == id_; }

private:
    std::thread::id id_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

// Records "show: <text>", "text: <text>", "hide"; onText (when set) sees each text shown
// and may call the cancel function it is given.
class RecordingProgressView final : public IProgressView {
public:
    void ShowProgress(const std::string& text, std::function<void()> cancel) override
    {
        cancel_ = std::move(cancel);
        calls.push_back("show: " + text);
        if (onText)
            onText(text, cancel_);
    }
    void SetProgressText(const std::string& text) override
    {
        calls.push_back("text: " + text);
        if (onText)
            onText(text, cancel_);
    }
    void HideProgress() override
    {
        calls.push_back("hide");
        cancel_ = nullptr;
    }
    std::vector<std::string> calls;
    std::function<void(const std::string&, const std::function<void()>&)> onText;

private:
    std::function<void()> cancel_;
};

} // namespace tepora::testing
