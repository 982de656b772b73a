// The program started from a folder it cannot write, as a user who is not root: it
// starts, keeps its files in the user's data folder, and its first settings file is a
// copy of the template.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/app/Process.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

namespace fs = std::filesystem;

TEST(FilesFolderTest, ReadOnlyProgramFolderUsesTheDataFolder)
{
    TempDir tmp;
    fs::permissions(tmp.Path(), fs::perms::all); // reachable for the user below
    const fs::path ro = tmp.Path() / "ro";
    const fs::path home = tmp.Path() / "home";
    fs::create_directories(ro);
    fs::create_directories(home);
    fs::permissions(home, fs::perms::all);
    const std::string templ = tmp.File("template.Ini");
    WriteFileBytes(templ, "[Common]\r\nDeviceTag=INC-6\r\n[Ports]\r\nCOM1=" + tmp.File("no-such-tty") + "\r\n");
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    // Root may write into any folder: the program runs as nobody then.
    std::vector<std::string> args;
    std::string program = "/usr/bin/env";
    if (geteuid() == 0) {
        program = "/usr/bin/setpriv";
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env"};
    }
    const std::string data = (home / ".local/share/tepora").string();
    for (const std::string& a :
         {std::string("-u"), std::string("XDG_DATA_HOME"), "HOME=" + home.string(), BinDir() + "/tepora-testhost",
          std::string("--exe"), (ro / "tepora").string(), std::string("--template"), templ,
          std::string("--boxes"), home.string() + "/boxes"})
        args.push_back(a);
    Process host(program, args);
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(data + "/tepora.Msg").find("Device found: ") != std::string::npos; }, 90))
        << "no message log in " << data;
    host.Signal(SIGTERM);
    const int status = host.Wait(30);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The template, the version, and at the quit what the window showed.
    const std::string ini = ReadFileBytes(data + "/tepora.Ini");
    EXPECT_EQ(ini.rfind(ReadFileBytes(templ) + "[General]\r\nVersion=V1.4.0\r\n[Window]\r\n", 0), 0u) << ini;
    EXPECT_NE(ReadFileBytes(data + "/tepora.Dbg").find("{App} Start Tepora/Win V1.4.0"), std::string::npos);
    EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
    // The missing device of the template's [Ports]: its cause follows the report.
    const std::string msgs = ReadFileBytes(data + "/tepora.Msg");
    const size_t report = msgs.find("No response from serial device COM1 !\r\n");
    ASSERT_NE(report, std::string::npos) << msgs;
    const std::string next = msgs.substr(msgs.find("\r\n", report) + 2);
    EXPECT_NE(next.substr(0, next.find("\r\n")).find("{RS232} No such device on " + tmp.File("no-such-tty") + ": "),
              std::string::npos)
        << msgs;
    EXPECT_TRUE(fs::is_empty(ro));
}

} // namespace
} // namespace tepora::testing
