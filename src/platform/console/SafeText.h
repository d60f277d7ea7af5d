// How text is written where no screen shows it (standard output in a file or a pipe, a report
// file): the bytes a terminal would act on never go out as such, so that a text read from a
// message base can neither retitle nor clear the terminal of whoever reads the output. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zantu {

// What the output holds: the bytes of the texts as read (without /C), or UTF-8 (with /C).
enum class OutputText : std::uint8_t { Bytes, Utf8 };

// True for the bytes 0 to 31 and 127, which are replaced.
bool IsControlByte(unsigned char byte);

// Appends text to out with each byte 0 to 31 and 127 replaced by one character of one column:
// in Bytes output "?", byte 0 a blank; in Utf8 output its code page 437 glyph (ESC is U+2190,
// byte 0 a blank), and the C1 controls U+0080 to U+009F become U+FFFD. The screen shows the
// same glyphs. Every other byte passes unchanged.
void AppendSafeText(std::string& out, std::string_view text, OutputText form);
std::string SafeText(std::string_view text, OutputText form);
// Whether SafeText would replace anything in text.
bool HoldsControls(std::string_view text, OutputText form);

}  // namespace zantu
