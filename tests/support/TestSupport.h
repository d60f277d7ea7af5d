// Shared test support: temporary directories, file bytes, and running the built binary.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantu::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at destruction.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Path of name inside the directory ("" gives the directory itself).
  std::string Path(std::string_view name = {}) const;
  std::string Root;
};

void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirectory(const std::string& path);

struct RunOptions {
  std::string WorkingDirectory;              // empty: the test's own
  std::optional<std::string> StandardInput;  // bytes fed to standard input; default /dev/null
  bool Detached = true;                      // new session, no controlling terminal
  std::optional<unsigned> RunAsUser;         // uid (and gid) to drop to with setpriv
  std::vector<std::string> Environment;      // extra NAME=value entries
  std::vector<std::string> Prefix;           // wrapper command, e.g. {"faketime", "..."}
  std::string StandardOutputPath;            // when set, stdout goes to this file instead
  int TimeoutSeconds = 60;
};

struct RunResult {
  int ExitCode = -1;  // exit status, or 128 + signal
  bool TimedOut = false;
  std::string Output;  // standard output bytes (empty when redirected to a file)
  std::string Errors;  // standard error bytes
};

// Runs the built zantu with the arguments exactly as given (one argv entry each).
RunResult RunZantu(const std::vector<std::string>& arguments, const RunOptions& options = {});
// Runs any program (argv[0] looked up in PATH).
RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs body in a forked child with no controlling terminal whose standard output is
// outputPath (created or emptied); the child's exit status, or 128 + the signal that ended it.
// A body that returns ends the child with 98.
int ExitCodeInChild(const std::string& outputPath, const std::function<void()>& body);

// Path of the built binary and of the source tree.
std::string ZantuBinary();
std::string SourceDirectory();

// Bytes as a readable C-like literal, for failure messages.
std::string Escaped(std::string_view bytes);

}  // namespace zantu::testing
