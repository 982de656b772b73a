// The program's files in a folder others can write: a link of another user's, or a link
// to another user's file, is refused by the logs and the settings file; the user's own
// links are followed; new files and folders are the user's alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Folder.h"
#include "platform/IniFile.h"
#include "platform/LineFile.h"
#include "platform/OwnFile.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

constexpr uid_t Other = 65534; // nobody

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OwnFileTest, LinksOfOtherUsersAreRefusedOwnLinksFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a link and a file of another user needs root";
    struct Row {
        const char* what;
        bool linkOfOther, targetOfOther, refused;
    } rows[] = {
        {"own link to own file", false, false, false},
        {"other's link to own file", true, false, true},
        {"own link to other's file", false, true, true},
        {"other's link to other's file", true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TempDir dir;
        const std::string target = dir.File("target");
        { std::ofstream(target) << "old\r\n"; }
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        if (r.targetOfOther) {
            ASSERT_EQ(::chown(target.c_str(), Other, Other), 0);
        }
        const std::string log = dir.File("tepora.Msg");
        const std::string ini = dir.File("tepora.Ini");
        ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
        ASSERT_EQ(::symlink(target.c_str(), ini.c_str()), 0);
        if (r.linkOfOther) {
            ASSERT_EQ(::lchown(log.c_str(), Other, Other), 0);
            ASSERT_EQ(::lchown(ini.c_str(), Other, Other), 0);
        }

        std::string reason;
        EXPECT_EQ(RefusedLink(log, reason), r.refused);

        LineFile file;
        EXPECT_EQ(file.OpenAppend(log), !r.refused);
        LineWriteReport report;
        file.WriteLine("line", &report);
        file.Close();
        bool threw = false;
        try {
            TIniFile(ini).WriteString("General", "Version", "V1");
        } catch (const EIniFileException& e) {
            threw = true;
            EXPECT_NE(std::string(e.what()).find(ini + " is a link owned by another user"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(threw, r.refused);
        if (r.refused) {
            EXPECT_EQ(report.reason, log + " is a link owned by another user");
            EXPECT_EQ(Content(target), "old\r\n") << "the other user's file was written";
        } else {
            EXPECT_NE(Content(target).find("old\r\nline\r\n"), std::string::npos);
        }
    }
}

TEST(OwnFileTest, NewFilesAndFoldersAreTheUsersAloneWhateverTheUmask)
{
    TempDir dir;
    const mode_t old = ::umask(0);
    LineFile file;
    EXPECT_TRUE(file.OpenAppend(dir.File("new.Msg")));
    file.Close();
    TIniFile(dir.File("new.Ini")).WriteString("General", "Version", "V1");
    EXPECT_TRUE(MakeFolder(dir.File("Profiles")));
    ::umask(old);
    struct Row {
        const char* name;
        mode_t mode;
    } rows[] = {{"new.Msg", 0600}, {"new.Ini", 0600}, {"Profiles", 0700}};
    for (const Row& r : rows) {
        struct stat st{};
        ASSERT_EQ(::stat(dir.File(r.name).c_str(), &st), 0) << r.name;
        EXPECT_EQ(st.st_mode & 0777, r.mode) << r.name;
    }
}

TEST(OwnFileTest, AFolderOthersCanWriteIsNoticed)
{
    TempDir dir;
    const std::string folder = dir.File("f");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(FolderWritableByOthers(folder));
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    EXPECT_TRUE(FolderWritableByOthers(folder));
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    EXPECT_FALSE(FolderWritableByOthers(folder)) << "the user's own group";
}

} // namespace
} // namespace tepora::testing
