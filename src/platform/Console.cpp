// Placeholder console: plain standard output, no screen. Replaced by the real console.
#include "platform/Console.h"

#include <cstdio>

namespace zantu {

void StartConsole() {}
void WriteText(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }
void WriteLine(std::string_view bytes) {
  WriteText(bytes);
  WriteText("\r\n");
}
void ClearWindow() {}
void ClearToEndOfRow() {}
void GoToPosition(int, int) {}
int CurrentRow() { return 1; }
void SetWindow(int, int, int, int) {}
bool HasScreen() { return false; }
int ScreenRows() { return 25; }
int ScreenColumns() { return 80; }
void ReadKeyboardLine() {}
void FlushConsole() { std::fflush(stdout); }

}  // namespace zantu
