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
#include "platform/console/Transcript.h"
#include "platform/system/System.h"

namespace zantu {

namespace {

constexpr std::size_t FlushThreshold = 16384;

struct ConsoleState {
  bool Started = false;
  bool OutputBroken = false;    // a write to standard output failed; the process is ending
  bool HasScreen = false;       // standard output is a terminal
  int TerminalDescriptor = -1;  // the controlling terminal, for the keyboard
  ScreenModel Screen;
  Transcript Lines;          // what goes out without a screen
  std::string OutputBuffer;  // standard output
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

void FlushOutput() {
  if (Console().OutputBuffer.empty() || Console().OutputBroken) return;
  if (!WriteAll(STDOUT_FILENO, Console().OutputBuffer)) StopOnOutputFailure(errno);
  Console().OutputBuffer.clear();
}

void FlushWhenFull() {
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
  // Output to a file or a pipe gets no cursor work and no pauses: there is nobody to see it.
  Console().HasScreen = ::isatty(STDOUT_FILENO) == 1;
  if (Console().HasScreen) Console().TerminalDescriptor = OpenControllingTerminal();
  int rows = 25;
  int columns = 80;
  winsize size{};
  if (Console().HasScreen && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  Console().Screen = NewScreenModel(rows, columns);
}

void WriteText(std::string_view bytes) {
  StartConsole();
  if (Console().HasScreen) {
    WriteScreenText(Console().Screen, bytes, Console().OutputBuffer);
  } else {
    WriteTranscriptText(Console().Lines, bytes, Console().OutputBuffer);
  }
  FlushWhenFull();
}

void ShowTextAsUtf8() {
  StartConsole();
  Console().Screen.Utf8Text = true;
  Console().Lines.Form = OutputText::Utf8;
}

void WriteLine(std::string_view bytes) {
  WriteText(bytes);
  WriteText("\r\n");
}

void ClearWindow() {
  StartConsole();
  if (Console().HasScreen) {
    ClearScreenWindow(Console().Screen, Console().OutputBuffer);
  } else {
    ClearTranscriptWindow(Console().Lines, Console().OutputBuffer);
  }
  FlushWhenFull();
}

void ClearToEndOfRow() {
  StartConsole();
  if (Console().HasScreen) {
    ClearScreenToEndOfRow(Console().Screen, Console().OutputBuffer);
  } else {
    ClearTranscriptRow(Console().Lines, Console().OutputBuffer);
  }
}

void GoToPosition(int column, int row) {
  StartConsole();
  if (Console().HasScreen) {
    MoveScreenCursor(Console().Screen, column, row, Console().OutputBuffer);
  } else {
    MoveTranscriptCursor(Console().Lines, column, row, Console().OutputBuffer);
  }
}

int CurrentRow() {
  StartConsole();
  return Console().HasScreen ? ScreenCursorRow(Console().Screen) : Console().Lines.CursorRow;
}

std::int64_t ScrolledRows() {
  StartConsole();
  return Console().HasScreen ? Console().Screen.Scrolled : 0;
}

void SetWindow(int left, int top, int right, int bottom) {
  StartConsole();
  if (Console().HasScreen) {
    SetScreenWindow(Console().Screen, left, top, right, bottom, Console().OutputBuffer);
  }
}

bool HasScreen() {
  StartConsole();
  return Console().HasScreen;
}

int ScreenRows() {
  StartConsole();
  return Console().Screen.Rows;
}

int ScreenColumns() {
  StartConsole();
  return Console().Screen.Columns;
}

std::string ReadKeyboardLine() {
  StartConsole();
  std::string typed;
  if (Console().TerminalDescriptor < 0) return typed;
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
    typed += key;
  }
  EndScreenInputLine(Console().Screen, endedByLineFeed && echoes, Console().OutputBuffer);
  return typed;
}

void FlushConsole() {
  StartConsole();
  if (!Console().HasScreen) FlushTranscript(Console().Lines, Console().OutputBuffer);
  FlushOutput();
}

}  // namespace zantu
