// Turns between runs that write one report file: each holds the lock while it reads the old
// file's kept part and puts its report in place, so no report is lost or mixed with another.
// Used inside platform/files only.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zantu {

// The lock of one report file. Two advisory locks (flock), taken in this order: one on a lock
// file of zantu's own beside the report, which is there whether or not the report is, and one
// on the report file itself, which a run that may create no lock file (a directory that takes
// no new file) takes alone. Both die with the process, so a lock file left by a run killed
// outright is merely taken again.
struct ReportLock {
  int Directory = -1;  // not owned
  std::string LockName;
  int LockFile = -1;
  // The report file as it is under the lock, opened with the flags asked for; -1 when it does
  // not exist (or cannot be opened so), and TargetInfo then tells nothing.
  int Target = -1;
  struct stat TargetInfo {};
  // Target is -1 because no file has the name.
  bool TargetMissing = false;
};

// The lock file's name for a report file's: hidden, so that no search for message files ever
// lists it, and plainly zantu's: ".<name>.zantu-lock". A name too long for nameLimit bytes is
// cut first; reports that share a cut name merely take turns with each other.
std::string ReportLockName(std::string_view reportName, std::size_t nameLimit);

// Waits until no other run writes the report file name in the directory open as directory,
// then holds the lock: the lock file (created when missing) and the report file, each checked
// after locking to be the one the directory still names, else taken anew. The report file is
// opened with targetFlags, or with O_WRONLY in their place where they are refused. Where no
// lock file can be opened (a directory that takes no new file and holds none), the report
// file's lock is held alone; where the report file is missing or no regular file, the lock
// file's alone.
void TakeReportLock(ReportLock& lock, int directory, const std::string& name, int targetFlags);
// Removes the lock file and gives the lock up; closes the report file's descriptor if the
// lock still holds it (a caller that took it sets Target to -1).
void ReleaseReportLock(ReportLock& lock);

}  // namespace zantu
