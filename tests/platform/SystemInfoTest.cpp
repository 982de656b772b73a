/*
 * Checks the file and process helpers on real files in temporary folders and on the running test
 * program itself. Contents are written and read back as bytes, so CR LF and NUL must come through
 * a copy unchanged. Failures are expected as a false return, and the copy tests also look at what
 * is left on disk.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/TempDir.h"

namespace tepora {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(SystemInfo, ExecutablePathNamesThisProgram)
{
    const std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    // Ties the test to the name of its executable: renaming that in the build breaks it.
    EXPECT_NE(path.find("platform_basics_test"), std::string::npos) << path;
    EXPECT_TRUE(FileExists(path));
}

TEST(SystemInfo, FileExistsIsFalseForFoldersAndMissingFiles)
{
    TempDir dir;
    EXPECT_FALSE(FileExists(dir.Path().string()));
    EXPECT_FALSE(FileExists(dir.File("none")));
    EXPECT_FALSE(FileExists(""));
    WriteFileBytes(dir.File("f"), "");
    EXPECT_TRUE(FileExists(dir.File("f")));
}

TEST(SystemInfo, CopyReplacesTheTarget)
{
    TempDir dir;
    // The length is given because the NUL would otherwise end the text: 8 + 1 + 6 + 2 = 17 bytes.
    WriteFileBytes(dir.File("src"), std::string("line 1\r\n\0binary\r\n", 17));
    // Longer than the source's 17 bytes, so a target overwritten without truncation would show its
    // old tail.
    WriteFileBytes(dir.File("dst"), "a much longer old content that has to go entirely");
    ASSERT_TRUE(CopyFileReplacing(dir.File("src"), dir.File("dst")));
    EXPECT_EQ(ReadFileBytes(dir.File("dst")), ReadFileBytes(dir.File("src")));

    ASSERT_TRUE(CopyFilePrefix(dir.File("src"), dir.File("part"), 8));
    EXPECT_EQ(ReadFileBytes(dir.File("part")), "line 1\r\n");
}

TEST(SystemInfo, CopyFailures)
{
    TempDir dir;
    WriteFileBytes(dir.File("src"), "content\r\n");
    EXPECT_FALSE(CopyFileReplacing(dir.File("missing"), dir.File("dst")));
    EXPECT_FALSE(FileExists(dir.File("dst")));
    EXPECT_FALSE(CopyFileReplacing(dir.File("src"), dir.File("no/such/folder/dst")));
    EXPECT_FALSE(CopyFileReplacing(dir.Path().string(), dir.File("dst")));
    // onto itself, directly or through a second name: refused, content kept
    EXPECT_FALSE(CopyFileReplacing(dir.File("src"), dir.File("src")));
    // A hard link is the same file under another path, so comparing paths does not detect it, and
    // truncating the target would empty the source.
    ASSERT_EQ(::link(dir.File("src").c_str(), dir.File("alias").c_str()), 0);
    EXPECT_FALSE(CopyFileReplacing(dir.File("src"), dir.File("alias")));
    EXPECT_EQ(ReadFileBytes(dir.File("src")), "content\r\n");
}

TEST(SystemInfo, DeleteFile)
{
    TempDir dir;
    WriteFileBytes(dir.File("f"), "x");
    EXPECT_TRUE(DeleteFileAt(dir.File("f")));
    EXPECT_FALSE(FileExists(dir.File("f")));
    EXPECT_FALSE(DeleteFileAt(dir.File("f")));
    EXPECT_FALSE(DeleteFileAt(dir.Path().string()));
}

TEST(SystemInfo, UserNameOfTheEffectiveUser)
{
    std::string name;
    ASSERT_TRUE(SystemUserName(name));
    EXPECT_FALSE(name.empty());
    // Other users' names depend on the machine, so only root is checked exactly.
    if (::geteuid() == 0) {
        EXPECT_EQ(name, "root");
    }
}

} // namespace
} // namespace tepora
