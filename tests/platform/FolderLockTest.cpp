// One copy per folder: the lock is exclusive between processes, names its holder, and
// is released when the holder ends, however it ends.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FolderLock.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

// A child process that takes the lock, reports through a pipe and then waits to be
// killed.
pid_t HoldInChild(const std::string& path)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        TFolderLock lock;
        const char ok = lock.Take(path) == TFolderLock::TResult::Taken ? 'y' : 'n';
        if (write(p[1], &ok, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(p[1]);
    char ok = 0;
    const bool taken = read(p[0], &ok, 1) == 1 && ok == 'y';
    close(p[0]);
    return taken ? pid : -1;
}

TEST(FolderLockTest, ASecondProcessFindsTheHolderUntilItIsKilled)
{
    TempDir dir;
    const std::string path = dir.File("tepora.lock");
    const pid_t holder = HoldInChild(path);
    ASSERT_GT(holder, 0);

    EXPECT_EQ(TFolderLock::Holder(path), holder) << "told without taking the lock";
    TFolderLock second;
    EXPECT_EQ(second.Take(path), TFolderLock::TResult::Held);
    EXPECT_EQ(second.HolderPid(), holder);
    EXPECT_FALSE(second.Held());

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(TFolderLock::Holder(path), 0) << "the file stays, its holder is gone";
    EXPECT_EQ(TFolderLock::Holder(dir.File("missing")), 0);
    EXPECT_EQ(second.Take(path), TFolderLock::TResult::Taken);
    EXPECT_EQ(second.HolderPid(), getpid());
    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FolderLockTest, ALinkIsNotFollowedAndAMissingFolderFails)
{
    TempDir dir;
    const std::string target = dir.File("elsewhere");
    ASSERT_EQ(symlink(target.c_str(), dir.File("tepora.lock").c_str()), 0);
    TFolderLock lock;
    EXPECT_EQ(lock.Take(dir.File("tepora.lock")), TFolderLock::TResult::Failed);
    EXPECT_NE(lock.Error().find("tepora.lock"), std::string::npos);
    struct stat st = {};
    EXPECT_NE(lstat(target.c_str(), &st), 0) << "the link's target was created";

    EXPECT_EQ(lock.Take(dir.File("missing/tepora.lock")), TFolderLock::TResult::Failed);
}

} // namespace
} // namespace tepora::testing
