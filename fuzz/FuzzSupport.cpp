/*
 * Gives the fuzz targets their shared process setup, scratch files, table conversions and aborting
 * checks. The file helpers build their paths from one process-wide directory, Sandbox, so
 * PrepareHarness has to run before them. A stop in the code under test reaches ThrowStop through
 * the process end hook and unwinds as RunStopped, which RunsThrough catches. For a comparison, a
 * target reduces its expected origins with Collapsed, and CheckTable sets them against the run's
 * table as TableOf reads it. Failed checks report on standard error, since standard output is
 * discarded.
 */
#include "FuzzSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "platform/files/DataFile.h"
#include "platform/files/MessageFile.h"
#include "platform/files/ReportFile.h"
#include "platform/system/System.h"

namespace zantu::fuzz {

namespace {

// Empty until the directory has been made, which is also how PrepareHarness knows that it has not
// run yet.
std::string Sandbox;

// Must not return to the hook's caller: the exception carries the exit code out of the stage, and
// the process lives on for the next input.
[[noreturn]] void ThrowStop(int code) { throw RunStopped{code}; }

// Runs at exit. The files go first, because rmdir takes only an empty directory; after an abort no
// exit handler runs, so the directory stays behind with its files.
void RemoveSandbox() {
  if (Sandbox.empty()) return;
  EmptySandbox();
  ::rmdir(Sandbox.c_str());
}

}  // namespace

void PrepareHarness() {
  if (!Sandbox.empty()) return;
  // No controlling terminal: the console then has no screen and no keyboard to wait for.
  ::setsid();
  // Capitals only: an expanded path names it without doubt, whatever else its parent holds.
  struct stat info {};
  const char* scratch = std::getenv("ZANTU_FUZZ_SCRATCH");
  // A variable set to nothing counts as unset. The base itself must exist, since mkdir below makes
  // only the last directory of the path.
  std::string base = scratch != nullptr && *scratch != '\0'                    ? scratch
                     : ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm"
                                                                               : "/tmp";
  std::string directory = base + "/ZANTU-FUZZ-" + std::to_string(::getpid());
  // A name left over from an earlier process with the same number gets a suffix: for process 42,
  // ZANTU-FUZZ-42, then ZANTU-FUZZ-42-1 and so on up to -100. An error other than EEXIST aborts at
  // once.
  for (int attempt = 1; ::mkdir(directory.c_str(), 0700) != 0; ++attempt) {
    if (errno != EEXIST || attempt > 100) {
      std::perror("zantu fuzz: private directory");
      std::abort();
    }
    directory = base + "/ZANTU-FUZZ-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
  }
  // Set only after mkdir succeeded, so the exit handler cannot empty a directory that this process
  // did not make.
  Sandbox = directory;
  std::atexit(RemoveSandbox);
  int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull < 0 || ::dup2(devNull, STDOUT_FILENO) < 0) {
    std::perror("zantu fuzz: /dev/null");
    std::abort();
  }
  ::close(devNull);
  SetProcessEndHook(ThrowStop);
}

const std::string& SandboxDirectory() { return Sandbox; }

std::string SandboxPath(std::string_view name) { return Sandbox + "/" + std::string(name); }

void WriteSandboxFile(std::string_view name, std::string_view bytes) {
  std::string path = SandboxPath(name);
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(descriptor >= 0, "cannot create a file in the private directory");
  std::size_t written = 0;
  // write may take fewer bytes than asked, so each round goes on where the last one ended. Empty
  // bytes skip the loop and leave an empty file.
  while (written < bytes.size()) {
    ssize_t part = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    Check(part > 0, "cannot write a file in the private directory");
    written += static_cast<std::size_t>(part);
  }
  ::close(descriptor);
}

void EmptySandbox() {
  DIR* directory = ::opendir(Sandbox.c_str());
  if (directory == nullptr) return;
  // The names are collected before the first unlink, because readdir makes no promise about
  // entries removed while it walks the directory.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(directory);
  for (const std::string& name : names) ::unlink(SandboxPath(name).c_str());
}

void ReleaseRun(RunState& state) {
  if (IsReportFileOpen(state.ReportFile)) CloseReportFile(state.ReportFile);
  ReleaseTables(state);
}

void Check(bool condition, std::string_view what, std::string_view bytes) {
  if (condition) return;
  std::fprintf(stderr, "\nzantu fuzz: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!bytes.empty()) std::fprintf(stderr, "input: %s\n", Escaped(bytes).c_str());
  std::abort();
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char byte : bytes) {
    // Doubling the backslash keeps the output unambiguous: a line feed becomes \x0A, while those
    // four characters as input become \\x0A.
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 32 || byte >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

int OpenDescriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(directory)) {
    // The descriptor that opendir itself holds is counted too. It is there in each call, so it
    // cancels out when two counts are compared.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  return count;
}

std::vector<ModelEntry> TableOf(const RunState& state) {
  std::vector<ModelEntry> table;
  // Origin numbers start at 1, so entry 1 of the table lands at index 0 of the list.
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    const OriginEntry& entry = state.OriginTable[number];
    table.push_back({std::string(entry.Text.View()), entry.Count});
  }
  return table;
}

std::vector<ModelEntry> Collapsed(const std::vector<ModelEntry>& collected) {
  std::vector<ModelEntry> entries;
  std::map<std::string, std::size_t> numbers;
  for (const ModelEntry& origin : collected) {
    // entries.size() is the index a new text is about to get. Texts A, B, A with a count of 1 each
    // give A with 2, then B with 1.
    auto [known, added] = numbers.try_emplace(origin.Text, entries.size());
    if (added) {
      entries.push_back(origin);
    } else {
      entries[known->second].Count += origin.Count;
    }
  }
  return entries;
}

void FillTable(RunState& state, const std::vector<ModelEntry>& entries) {
  SizeOriginTable(state, std::int32_t(entries.size()));
  state.OriginCount = std::int32_t(entries.size());
  for (std::size_t at = 0; at < entries.size(); ++at) {
    state.OriginTable[at + 1].Text.Store(entries[at].Text);
    state.OriginTable[at + 1].Count = entries[at].Count;
  }
}

void CheckTable(const RunState& state, const std::vector<ModelEntry>& model, std::string_view what,
                std::string_view input) {
  std::vector<ModelEntry> table = TableOf(state);
  if (table == model) return;
  std::fprintf(stderr, "\nzantu fuzz: %.*s: %zu entries, the model has %zu\n",
               static_cast<int>(what.size()), what.data(), table.size(), model.size());
  // Goes to the end of the longer list, so a missing or surplus entry shows as "(none)" on one
  // side.
  for (std::size_t at = 0; at < table.size() || at < model.size(); ++at) {
    std::string got = at < table.size()
                          ? "\"" + Escaped(table[at].Text) + "\" " + std::to_string(table[at].Count)
                          : "(none)";
    std::string want =
        at < model.size() ? "\"" + Escaped(model[at].Text) + "\" " + std::to_string(model[at].Count)
                          : "(none)";
    if (got != want) {
      std::fprintf(stderr, "entry %zu: %s, the model has %s\n", at + 1, got.c_str(), want.c_str());
      break;
    }
  }
  Check(false, what, input);
}

}  // namespace zantu::fuzz
