#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/files/ReportLock.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::AwaitLockWaiters;
using testing::FileExists;
using testing::HeldLock;
using testing::TempDir;

TEST(ReportLock, TheLockFileIsNamedAfterTheReportHiddenAndCutToFit) {
  const struct {
    std::string Report;
    std::size_t Limit;
    std::string Lock;
  } rows[] = {
      {"report.txt", 255, ".report.txt.zantu-lock"},
      {"NODES.TXT", 255, ".NODES.TXT.zantu-lock"},
      {".hidden", 255, "..hidden.zantu-lock"},
      {std::string(243, 'n'), 255, "." + std::string(243, 'n') + ".zantu-lock"},  // 255 exactly
      {std::string(244, 'n'), 255, "." + std::string(243, 'n') + ".zantu-lock"},
      {std::string(255, 'n'), 255, "." + std::string(243, 'n') + ".zantu-lock"},
      {"report.txt", 14, ".re.zantu-lock"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ReportLockName(row.Report, row.Limit), row.Lock) << row.Report;
    EXPECT_LE(ReportLockName(row.Report, row.Limit).size(), std::max<std::size_t>(row.Limit, 12));
  }
}

// A run that waited on a lock file which the run before removed (and a third run made anew
// and holds) must not go ahead on the removed one: it takes the new one, in its turn.
TEST(ReportLock, ALockFileRemovedWhileWaitedOnIsTakenAnew) {
  TempDir dir;
  const std::string lockPath = dir.Path(".report.txt.zantu-lock");
  auto old = std::make_unique<HeldLock>(lockPath);
  ASSERT_GE(old->Descriptor, 0);
  int taken[2];
  ASSERT_EQ(::pipe(taken), 0);
  pid_t waiter = ::fork();
  if (waiter == 0) {
    // The test's lock is the process's, shared with this copy of its descriptor.
    ::close(old->Descriptor);
    int directory = ::open(dir.Root.c_str(), O_RDONLY | O_DIRECTORY);
    ReportLock lock;
    TakeReportLock(lock, directory, "report.txt", O_RDONLY);
    char byte = lock.LockFile >= 0 && lock.Target < 0 && lock.TargetMissing ? 'y' : 'n';
    [[maybe_unused]] ssize_t sent = ::write(taken[1], &byte, 1);
    ReleaseReportLock(lock);
    ::_exit(0);
  }
  ::close(taken[1]);
  ASSERT_TRUE(AwaitLockWaiters(lockPath, 1));
  // As the run that held it does when done: the name goes, then the lock.
  ASSERT_EQ(::unlink(lockPath.c_str()), 0);
  HeldLock renewed(lockPath);
  ASSERT_GE(renewed.Descriptor, 0);
  old.reset();
  EXPECT_TRUE(AwaitLockWaiters(lockPath, 1)) << "the waiter went ahead on the removed file";
  renewed.Release();
  char byte = 0;
  EXPECT_EQ(::read(taken[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  ::close(taken[0]);
  int status = 0;
  ::waitpid(waiter, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Released, the lock file is gone.
  EXPECT_FALSE(FileExists(lockPath));
}

}  // namespace
}  // namespace zantu
