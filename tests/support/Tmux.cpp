#include "support/Tmux.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zantu::testing {

namespace {

std::atomic<int> SessionsStarted{0};

std::string StatusPath(const TmuxSession& session) { return session.Files.Path("exit-status"); }
std::string IdsPath(const TmuxSession& session) { return session.Files.Path("ids"); }

// What a preloaded libfaketime leaves in /dev/shm under each process id that ProgramLine
// noted, removed (see RemoveClockState).
const std::string RemoveClockStates =
    "for id in $(cat \"$ZANTU_TMUX_IDS\" 2>/dev/null); do\n"
    "  rm -f /dev/shm/faketime_shm_$id /dev/shm/sem.faketime_sem_$id\n"
    "done\n";

// Polls condition until it holds or the time is up.
template <typename Condition>
bool PollUntil(int timeoutMilliseconds, Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ReadSmallFile(const std::string& path) {
  try {
    return ReadFileBytes(path);
  } catch (const std::exception&) {
    return {};  // the process has gone
  }
}

// Whether process pid belongs to session and is blocked in read(2) on one of terminals.
bool IsBlockedReading(const std::string& pid, long session,
                      const std::vector<std::string>& terminals) {
  // The fields after the command name, which may hold blanks and parentheses.
  std::string stat = ReadSmallFile("/proc/" + pid + "/stat");
  std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string state;
  long parent = 0, group = 0, sessionId = 0;
  if (!(fields >> state >> parent >> group >> sessionId) || sessionId != session) return false;
  // "<number> <arguments in hex> ..." while blocked in a system call.
  std::istringstream call(ReadSmallFile("/proc/" + pid + "/syscall"));
  long number = -1;
  std::string descriptor;
  if (!(call >> number >> descriptor) || number != SYS_read) return false;
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink(
      "/proc/" + pid + "/fd/" + std::to_string(std::stoul(descriptor, nullptr, 16)), error);
  if (error) return false;
  for (const std::string& terminal : terminals) {
    if (target == terminal) return true;
  }
  return false;
}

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

std::string ProgramLine(const std::vector<std::string>& words) {
  return "sh -c 'echo $$ >> \"$ZANTU_TMUX_IDS\"; "
         "rm -f /dev/shm/faketime_shm_$$ /dev/shm/sem.faketime_sem_$$; exec \"$@\"' sh " +
         ShellWords(words);
}

std::string ShellWords(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += ShellQuoted(word);
  }
  return line;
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
  // process group) ends only the subshell; the outer shell then records the exit code, once
  // the clock's state of the programs that ProgramLine started is gone.
  std::string status = ShellQuoted(StatusPath(*this));
  std::string wrapped = "trap : INT\nexport ZANTU_TMUX_IDS=" + ShellQuoted(IdsPath(*this)) +
                        "\n(\n" + commandLine + "\n)\nstatus=$?\n" + RemoveClockStates +
                        "printf '%s' \"$status\" > " + status + ".part && mv " + status + ".part " +
                        status + "\nexec sleep 86400\n";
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
  return PollUntil(timeoutMilliseconds,
                   [&] { return CaptureText().find(text) != std::string::npos; });
}

bool TmuxSession::WaitForExit(int timeoutMilliseconds) {
  if (!PollUntil(timeoutMilliseconds, [&] { return FileExists(StatusPath(*this)); })) return false;
  Settle();
  return true;
}

bool TmuxSession::WaitForTerminalRead(int timeoutMilliseconds) {
  std::string device = TerminalDevice();
  // The pane's first process leads the session of everything the command line starts.
  long session = std::stol(Tmux({"display-message", "-p", "-t", "main", "#{pane_pid}"}));
  bool reading = false;
  PollUntil(timeoutMilliseconds, [&] {
    if (FileExists(StatusPath(*this))) return true;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
      std::string pid = entry->path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      // A program may reach the terminal through /dev/tty as well as through the device.
      if (IsBlockedReading(pid, session, {device, "/dev/tty"})) {
        reading = true;
        return true;
      }
    }
    return false;
  });
  if (reading) Settle();
  return reading;
}

void TmuxSession::Settle() {
  // A terminal mode that nothing under test uses, set and reset in turn from outside: the pane
  // reports it once tmux has taken in every byte written to the terminal before it.
  SettleMark = !SettleMark;
  std::string sequence = SettleMark ? "\x1b[?1006h" : "\x1b[?1006l";
  int terminal = ::open(TerminalDevice().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) throw std::runtime_error("cannot open the pane's terminal");
  bool written =
      ::write(terminal, sequence.data(), sequence.size()) == static_cast<ssize_t>(sequence.size());
  ::close(terminal);
  if (!written) throw std::runtime_error("cannot write to the pane's terminal");
  std::string expected = SettleMark ? "1\n" : "0\n";
  if (!PollUntil(WaitLimitMilliseconds, [&] {
        return Tmux({"display-message", "-p", "-t", "main", "#{mouse_sgr_flag}"}) == expected;
      })) {
    throw std::runtime_error("the pane never caught up with its terminal");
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
  // The wrapper removes the clock's state before it records the exit code, and a command that
  // the kill ended never got there.
  if (FileExists(StatusPath(*this))) return;
  std::istringstream ids(ReadSmallFile(IdsPath(*this)));
  for (pid_t id; ids >> id;) RemoveClockState(id);
}

}  // namespace zantu::testing
