#pragma once
// A serial line for tests: records every byte written and hands out scripted input.
//
// Input comes in chunks. A chunk is waiting at once, from a given date-time of the
// clock in force (Clock().Now(), so a FakeClock decides), or when the test releases
// it; chunks become waiting in the order they were queued. A responder may answer
// each request (the bytes written up to and including a "#") with input of its own.
// All methods may be called from any thread.
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SerialIo.h"

namespace tepora::testing {

class ScriptedSerialIo final : public ISerialIo {
public:
    int Open(const std::string& path) override;
    bool GetState(int fd, LineSettings& settings) override;
    bool SetState(int fd, const LineSettings& settings) override;
    int BytesWaiting(int fd) override;
    int Read(int fd, char* buffer, int n) override;
    int WriteByte(int fd, char c) override;
    bool Drain(int fd) override;
    void Close(int fd) override;

    // Script
    void SetOpenResult(int fd);              // what Open returns (default 5; -1: fails)
    void QueueInput(const std::string& bytes); // waiting at once
    void QueueInputAt(double dateTime, const std::string& bytes);
    void QueueInputOnDemand(const std::string& bytes); // waiting after ReleaseInput()
    void ReleaseInput();                     // the oldest on-demand chunk becomes waiting
    // Called with each complete request (text up to and including "#"); what it
    // returns becomes waiting at once (nothing when empty). It runs under the object's
    // lock and must not call back into it.
    void SetResponder(std::function<std::string(const std::string& request)> responder);
    // Called with each byte after it was recorded, outside the object's lock (a test
    // may block in it to hold the writer inside its write).
    void SetWriteHook(std::function<void(char)> hook);
    // Writes fail with this errno (EIO: the device is gone).
    void SetWriteFails(bool fails, int error = EIO);

    // Observation
    std::string Written();     // every byte written so far
    std::string TakeWritten(); // the same, and forget them
    std::vector<std::string> OpenedPaths();
    int ReadCalls();     // calls of Read
    int DrainCalls();
    int WaitingNow();    // bytes that a read would get now
    int PendingChunks(); // chunks not yet waiting

private:
    struct Chunk {
        enum Kind { AtOnce, AtTime, OnDemand } kind;
        double at = 0;
        bool released = false;
        std::string bytes;
    };
    void MoveDueChunks(); // with mutex_ held

    std::mutex mutex_;
    int openResult_ = 5;
    std::deque<Chunk> chunks_;
    std::string waiting_;
    std::string written_;
    std::string request_;
    std::vector<std::string> opened_;
    int readCalls_ = 0;
    int drainCalls_ = 0;
    bool writeFails_ = false;
    int writeError_ = 0;
    std::function<std::string(const std::string&)> responder_;
    std::function<void(char)> hook_;
};

// Installs a ScriptedSerialIo for the lifetime of the object.
class ScopedSerialIo {
public:
    ScopedSerialIo() { SetSerialIo(&io); }
    ~ScopedSerialIo() { SetSerialIo(nullptr); }
    ScriptedSerialIo io;
};

} // namespace tepora::testing
