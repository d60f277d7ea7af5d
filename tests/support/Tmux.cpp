#include "support/Tmux.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zantu::testing {

namespace {

std::atomic<int> SessionsStarted{0};

std::string StatusPath(const TmuxSession& session) { return session.Files.Path("exit-status"); }

}  // namespace

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char byte : text) {
    if (byte == '\'') {
      quoted += "'\\''";
    } else {
      quoted += byte;
    }
  }
  return quoted + "'";
}

TmuxSession::TmuxSession(const std::string& commandLine, int columns, int rows,
                         const std::string& directory)
    : Columns(columns), Rows(rows) {
  Socket = "zantu-test-" + std::to_string(::getpid()) + "-" + std::to_string(SessionsStarted++);
  // No status line (it would take a row of the pane), a fixed shell, no dead-pane banner: the
  // wrapper below keeps the pane alive after the command so its screen stays as it left it.
  WriteFileBytes(Files.Path("tmux.conf"),
                 "set -g status off\n"
                 "set -g default-shell /bin/sh\n"
                 "set -g remain-on-exit off\n"
                 "set -g history-limit 2000\n");
  // The command runs in a subshell so that its `exit` or an interrupt (C-c reaches the whole
  // process group) ends only the subshell; the outer shell then records the exit code.
  std::string status = ShellQuoted(StatusPath(*this));
  std::string wrapped = "trap : INT\n(\n" + commandLine + "\n)\nprintf '%s' \"$?\" > " + status +
                        ".part && mv " + status + ".part " + status + "\nexec sleep 86400\n";
  std::string start = directory.empty() ? std::filesystem::current_path().string() : directory;
  RunResult result = RunCommand({"tmux", "-L", Socket, "-f", Files.Path("tmux.conf"), "new-session",
                                 "-d", "-s", "main", "-x", std::to_string(columns), "-y",
                                 std::to_string(rows), "-c", start, wrapped});
  if (result.ExitCode != 0) {
    throw std::runtime_error("tmux new-session failed: " + result.Errors);
  }
}

TmuxSession::~TmuxSession() { Kill(); }

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"tmux", "-L", Socket};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv).Output;
}

void TmuxSession::SendText(std::string_view text) {
  Tmux({"send-keys", "-t", "main", "-l", std::string(text)});
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"send-keys", "-t", "main"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

std::vector<std::string> TmuxSession::CaptureLines() {
  std::string text = Tmux({"capture-pane", "-p", "-t", "main"});
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  lines.resize(static_cast<std::size_t>(Rows));
  return lines;
}

std::string TmuxSession::CaptureText() {
  std::string joined;
  for (const std::string& line : CaptureLines()) joined += line + "\n";
  return joined;
}

int TmuxSession::CursorColumn() {
  return std::stoi(Tmux({"display-message", "-p", "-t", "main", "#{cursor_x}"})) + 1;
}

int TmuxSession::CursorRow() {
  return std::stoi(Tmux({"display-message", "-p", "-t", "main", "#{cursor_y}"})) + 1;
}

std::string TmuxSession::Title() {
  std::string title = Tmux({"display-message", "-p", "-t", "main", "#{pane_title}"});
  if (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

std::string TmuxSession::TerminalDevice() {
  std::string device = Tmux({"display-message", "-p", "-t", "main", "#{pane_tty}"});
  if (!device.empty() && device.back() == '\n') device.pop_back();
  return device;
}

bool TmuxSession::WaitForText(std::string_view text, int timeoutMilliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (true) {
    if (CaptureText().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

bool TmuxSession::WaitForExit(int timeoutMilliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (true) {
    if (FileExists(StatusPath(*this))) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<int> TmuxSession::ExitCode() {
  if (!FileExists(StatusPath(*this))) return std::nullopt;
  return std::stoi(ReadFileBytes(StatusPath(*this)));
}

void TmuxSession::Kill() {
  if (Killed) return;
  Killed = true;
  Tmux({"kill-server"});
}

}  // namespace zantu::testing
