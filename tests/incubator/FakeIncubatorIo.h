#pragma once
// A serial line with a small incubator behind it, for the configuration tests: it
// takes the bytes the program writes, and on each "#" handles the command at once —
// a query "X#" is answered "X=<value>#", a set "x<value>#" stores the value, "z#" is
// counted. Scripts bend the answers: an identity text, a silent letter, fixed rereads
// for a letter (one per query, the last one repeating).
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SerialIo.h"

namespace tepora::testing {

class FakeIncubatorIo final : public ISerialIo {
public:
    static constexpr int Fd = 7;

    int Open(const std::string&) override { return Fd; }
    bool GetState(int, LineSettings&) override { return true; }
    bool SetState(int, const LineSettings&) override { return true; }
    int BytesWaiting(int) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hungUp_) {
            errno = EIO;
            return -1;
        }
        return static_cast<int>(out_.size());
    }
    int Read(int, char* buffer, int n) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int count = 0;
        while (count < n && !out_.empty()) {
            buffer[count++] = out_.front();
            out_.pop_front();
        }
        return count;
    }
    int WriteByte(int fd, char c) override
    {
        if (fd != Fd)
            return errno = EBADF, -1; // not the open port: nothing goes out
        if (hungUp_.load())
            return errno = EIO, -1;
        std::function<void(const std::string&)> hook;
        std::string command;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            in_ += c;
            if (c != '#')
                return 1;
            command.swap(in_);
            commands_.push_back(command);
            Handle(command);
            if (command == hangUpAfter_)
                hungUp_ = true;
            hook = onCommand_;
        }
        if (hook)
            hook(command);
        return 1;
    }
    bool Drain(int) override { return true; }
    void Close(int) override {}

    // Script (call before the run).
    void SetIdentity(const std::string& text) { Locked([&] { identity_ = text; }); }
    void SetValue(char query, const std::string& text) { Locked([&] { values_[query] = text; }); }
    void Silence(char query) { Locked([&] { silent_[query] = true; }); }
    // The queries of this letter answer these texts in turn, the last one for ever
    // after, whatever was set.
    void SetRereads(char query, std::vector<std::string> texts)
    {
        Locked([&] { rereads_[query] = std::deque<std::string>(texts.begin(), texts.end()); });
    }
    // Once this command has been taken, the line is dead as an unplugged adapter's:
    // reads and writes fail with EIO.
    void HangUpAfter(const std::string& command) { Locked([&] { hangUpAfter_ = command; }); }
    // Called on the writing thread after each complete command.
    void OnCommand(std::function<void(const std::string&)> hook)
    {
        Locked([&] { onCommand_ = std::move(hook); });
    }

    // Observations.
    std::vector<std::string> Commands()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    std::string Value(char query)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_[query];
    }

private:
    template <class F>
    void Locked(F f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        f();
    }

    void Answer(const std::string& text)
    {
        for (char ch : text)
            out_.push_back(ch);
    }

    void Handle(const std::string& command)
    {
        const std::string body = command.substr(0, command.size() - 1);
        if (body.empty())
            return;
        const char first = body[0];
        if (body == "z") {
            return; // store: no answer
        }
        if (first >= 'a' && first <= 'z') {
            // Set command: the device echoes nothing useful; a stray "ok" in the input
            // queue shows that the next query's purge is relied upon.
            values_[static_cast<char>(first - 'a' + 'A')] = body.substr(1);
            Answer("ok");
            return;
        }
        if (body.size() != 1 || silent_[first])
            return;
        std::string value;
        if (first == 'Z') {
            value = identity_;
        } else if (auto it = rereads_.find(first); it != rereads_.end() && !it->second.empty()) {
            value = it->second.front();
            if (it->second.size() > 1)
                it->second.pop_front();
        } else {
            value = values_[first];
        }
        Answer(std::string(1, first) + "=" + value + "#");
    }

    std::mutex mutex_;
    std::string in_;
    std::deque<char> out_;
    std::vector<std::string> commands_;
    std::string identity_ = "INC6 V2.07";
    std::map<char, std::string> values_;
    std::map<char, bool> silent_;
    std::map<char, std::deque<std::string>> rereads_;
    std::function<void(const std::string&)> onCommand_;
    std::string hangUpAfter_;
    std::atomic<bool> hungUp_{false};
};

} // namespace tepora::testing
