#pragma once
// A real serial line for tests: a pseudo-terminal pair. The program opens SlavePath()
// as its serial device; the test plays the device on the master end.
//
// Bytes cross a pseudo-terminal asynchronously (the kernel hands them over a moment
// later), so the helpers here wait for the bytes they know are under way instead of
// for a length of time: Send waits until the slave has queued what was written, and
// a CountingSerialIo tells a device how many bytes the program has written so far.
//
// PtyDevice ties this together for exchanges: it is the test's clock. Now() is fake
// time that only its Sleep advances; after each Sleep the device takes what the
// program has written, hands each complete command (up to and including "#") to the
// test's responder, and writes the answers that are due by then. A 20-second silent
// exchange thus takes milliseconds, and nothing depends on the machine's speed.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialIo.h"

namespace tepora::testing {

class PtyPair {
public:
    // Opens the pair; both ends in raw mode. Ok() tells whether it worked.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }
    // The helper's own descriptor of the slave end; it keeps the terminal alive while
    // the program closes and reopens the device, and lets tests look at its settings.
    int SlaveFd() const { return slave_; }

    // Device to program: write bytes on the master and wait until the slave has
    // queued them all. False when that did not happen within a few seconds. Meant for
    // a program that does not read meanwhile (a device acting inside the program's
    // pauses); with a reader on another thread use Write.
    bool Send(const std::string& bytes);
    // Write bytes on the master without waiting for them to arrive.
    bool Write(const std::string& bytes);
    // Program to device: what has reached the master so far (never waits).
    std::string Received();
    // Wait until count more bytes have reached the master (a few seconds at most)
    // and return everything that came, the count or more. Fewer only on time-out.
    std::string Receive(size_t count);
    // Bytes queued at the slave end, not yet read by the program.
    int WaitingAtSlave() const;
    // Unplug: close the master end. Further Send/Receive fail.
    void CloseMaster();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Forwards every call to the termios implementation and counts the bytes that went
// out through WriteByte. Installed with SetSerialIo for the lifetime of the object.
class CountingSerialIo final : public ISerialIo {
public:
    CountingSerialIo();
    ~CountingSerialIo() override;
    int Open(const std::string& path) override { return real_.Open(path); }
    bool GetState(int fd, LineSettings& s) override { return real_.GetState(fd, s); }
    bool SetState(int fd, const LineSettings& s) override { return real_.SetState(fd, s); }
    int BytesWaiting(int fd) override { return real_.BytesWaiting(fd); }
    int Read(int fd, char* buffer, int n) override;
    int WriteByte(int fd, char c) override;
    bool Drain(int fd) override { return real_.Drain(fd); }
    void Close(int fd) override { real_.Close(fd); }

    long Written() const { return written_.load(); }
    int WriteCalls() const { return writeCalls_.load(); }
    int ReadCalls() const { return readCalls_.load(); }

private:
    ISerialIo& real_;
    std::atomic<long> written_{0};
    std::atomic<int> writeCalls_{0};
    std::atomic<int> readCalls_{0};
};

// One piece of an answer: written afterMs milliseconds (fake time) after the command
// that asked for it was seen.
struct Piece {
    double afterMs = 0;
    std::string bytes;
};

class PtyDevice final : public IClock {
public:
    // Installs itself as the clock and a CountingSerialIo as the serial layer; both
    // are restored at destruction.
    explicit PtyDevice(PtyPair& pty, double start = 46377.5);
    ~PtyDevice() override;

    double Now() override;
    void Sleep(int ms) override;

    // Called with each complete command ("Z#", "A#", ...) as the device sees it.
    using Responder = std::function<std::vector<Piece>(const std::string& command)>;
    void SetResponder(Responder responder);
    // Write bytes once fake time has reached start + atMs.
    void SendAt(double atMs, const std::string& bytes);
    // Run an action (on the sleeping thread) once fake time has reached start + atMs.
    void DoAt(double atMs, std::function<void()> action);

    // Every byte the program has written, in order.
    std::string Received();
    std::vector<std::string> Commands();
    std::vector<int> Sleeps();
    // Fake milliseconds since the start.
    double ElapsedMs();
    // Move fake time by the given (possibly negative) number of seconds without
    // letting the device act: a clock being set.
    void Shift(double seconds);
    // Set when the device could not hand bytes over (a failed Send or Receive).
    bool Broken() const { return broken_.load(); }
    CountingSerialIo& Io() { return io_; }

private:
    void Act(); // under mutex_
    PtyPair& pty_;
    CountingSerialIo io_;
    std::recursive_mutex mutex_; // recursive: a responder may call SendAt
    double start_;
    double elapsedMs_ = 0;
    long consumed_ = 0;
    std::string received_;
    std::string partial_;
    std::vector<std::string> commands_;
    std::vector<int> sleeps_;
    Responder responder_;
    struct Due {
        double atMs; // fake milliseconds since the start
        long seq;    // order of scheduling, for pieces due at the same time
        std::string bytes;
        std::function<void()> action; // instead of bytes when set
    };
    std::vector<Due> due_;
    long seq_ = 0;
    std::atomic<bool> broken_{false};
};

} // namespace tepora::testing
