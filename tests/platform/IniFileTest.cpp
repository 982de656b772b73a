#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace tepora {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

class IniFileTest : public ::testing::Test {
protected:
    std::string Path() const { return dir_.File("Prog.Ini"); }
    TIniFile Ini() const { return TIniFile(Path()); }
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
            names.push_back(e.path().filename().string());
        return names;
    }
    TempDir dir_;
};

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    TIniFile ini = Ini();
    EXPECT_EQ(ini.ReadString("RS232", "Port", "1, 9600,n,8,1"), "1, 9600,n,8,1");
    EXPECT_EQ(ini.ReadInteger("RS232", "mmTimerInt", 50), 50);
    EXPECT_FALSE(std::filesystem::exists(Path())); // reading creates nothing
}

TEST_F(IniFileTest, ReadRules)
{
    WriteFileBytes(Path(),
                   "Orphan=before any section\r\n"
                   "[General]\r\n"
                   "Version=V1.4.0\r\n"
                   "Empty=\r\n"
                   "Blanks=   \r\n"
                   "  Padded  =  some value\t \r\n"
                   "Inner = a = b \r\n"
                   "; Comment=not a key\r\n"
                   "NoEquals\r\n"
                   "Twice=first\r\n"
                   "twice=second\r\n"
                   "\r\n"
                   "[ common ]\r\n"
                   "DeviceTag=ZX-3\r\n"
                   "[General]\r\n"
                   "Title=in the second General\r\n"
                   "Version=V9\r\n"
                   "[LfOnly]\n"
                   "Key=lf value\n"
                   "[Last]\r\n"
                   "Bracket=a [b] c\r\n"
                   "x [not a header]\r\n"
                   "Final=no line end");
    struct Case {
        std::string section, key, expected;
    };
    const std::vector<Case> cases = {
        {"General", "Version", "V1.4.0"},
        {"Last", "Bracket", "a [b] c"},         // a '[' inside a line opens no section
        {"GENERAL", "version", "V1.4.0"},      // names without regard to case
        {"General", "Empty", ""},              // present and empty: empty, not the default
        {"General", "Blanks", ""},
        {"General", "Padded", "some value"},   // blanks around the value ignored
        {"General", "Inner", "a = b"},         // up to the first '='
        {"General", "; Comment", "<default>"},
        {"General", "NoEquals", "<default>"},
        {"General", "Twice", "first"},         // the first key counts
        {"General", "Title", "<default>"},     // the first section of a name counts
        {"Common", "DeviceTag", "ZX-3"},       // blanks inside the brackets ignored
        {"", "Orphan", "<default>"},           // a key before any section is in none
        {"General", "Orphan", "<default>"},
        {"LfOnly", "Key", "lf value"},
        {"Last", "Final", "no line end"},
        {"Missing", "Version", "<default>"},
        {"Common", "Missing", "<default>"},
    };
    TIniFile ini = Ini();
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected)
            << "[" << c.section << "] " << c.key;
    // The text read once answers by the same rules.
    const TIniText text(ReadFileBytes(Path()));
    for (const auto& c : cases)
        EXPECT_EQ(text.ReadString(c.section, c.key, "<default>"), c.expected)
            << "text: [" << c.section << "] " << c.key;
    EXPECT_EQ(text.ReadSections(), ini.ReadSections());
    EXPECT_EQ(text.ReadSections(), (std::vector<std::string>{"General", "common", "LfOnly", "Last"}));
}

TEST_F(IniFileTest, ValuesAreReadUpTo1023Characters)
{
    const std::string longValue(5000, 'v');
    WriteFileBytes(Path(), "[S]\r\nLong=" + longValue + "\r\nExact=" + std::string(1023, 'e') + "\r\n");
    TIniFile ini = Ini();
    EXPECT_EQ(ini.ReadString("S", "Long", ""), std::string(1023, 'v'));
    EXPECT_EQ(ini.ReadString("S", "Exact", ""), std::string(1023, 'e'));
}

