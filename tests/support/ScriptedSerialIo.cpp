#include "tests/support/ScriptedSerialIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace tepora::testing {

int ScriptedSerialIo::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(path);
    if (openResult_ < 0)
        errno = ENOENT;
    return openResult_;
}

bool ScriptedSerialIo::GetState(int, LineSettings& settings)
{
    settings = LineSettings{};
    return true;
}

bool ScriptedSerialIo::SetState(int, const LineSettings&)
{
    return true;
}

void ScriptedSerialIo::MoveDueChunks()
{
    const double now = Clock().Now();
    while (!chunks_.empty()) {
        Chunk& c = chunks_.front();
        const bool due = c.kind == Chunk::AtOnce || (c.kind == Chunk::AtTime && c.at <= now) ||
                         (c.kind == Chunk::OnDemand && c.released);
        if (!due)
            break;
        waiting_ += c.bytes;
        chunks_.pop_front();
    }
}

int ScriptedSerialIo::BytesWaiting(int)
{
    std::lock_guard<std::mutex> lock(mutex_);
    MoveDueChunks();
    return static_cast<int>(waiting_.size());
}

int ScriptedSerialIo::Read(int, char* buffer, int n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++readCalls_;
    MoveDueChunks();
    if (n <= 0)
        return 0;
    const std::size_t count = std::min(waiting_.size(), static_cast<std::size_t>(n));
    std::memcpy(buffer, waiting_.data(), count);
    waiting_.erase(0, count);
    return static_cast<int>(count);
}

int ScriptedSerialIo::WriteByte(int, char c)
{
    std::function<void(char)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (writeFails_) {
            errno = writeError_;
            return -1;
        }
        written_ += c;
        request_ += c;
        if (c == '#') {
            if (responder_) {
                std::string answer = responder_(request_);
                if (!answer.empty())
                    chunks_.push_back({Chunk::AtOnce, 0, false, std::move(answer)});
            }
            request_.clear();
        }
        hook = hook_;
    }
    if (hook)
        hook(c);
    return 1;
}

bool ScriptedSerialIo::Drain(int)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++drainCalls_;
    return true;
}

void ScriptedSerialIo::Close(int) {}

void ScriptedSerialIo::SetOpenResult(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    openResult_ = fd;
}

void ScriptedSerialIo::QueueInput(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.push_back({Chunk::AtOnce, 0, false, bytes});
}

void ScriptedSerialIo::QueueInputAt(double dateTime, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.push_back({Chunk::AtTime, dateTime, false, bytes});
}

void ScriptedSerialIo::QueueInputOnDemand(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.push_back({Chunk::OnDemand, 0, false, bytes});
}

void ScriptedSerialIo::ReleaseInput()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Chunk& c : chunks_) {
        if (c.kind == Chunk::OnDemand && !c.released) {
            c.released = true;
            return;
        }
    }
}

void ScriptedSerialIo::SetResponder(std::function<std::string(const std::string&)> responder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void ScriptedSerialIo::SetWriteHook(std::function<void(char)> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

void ScriptedSerialIo::SetWriteFails(bool fails, int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    writeFails_ = fails;
    writeError_ = error;
}

std::string ScriptedSerialIo::Written()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

std::string ScriptedSerialIo::TakeWritten()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.swap(written_);
    return out;
}

std::vector<std::string> ScriptedSerialIo::OpenedPaths()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
}

int ScriptedSerialIo::ReadCalls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return readCalls_;
}

int ScriptedSerialIo::DrainCalls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return drainCalls_;
}

int ScriptedSerialIo::WaitingNow()
{
    std::lock_guard<std::mutex> lock(mutex_);
    MoveDueChunks();
    return static_cast<int>(waiting_.size());
}

int ScriptedSerialIo::PendingChunks()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(chunks_.size());
}

} // namespace tepora::testing
