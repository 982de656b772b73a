#pragma once
// A window thread for tests of the exchange worker (the plain queue, handled by the
// test's own thread in RunUntil), and a progress view that records what it was asked
// to show.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Worker.h"

namespace tepora::testing {

class TestWindowThread final : public TQueueWindowThread {
public:
    // The thread that calls RunUntil is the window thread.
    TestWindowThread() : id_(std::this_thread::get_id()) {}
    bool OnWindowThread() const { return std::this_thread::get_id() == id_; }

    void Post(std::function<void()> fn) override
    {
        TQueueWindowThread::Post(std::move(fn));
        {
            std::lock_guard<std::mutex> lock(postsMutex_);
            ++posts_;
        }
        postsCv_.notify_all();
    }
    // Functions posted so far.
    int Posts()
    {
        std::lock_guard<std::mutex> lock(postsMutex_);
        return posts_;
    }
    // Waits until n functions have been posted in all (a handler can hold the window
    // thread until another thread has handed something over).
    void WaitForPosts(int n)
    {
        std::unique_lock<std::mutex> lock(postsMutex_);
        postsCv_.wait(lock, [&] { return posts_ >= n; });
    }

private:
    std::thread::id id_;
    std::mutex postsMutex_;
    std::condition_variable postsCv_;
    int posts_ = 0;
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
    void SetProgressCount(int done, int total) override
    {
        calls.push_back("count: " + std::to_string(done) + " of " + std::to_string(total));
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
