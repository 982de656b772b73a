#pragma once
// A mailbox that keeps the latest value: one thread puts values, one other thread takes
// the newest one. Neither ever waits for the other: Put replaces what was not taken yet
// and returns at once, whatever the taking side is doing (busy, stuck, gone), so a
// listener on the polling thread can hand values over through it without ever
// lengthening a polling step. Values between two takes are dropped.
//
// Three slots (a triple buffer): the putter owns one, the taker owns one, the third is
// the mailbox; a put and a take each swap their own slot with the mailbox's in one
// atomic step. T is copied on Put and moved out on Take; no lock, no allocation of its
// own.
#include <array>
#include <atomic>
#include <cstdint>

namespace tepora {

template <typename T> class TLatestMailbox {
public:
    // The putting thread. Never waits.
    void Put(const T& value)
    {
        slots_[back_] = value;
        uint32_t s = state_.load(std::memory_order_relaxed);
        while (!state_.compare_exchange_weak(s, (s & Closed) | Fresh | back_, std::memory_order_acq_rel,
                                             std::memory_order_relaxed)) {
        }
        back_ = s & Index;
        state_.notify_all();
    }

    // The taking thread: the newest value put since the last take, if any. Never waits.
    bool Take(T& out)
    {
        uint32_t s = state_.load(std::memory_order_acquire);
        if (!(s & Fresh))
            return false;
        // Only Put sets Fresh and only Take clears it: a failed exchange reloads a state
        // that is still fresh (a newer value, maybe).
        while (!state_.compare_exchange_weak(s, (s & Closed) | front_, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
        }
        front_ = s & Index;
        out = std::move(slots_[front_]);
        return true;
    }

    // The taking thread, on a thread of its own: sleeps until a value is there to take
    // or the mailbox is closed. True when a value is there.
    bool Wait()
    {
        uint32_t s = state_.load(std::memory_order_acquire);
        while (!(s & (Fresh | Closed))) {
            state_.wait(s, std::memory_order_acquire);
            s = state_.load(std::memory_order_acquire);
        }
        return (s & Fresh) != 0;
    }

    // Any thread: a taker waiting in Wait wakes up; later Waits return at once.
    void Close()
    {
        state_.fetch_or(Closed, std::memory_order_acq_rel);
        state_.notify_all();
    }
    bool IsClosed() const { return (state_.load(std::memory_order_acquire) & Closed) != 0; }

private:
    static constexpr uint32_t Index = 3;  // the mailbox's slot
    static constexpr uint32_t Fresh = 4;  // the mailbox's slot holds a value not taken yet
    static constexpr uint32_t Closed = 8; // Wait returns at once

    std::array<T, 3> slots_{};
    std::atomic<uint32_t> state_{0}; // the mailbox's slot is slot 0 at the start
    uint32_t back_ = 1;              // the putter's slot
    uint32_t front_ = 2;             // the taker's slot
};

} // namespace tepora
