// The start-up's settings reads against large settings files of awkward content: the
// time all of them take together, beside the target (under 0.5 s for a 10 MB file of
// any content), for each kind of file.
//
// The reads are those of the start-up in its order: [General] Version written, the
// [Common] keys, the device search's four keys and the [Ports] mapping of COM1, the
// [Alarms], [Logging] and [ProfileRun] keys, the timer's three keys. The write is timed
// on its own line (it rewrites the whole file and waits for the disk).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/IniFile.h"

namespace {

using namespace tepora;
using namespace tepora::bench;

const char* const Usage =
    "usage: bench_settings [size in MB]\n"
    "  Generates settings files of the given size (default 10 MB) in a temporary folder:\n"
    "  lines without \"=\", one line without an end, only line ends, many sections before\n"
    "  the program's own, and bytes of every value; times the start-up's settings reads\n"
    "  on each and removes the files afterwards.\n";

struct Read {
    const char* section;
    const char* key;
};

// The order is kept because the reads are timed as one run through the table. General/Version is
// missing here since it is written, not read. The entry count is printed from the array, so a new
// key needs no other change.
const Read StartUpReads[] = {
    {"Common", "def_tSample"}, {"Common", "def_DataFN"}, {"Common", "def_UMin"},
    {"Common", "def_Temp"},    {"Common", "DeviceTag"},  {"RS232", "Port"},
    {"Common", "Debug"},       {"RS232", "Debug"},       {"Common", "Debug_Display"},
    {"Ports", "COM1"},         {"Alarms", "Repeat"},     {"Common", "def_TempAlarm"},
    {"Logging", "AutoStart"},  {"Logging", "SampleRate"}, {"Logging", "DataFile"},
    {"ProfileRun", "File"},    {"ProfileRun", "Start"},  {"ProfileRun", "Checksum"},
    {"RS232", "mmTimerInt"},   {"RS232", "mmTimerSampleDelay"}, {"RS232", "mmTimerReadDelay"},
};

// Appends piece(0), piece(1) and so on until the size is reached, then cuts to exactly that size,
// so the last piece may end in the middle of a line.
std::string Fill(size_t bytes, const std::function<std::string(size_t)>& piece)
{
    std::string s;
    // The spare 64 bytes take the overshoot of the last piece, so the string need not grow again
    // for the short pieces used here.
    s.reserve(bytes + 64);
    for (size_t i = 0; s.size() < bytes; ++i)
        s += piece(i);
    s.resize(bytes);
    return s;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (HelpAsked(argc, argv, Usage))
        return 0;
    int mb = 10;
    if (argc > 1) {
        mb = PositiveNumber(argv[1]);
        // At least 1 MB is needed: the file with the program's sections at the end subtracts their
        // length from the size, and an unsigned result must not wrap.
        if (mb < 1) {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    // Decimal megabytes: 10 gives 10,000,000 bytes. Widening before multiplying keeps sizes such
    // as 3000 MB from overflowing int.
    const size_t bytes = static_cast<size_t>(mb) * 1000 * 1000;
    // Holds values for four of the keys in StartUpReads: DeviceTag, def_UMin, Port and mmTimerInt.
    const std::string tail = "[General]\r\nVersion=V1.4.0\r\n[Common]\r\nDeviceTag=INC-6\r\ndef_UMin=60\r\n"
                             "[RS232]\r\nPort=1, 9600, n, 8, 1\r\nmmTimerInt=50\r\n";
    struct Kind {
        const char* name;
        std::string content;
    };
    // A fixed start value gives the same bytes on every run, so results stay comparable. The
    // lambda changes it by reference, carrying the state from one byte to the next.
    unsigned seed = 12345;
    const std::vector<Kind> kinds = {
        {"lines without \"=\"", Fill(bytes, [](size_t i) { return "line " + std::to_string(i) + " no equals\r\n"; })},
        {"one line without an end", std::string(bytes, 'x')},
        {"only line ends", std::string(bytes, '\n')},
        {"many sections, the program's at the end",
         Fill(bytes - tail.size(), [](size_t i) { return "[S" + std::to_string(i) + "]\r\nk=v\r\n"; }) + tail},
        {"bytes of every value", Fill(bytes, [&seed](size_t) {
             seed = seed * 1103515245u + 12345u;
             return std::string(1, static_cast<char>(seed >> 16));
         })},
    };

    std::string pattern = (std::filesystem::temp_directory_path() / "bench_settings-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = buf.data();
    const std::string path = (dir / "tepora.Ini").string();

    Print("start-up settings reads (" + std::to_string(std::size(StartUpReads)) + " keys) on " +
          std::to_string(mb) + " MB settings files; target: all reads together under 0.500 s");
    bool ok = true;
    for (const Kind& kind : kinds) {
        // The unnamed stream closes at the end of this statement, so the content is in the file
        // before the write and the reads begin.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << kind.content;
        TIniFile ini(path);
        const auto w0 = std::chrono::steady_clock::now();
        bool written = true;
        try {
            ini.WriteString("General", "Version", "V1.4.0");
        } catch (const EIniFileException&) {
            // A failed write does not end the run: the reads are still timed, but the target
            // counts as missed.
            written = false;
        }
        const double write = Seconds(std::chrono::steady_clock::now() - w0);
        const auto r0 = std::chrono::steady_clock::now();
        size_t found = 0;
        for (const Read& r : StartUpReads)
            found += ini.ReadString(r.section, r.key, "").empty() ? 0 : 1;
        const double reads = Seconds(std::chrono::steady_clock::now() - r0);
        // One miss holds for the whole run, while the remaining kinds are still measured. The
        // write's duration is not judged, only its success.
        ok = ok && reads < 0.5 && written;
        Print("  " + std::string(kind.name) + ": reads " + Fixed(reads, 3) + " s (" + std::to_string(found) +
              " keys found), the Version write " + Fixed(write, 3) + " s" + (written ? "" : " FAILED"));
    }
    std::error_code ec;
    // With the error code, a failed removal neither throws nor changes the result.
    std::filesystem::remove_all(dir, ec);
    Print(ok ? "target met" : "TARGET MISSED");
    return ok ? 0 : 3;
}
