// Appending answers to the trend store and querying it.
//
// Usage: bench_trendstore [days]   (default 7)
// Feeds the given number of days of answers at the default poll rate (one every 150 ms,
// about 4 million for a week) into a store with the program's settings, timing every
// append, while a second thread queries the whole week ten times a second (ten times
// as often as the window does). Then times the week's query for a 1000-pixel plot, and
// the history file: the week written (tepora.Trend in a temporary folder) and read back
// into a new store, as at a restart.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/TrendBenchData.h"
#include "common/NumTools.h"
#include "trends/TrendHistory.h"

using namespace tepora;
using namespace tepora::bench;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    const int days = CountArgument(argc, argv, 7, "bench_trendstore");
    if (days < 0)
        return 2;
    TrendStore store;
    const TrendTime t0 = BenchStart;
    const long answers = static_cast<long>(days) * TrendDay / PollStep;
    std::vector<float> us;
    us.reserve(static_cast<size_t>(answers));

    std::atomic<bool> done{false};
    long queries = 0;
    std::thread reader([&] {
        while (!done) {
            const TrendTime last = store.LastTime();
            (void)store.Query(last - 7 * TrendDay, last, 1000);
            ++queries;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto start = Clock::now();
    for (long i = 0; i < answers; ++i) {
        const TrendSample s = BenchAnswer(t0 + i * PollStep, i);
        const auto a = Clock::now();
        store.Append(s);
        const auto b = Clock::now();
        us.push_back(std::chrono::duration<float, std::micro>(b - a).count());
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    reader.join();

    std::vector<float> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) { return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))]; };
    Print("answers appended: " + std::to_string(static_cast<int32_t>(answers)) + " (" + std::to_string(days) + " days at 150 ms) in " +
          Fixed(total, 2) + " s, " + std::to_string(static_cast<int32_t>(queries)) + " week queries alongside");
    Print("append p50: " + Fixed(pct(0.50), 3) + " us, p99: " + Fixed(pct(0.99), 3) + " us (target < 5 us), p99.9: " +
          Fixed(pct(0.999), 3) + " us, max: " + Fixed(sorted.back(), 1) + " us");
    Print("memory: " + Fixed(static_cast<double>(store.MemoryBytes()) / (1024.0 * 1024.0), 1) +
          " MiB (target < 30 MiB); answers kept " + std::to_string(static_cast<int32_t>(store.RawCount())) + ", intervals " +
          std::to_string(static_cast<int32_t>(store.BucketCount())));

    const TrendTime last = store.LastTime();
    double best = 1e9;
    size_t points = 0;
    for (int run = 0; run < 10; ++run) {
        const auto a = Clock::now();
        const TrendPlotData d = store.Query(last - 7 * TrendDay, last, 1000);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        points = 0;
        for (const auto& s : d.series)
            points += s.size();
    }
    Print("query of the week for 1000 columns: " + Fixed(best, 2) + " ms, " + std::to_string(static_cast<int32_t>(points)) +
          " points in 8 series (at most 2 per column and series)");

    char folder[] = "/tmp/bench_trendstore.XXXXXX";
    if (!::mkdtemp(folder)) {
        Print("no temporary folder for the history file");
        return 1;
    }
    const std::string file = std::string(folder) + "/tepora.Trend";
    int notes = 0;
    auto note = [&notes](const std::string& line) {
        Print(line);
        ++notes;
    };
    double writeMs = 0, readMs = 0;
    {
        TTrendHistory history(store, file, note);
        history.ReadBack(last); // no file yet: the history may be written
        const auto a = Clock::now();
        const bool written = history.Write();
        writeMs = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
        if (!written) {
            std::filesystem::remove_all(folder);
            return 1;
        }
    }
    const auto bytes = std::filesystem::file_size(file);
    TrendStore next;
    // The restart: a few answers of the new run are there before the file is read.
    for (long i = 0; i < 10; ++i)
        next.Append(BenchAnswer(last + (i + 1) * PollStep, answers + i));
    bool read = false;
    {
        TTrendHistory history(next, file, note);
        const auto a = Clock::now();
        read = history.ReadBack(last + 10 * PollStep);
        readMs = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    } // (the destructor writes the file again; not timed)
    std::filesystem::remove_all(folder);
    if (!read || notes > 0)
        return 1;
    Print("history file of " + std::to_string(days) + " days: " + Fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) +
          " MiB, written in " + Fixed(writeMs, 1) + " ms (with fsync, on the worker, off the store's lock)");
    Print("history read back at the start: " + Fixed(readMs, 1) + " ms (target < 1000 ms), intervals " +
          std::to_string(static_cast<int32_t>(next.BucketCount())) + ", answers " +
          std::to_string(static_cast<int32_t>(next.RawCount())));
    return 0;
}