TEST_F(IniFileTest, ReadInteger)
{
    struct Case {
        std::string text;
        int expected; // with default 50
    };
    const std::vector<Case> cases = {
        {"1", 1},
        {"0", 0},
        {"2", 2},
        {"-5", -5},
        {"+5", 5},
        {"  7  ", 7},
        {"0x1", 1},
        {"0x32", 50},
        {"0X32", 50},
        {"0x", 50},           // two characters: not hex, not decimal
        {"0", 0},
        {"00", 0},
        {"$FF", 255},
        {"$ff", 255},
        {"$FFFFFFFF", -1},    // 32-bit pattern
        {"0xFFFFFFFF", -1},
        {"0x80000000", -2147483647 - 1},
        {"$000000010", 16},   // leading zeros do not count against 32 bits
        {"$100000000", 50},
        {"0x100000000", 50},
        {"$", 50},
        {"$G1", 50},
        {"-$10", 50},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 50},
        {"-2147483649", 50},
        {"fast", 50},
        {"yes", 50},
        {"1 2", 50},
        {"1.0", 50},
        {"", 50},
        {"+-1", 50},
        {"++1", 50},
        {"--1", 50},
        {"+", 50},
        {"-", 50},
        {"12abc", 50},
    };
    TIniFile ini = Ini();
    for (const auto& c : cases) {
        WriteFileBytes(Path(), "[RS232]\r\nmmTimerInt=" + c.text + "\r\n");
        EXPECT_EQ(ini.ReadInteger("RS232", "mmTimerInt", 50), c.expected) << "'" << c.text << "'";
    }
}

TEST_F(IniFileTest, WriteCreatesFileWithCrLf)
{
    TIniFile ini = Ini();
    ini.WriteString("General", "Version", "V1.4.0");
    EXPECT_EQ(ReadFileBytes(Path()), "[General]\r\nVersion=V1.4.0\r\n");
    ini.WriteString("General", "Version", "V1.4.0");
    EXPECT_EQ(ReadFileBytes(Path()), "[General]\r\nVersion=V1.4.0\r\n");
    ini.WriteInteger("RS232", "mmTimerInt", -50);
    ini.WriteString("RS232", "Port", "1, 9600, n, 8, 1");
    EXPECT_EQ(ReadFileBytes(Path()), "[General]\r\nVersion=V1.4.0\r\n"
                                     "[RS232]\r\nmmTimerInt=-50\r\nPort=1, 9600, n, 8, 1\r\n");
    EXPECT_EQ(ini.ReadInteger("RS232", "mmTimerInt", 0), -50);
    EXPECT_EQ(ini.ReadString("rs232", "PORT", ""), "1, 9600, n, 8, 1");
}

TEST_F(IniFileTest, WriteReplacesTheValueAndKeepsEveryOtherByte)
{
    const std::string before = "; settings\r\n"
                               "Orphan=1\r\n"
                               "[General]\r\n"
                               "  version = V1.0   \r\n"
                               "Title=Lab \xe4\xf6\r\n"
                               "\r\n"
                               "[Common]\n"
                               "Debug=0\n"
                               "Junk\x01\x02=\xff\n"
                               "[General]\r\n"
                               "Version=second section stays\r\n";
    WriteFileBytes(Path(), before);
    TIniFile ini = Ini();
    ini.WriteString("GENERAL", "Version", "V1.4.0");
    ini.WriteInteger("common", "DEBUG", 1);
    EXPECT_EQ(ReadFileBytes(Path()), "; settings\r\n"
                                     "Orphan=1\r\n"
                                     "[General]\r\n"
                                     "  version =V1.4.0\r\n"
                                     "Title=Lab \xe4\xf6\r\n"
                                     "\r\n"
                                     "[Common]\n"
                                     "Debug=1\n" // an LF-only line keeps its LF
                                     "Junk\x01\x02=\xff\n"
                                     "[General]\r\n"
                                     "Version=second section stays\r\n");
    EXPECT_EQ(ini.ReadString("General", "Version", ""), "V1.4.0");
}

