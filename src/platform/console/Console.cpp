#include "platform/console/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console/ScreenModel.h"
#include "platform/system/System.h"

namespace zantu {

namespace {

constexpr std::size_t FlushThreshold = 16384;

struct ConsoleState {
  bool Started = false;
  bool OutputBroken = false;  // a write to standard output failed; the process is ending
  bool ScreenIsStandardOutput = false;
  bool HasScreen = false;
  int TerminalDescriptor = -1;  // the controlling terminal: keyboard, and screen when not stdout
  ScreenModel Screen;
  std::string OutputBuffer;    // standard output
  std::string TerminalBuffer;  // the controlling terminal, when stdout is not the screen
  std::string Discarded;       // screen bytes when there is no screen
};

// Made on first use, so that console calls made during static initialisation find it ready
// (whatever the compiler can initialise at compile time).
ConsoleState& Console() {
  static ConsoleState state;
  return state;
}

// Writes everything; false with errno set on failure.
bool WriteAll(int descriptor, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t result = RetriedOnInterrupt(
        [&] { return ::write(descriptor, bytes.data() + written, bytes.size() - written); });
    if (result > 0) {
      written += static_cast<std::size_t>(result);
    } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{descriptor, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else {
      if (result == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

[[noreturn]] void StopOnOutputFailure(int error) {
  std::string message = "zantu: can't write to standard output: ";
  message += std::strerror(error);
  message += "\n";
  WriteAll(STDERR_FILENO, message);
  Console().OutputBroken = true;
  EndProcess(2);
}

void FlushTerminal() {
  if (Console().TerminalBuffer.empty()) return;
  // The screen is a courtesy when standard output goes elsewhere; a terminal that went away
  // must not stop the run.
  WriteAll(Console().TerminalDescriptor, Console().TerminalBuffer);
  Console().TerminalBuffer.clear();
}

void FlushOutput() {
  if (Console().OutputBuffer.empty() || Console().OutputBroken) return;
  if (!WriteAll(STDOUT_FILENO, Console().OutputBuffer)) StopOnOutputFailure(errno);
  Console().OutputBuffer.clear();
}

// Where cursor and window operations send their bytes.
std::string& ScreenStream() {
  if (!Console().HasScreen) {
    Console().Discarded.clear();
    return Console().Discarded;
  }
  return Console().ScreenIsStandardOutput ? Console().OutputBuffer : Console().TerminalBuffer;
}

void FlushWhenFull() {
  if (Console().TerminalBuffer.size() >= FlushThreshold) FlushTerminal();
  if (Console().OutputBuffer.size() >= FlushThreshold) FlushOutput();
}

int OpenControllingTerminal() {
  int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor >= 0 && descriptor <= STDERR_FILENO) {
    // Never let the terminal take the place of a closed standard stream.
    int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(descriptor);
    descriptor = moved;
  }
  return descriptor;
}

}  // namespace

void StartConsole() {
  if (Console().Started) return;
  Console().Started = true;
  AddEndAction(FlushConsole);
  // A closed pipe must show up as a failed write, not kill the process unannounced.
  ::signal(SIGPIPE, SIG_IGN);
  Console().TerminalDescriptor = OpenControllingTerminal();
  Console().ScreenIsStandardOutput = ::isatty(STDOUT_FILENO) == 1;
  Console().HasScreen = Console().ScreenIsStandardOutput || Console().TerminalDescriptor >= 0;
  int rows = 25;
  int columns = 80;
  winsize size{};
  int sizeSource = Console().ScreenIsStandardOutput ? STDOUT_FILENO : Console().TerminalDescriptor;
  if (Console().HasScreen && ::ioctl(sizeSource, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  Console().Screen = NewScreenModel(rows, columns);
}

void WriteText(std::string_view bytes) {
  StartConsole();
  if (Console().ScreenIsStandardOutput) {
    WriteScreenText(Console().Screen, bytes, Console().OutputBuffer);
  } else {
    Console().OutputBuffer.append(bytes);
  }
  FlushWhenFull();
}

void ShowTextAsUtf8() {
  StartConsole();
  Console().Screen.Utf8Text = true;
}

void WriteLine(std::string_view bytes) {
  WriteText(bytes);
  WriteText("\r\n");
}

void ClearWindow() {
  StartConsole();
  ClearScreenWindow(Console().Screen, ScreenStream());
  FlushWhenFull();
}

void ClearToEndOfRow() {
  StartConsole();
  ClearScreenToEndOfRow(Console().Screen, ScreenStream());
}

void GoToPosition(int column, int row) {
  StartConsole();
  MoveScreenCursor(Console().Screen, column, row, ScreenStream());
}

int CurrentRow() {
  StartConsole();
  return ScreenCursorRow(Console().Screen);
}

void SetWindow(int left, int top, int right, int bottom) {
  StartConsole();
  SetScreenWindow(Console().Screen, left, top, right, bottom, ScreenStream());
}

bool StandardOutputIsTerminal() {
  StartConsole();
  return Console().ScreenIsStandardOutput;
}

int ScreenRows() {
  StartConsole();
  return Console().Screen.Rows;
}

int ScreenColumns() {
  StartConsole();
  return Console().Screen.Columns;
}

void ReadKeyboardLine() {
  StartConsole();
  // Without a keyboard nobody waits to see the prompt: the output keeps filling its buffer
  // (a report of thousands of pages would otherwise cost a write for every page).
  if (Console().TerminalDescriptor < 0) return;
  FlushConsole();
  // The terminal's modes are read, never changed: an interrupt during the pause leaves the
  // terminal as the user had it.
  termios modes{};
  bool echoes = ::tcgetattr(Console().TerminalDescriptor, &modes) == 0 &&
                (modes.c_lflag & (ECHO | ECHONL)) != 0;
  bool endedByLineFeed = false;
  while (true) {
    char key = 0;
    ssize_t result =
        RetriedOnInterrupt([&] { return ::read(Console().TerminalDescriptor, &key, 1); });
    if (result <= 0 || key == '\r') break;  // end of input or an error counts as ENTER
    if (key == '\n') {
      endedByLineFeed = true;
      break;
    }
  }
  EndScreenInputLine(Console().Screen, endedByLineFeed && echoes, ScreenStream());
}

void FlushConsole() {
  StartConsole();
  FlushTerminal();
  FlushOutput();
}

}  // namespace zantu
