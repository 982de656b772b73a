// What the message log's chain of links adds to each line: the SHA-256 link of the line
// and its write to the chain file, which happen under the log's lock after the line is
// written. Each line is timed on its own; the 99th percentile is set against its target.
// For scale, a whole WriteMsg (time stamp, log line, link, list) is timed as well.
//
// Usage: bench_chain [lines]   (default 200000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/BenchSupport.h"
#include "common/MsgChain.h"
#include "common/Msgs.h"
#include "platform/LineFile.h"

using namespace tepora;
using Clock = std::chrono::steady_clock;

namespace {

std::string Line(int i)
{
    return "21.12.2026 14:05:09  [lab]  {Warning} Agitator TL speed out of its band around the set point: " +
           std::to_string(200 + i % 50) + " U/min";
}

} // namespace

int main(int argc, char** argv)
{
    if (bench::HelpAsked(argc, argv, "usage: bench_chain [lines]\n"))
        return 0;
    const int lines = bench::CountArgument(argc, argv, 200000, "bench_chain");
    if (lines < 0)
        return 2;
    char dirTemplate[] = "/tmp/bench-chain-XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;

    // The chain's own part of a line: the link and its write.
    std::vector<double> chainUs;
    chainUs.reserve(static_cast<size_t>(lines));
    {
        LineFile chain;
        if (!chain.OpenAppend(dir + "/links.chain")) {
            std::perror("chain file");
            return 1;
        }
        std::string link = ZeroLink;
        std::vector<std::string> texts;
        for (int i = 0; i < 64; ++i)
            texts.push_back(Line(i));
        for (int i = 0; i < lines; ++i) {
            const std::string& line = texts[static_cast<size_t>(i) % texts.size()];
            const auto t0 = Clock::now();
            link = ChainLink(link, line);
            chain.WriteLine(link);
            const auto t1 = Clock::now();
            chainUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }

    // A whole message-log line with its link, for scale.
    std::vector<double> lineUs;
    lineUs.reserve(static_cast<size_t>(lines));
    {
        UserName = "lab";
        OpenMsgFile(dir + "/bench.Msg");
        for (int i = 0; i < lines; ++i) {
            const std::string text = "{Warning} Agitator TL speed out of its band: " + std::to_string(200 + i % 50);
            const auto t0 = Clock::now();
            WriteMsg(text, false);
            const auto t1 = Clock::now();
            lineUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        CloseMsgFile();
        const TLogCheck check = CheckLog(dir + "/bench.Msg");
        if (!check.ok) {
            std::fputs(("the log written does not check: " + check.text).c_str(), stderr);
            return 1;
        }
    }
    std::filesystem::remove_all(dir);

    const double p99 = bench::Percentile(chainUs, 0.99);
    bench::Print("lines: " + std::to_string(lines));
    bench::Print("chain per line (link + write to the chain file): median " + bench::Fixed(bench::Percentile(chainUs, 0.5), 2) +
                 " us, p99 " + bench::Fixed(p99, 2) + " us, max " +
                 bench::Fixed(*std::max_element(chainUs.begin(), chainUs.end()), 1) +
                 " us   target: p99 < 5 us   " + (p99 < 5.0 ? "met" : "NOT met"));
    bench::Print("whole message-log line with its link (WriteMsg): median " + bench::Fixed(bench::Percentile(lineUs, 0.5), 2) +
                 " us, p99 " + bench::Fixed(bench::Percentile(lineUs, 0.99), 2) + " us   (for scale; no target)");
    return 0;
}