TEST_F(IniFileTest, WriteAddsKeysAndSections)
{
    struct Case {
        const char* name;
        std::string before;
        std::string section, key, value;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"new key after the section's last line, before the blank line",
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "3",
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key in the last section", "[A]\r\nx=1\r\n", "a", "Z", "3", "[A]\r\nx=1\r\nZ=3\r\n"},
        {"new key in an empty section", "[A]\r\n[B]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n"},
        {"no final line end", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"new section after a file without final line end", "[A]\r\nx=1", "B", "y", "2",
         "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"replace in the last line without line end", "[A]\r\nx=1", "A", "x", "22", "[A]\r\nx=22"},
        {"key before any section is not touched", "k=orphan\r\n", "", "k", "v",
         "k=orphan\r\n[]\r\nk=v\r\n"},
        {"empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"empty value", "[S]\r\nk=old\r\n", "S", "k", "", "[S]\r\nk=\r\n"},
        {"line breaks in a value stay on one line", "", "S", "k", "a\r\nInjected=1",
         "[S]\r\nk=a  Injected=1\r\n"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(Path(), c.before);
        TIniFile ini = Ini();
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ReadFileBytes(Path()), c.after) << c.name;
    }
    TIniFile ini = Ini();
    EXPECT_EQ(ini.ReadString("S", "Injected", "none"), "none");
}

TEST_F(IniFileTest, JunkAndHugeLinesGiveDefinedResults)
{
    std::string junk;
    for (int i = 0; i < 100000; ++i)
        junk += static_cast<char>((i * 7919) % 256);
    const std::string huge(10 * 1024 * 1024, 'h');
    WriteFileBytes(Path(), junk + "\r\n[S]\r\nHuge=" + huge + "\r\nAfter=ok\r\n" + junk);
    TIniFile ini = Ini();
    EXPECT_EQ(ini.ReadString("S", "After", ""), "ok");
    EXPECT_EQ(ini.ReadString("S", "Huge", "").size(), 1023u);
    const TIniText text(ReadFileBytes(Path()));
    EXPECT_EQ(text.ReadString("S", "After", ""), "ok");
    EXPECT_EQ(text.ReadString("S", "Huge", "").size(), 1023u);
    EXPECT_EQ(ini.ReadInteger("S", "Huge", 5), 5);
    ini.WriteString("S", "After", "changed");
    EXPECT_EQ(ini.ReadString("S", "After", ""), "changed");
    EXPECT_EQ(ReadFileBytes(Path()), junk + "\r\n[S]\r\nHuge=" + huge + "\r\nAfter=changed\r\n" + junk);
}

TEST_F(IniFileTest, FailedWriteThrowsWithTheFullPath)
{
    // a folder that does not exist
    const std::string missing = dir_.File("gone/Prog.Ini");
    TIniFile ini(missing);
    try {
        ini.WriteString("General", "Version", "V1.4.0");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "nach " + missing + " kann nicht geschrieben werden");
    }

    // a relative name is reported with its full path
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_.Path());
    TIniFile relative("gone/Rel.Ini");
    std::string what;
    try {
        relative.WriteInteger("A", "b", 1);
    } catch (const EIniFileException& e) {
        what = e.what();
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(what, "nach " + dir_.Path().string() + "/gone/Rel.Ini kann nicht geschrieben werden");
}

TEST_F(IniFileTest, ReadOnlyFileIsNotWritten)
{
    WriteFileBytes(Path(), "[General]\r\nVersion=V1.0\r\n");
    ASSERT_EQ(::chmod(Path().c_str(), 0444), 0);
    TIniFile ini = Ini();
    EXPECT_THROW(ini.WriteString("General", "Version", "V1.4.0"), EIniFileException);
    EXPECT_EQ(ReadFileBytes(Path()), "[General]\r\nVersion=V1.0\r\n");
    EXPECT_EQ(FolderEntries().size(), 1u); // no temporary file left behind
}

TEST_F(IniFileTest, ReadOnlyFolderIsNotWritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
    TIniFile ini = Ini();
    EXPECT_THROW(ini.WriteString("General", "Version", "V1.4.0"), EIniFileException);
    ::chmod(dir_.Path().c_str(), 0755);
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(IniFileTest, WriteKeepsModeAndLeavesNoTemporaryFile)
{
    WriteFileBytes(Path(), "[A]\r\nx=1\r\n");
    ASSERT_EQ(::chmod(Path().c_str(), 0640), 0);
    TIniFile ini = Ini();
    for (int i = 0; i < 20; ++i)
        ini.WriteInteger("A", "x", i);
    struct stat st{};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Prog.Ini"});
    EXPECT_EQ(ini.ReadInteger("A", "x", -1), 19);
}

TEST_F(IniFileTest, WriteThroughASymbolicLinkChangesTheTarget)
{
    const std::string real = dir_.File("real.Ini");
    WriteFileBytes(real, "[A]\r\nx=1\r\n");
    ASSERT_EQ(::symlink(real.c_str(), Path().c_str()), 0);
    TIniFile ini = Ini();
    ini.WriteInteger("A", "x", 2);
    EXPECT_TRUE(std::filesystem::is_symlink(Path()));
    EXPECT_EQ(ReadFileBytes(real), "[A]\r\nx=2\r\n");
}

// A settings path that is no regular file is never opened in a way that waits: it
// reads as missing and cannot be written.
TEST_F(IniFileTest, PathThatIsNoRegularFileReadsAsMissingAndIsNotWritten)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"FIFO without a writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"link to a device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); }},
        {"link to a FIFO",
         [this](const std::string& p) {
             const std::string fifo = dir_.File("fifo");
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
             ASSERT_EQ(::symlink(fifo.c_str(), p.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir_.Path());
        std::filesystem::create_directory(dir_.Path());
        c.make(Path());
        TIniFile ini = Ini();
        EXPECT_EQ(ini.ReadString("General", "Version", "dflt"), "dflt") << c.name;
        EXPECT_EQ(ini.ReadInteger("RS232", "mmTimerInt", 50), 50) << c.name;
        EXPECT_THROW(ini.WriteString("General", "Version", "V1.4.0"), EIniFileException) << c.name;
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::is_regular_file(Path(), ec)) << c.name << ": replaced by a file";
    }
}

TEST_F(IniFileTest, WriteKeepsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    WriteFileBytes(Path(), "[A]\r\nx=1\r\n");
    ASSERT_EQ(::chown(Path().c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(Path().c_str(), 0604), 0);
    Ini().WriteInteger("A", "x", 2);
    struct stat st{};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadFileBytes(Path()), "[A]\r\nx=2\r\n");
}

// A file that may be written in a folder that may not: written in place, whole, with
// no temporary file; a shorter content leaves no tail of the old one.
TEST_F(IniFileTest, WritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    const std::string old = "[A]\r\nx=a long value that gets shorter\r\n[B]\r\ny=2\r\n";
    WriteFileBytes(Path(), old);
    ASSERT_EQ(::chown(Path().c_str(), testing::UnprivilegedUid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(Path().c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
    struct stat before{};
    ASSERT_EQ(::stat(Path().c_str(), &before), 0);
    const std::string path = Path();
    const int rc = testing::RunUnprivileged([&path] {
        try {
            TIniFile ini(path);
            ini.WriteString("A", "x", "short");
            ini.WriteInteger("B", "z", 3);
            return ini.ReadString("A", "x", "") == "short" ? 0 : 2;
        } catch (const EIniFileException&) {
            return 1;
        }
    });
    ::chmod(dir_.Path().c_str(), 0755);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFileBytes(Path()), "[A]\r\nx=short\r\n[B]\r\ny=2\r\nz=3\r\n");
    struct stat after{};
    ASSERT_EQ(::stat(Path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself was written";
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Prog.Ini"});
}

TEST_F(IniFileTest, TemporaryFilesOfEndedProcessesAreRemoved)
{
    // A process that has ended, and one that runs (this test's parent).
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = ".Prog.Ini." + std::to_string(child) + "-1.tmp";
    const std::string deadToo = ".Prog.Ini." + std::to_string(child) + "-17.tmp";
    const std::string running = ".Prog.Ini." + std::to_string(::getppid()) + "-1.tmp";
    const std::vector<std::string> others = {"Prog.Ini", ".Other.Ini." + std::to_string(child) + "-1.tmp",
                                             ".Prog.Ini.x-1.tmp", ".Prog.Ini." + std::to_string(child) + "-1.txt"};
    for (const std::string& name : {dead, deadToo, running})
        WriteFileBytes(dir_.File(name), "[A]\r\n");
    for (const std::string& name : others)
        WriteFileBytes(dir_.File(name), "[A]\r\n");
    Ini().RemoveStaleTemporaryFiles();
    std::vector<std::string> expected = others;
    expected.push_back(running);
    std::vector<std::string> left = FolderEntries();
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// A write waits for the settings file's lock that another process (here another open
// of the folder) holds, and goes on once it is released: two processes writing one file
// never lose a change. The kernel's lock list shows the write waiting.
TEST_F(IniFileTest, AWriteWaitsForTheSettingsFilesLock)
{
    WriteFileBytes(Path(), "[A]\r\nKey=old\r\n");
    struct stat folder{};
    ASSERT_EQ(::stat(dir_.Path().c_str(), &folder), 0);
    const std::string inode = ":" + std::to_string(folder.st_ino) + " ";
    const auto writeWaits = [&] {
        for (const std::string& line : [] {
                 std::vector<std::string> lines;
                 std::string all = ReadFileBytes("/proc/locks"), line;
                 for (char c : all)
                     if (c == '\n')
                         lines.push_back(std::exchange(line, {}));
                     else
                         line += c;
                 return lines;
             }())
            if (line.find(" -> FLOCK ") != std::string::npos && line.find(inode) != std::string::npos)
                return true;
        return false;
    };
    auto held = std::make_unique<TIniFileLock>(Path());
    ASSERT_TRUE(held->Held());
    std::thread writer([&] { Ini().WriteString("A", "Key", "new"); });
    bool waited = false;
    for (int i = 0; i < 6000 && !waited; ++i) {
        waited = writeWaits();
        if (!waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(waited) << "the write never waited for the lock";
    // Read around the writer's in-process lock, which it holds while it waits.
    EXPECT_EQ(ReadFileBytes(Path()), "[A]\r\nKey=old\r\n");
    held.reset();
    writer.join();
    EXPECT_EQ(Ini().ReadString("A", "Key", ""), "new");
}

} // namespace
} // namespace tepora
