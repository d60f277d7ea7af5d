/*
 * Checks how a character set is found by name or from a message's control lines, how bytes in that
 * set become UTF-8, and how the resulting text is measured and cut. The single-byte tables are
 * loaded once, while the file's globals are initialized, so they are in place before a test
 * decodes with them. The decoding tests go through one helper that gathers the appended output in
 * a fresh string. Expected values are written out by hand, except for one test that takes them
 * from the system's iconv.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/system/CharacterTables.h"
#include "support/TestSupport.h"
#include "text/Characters.h"
#include "text/Charset.h"

namespace zantu {
namespace {

// The single-byte sets' characters are the C library's, loaded as a run with /C loads them.
const bool TablesLoaded = LoadCharsetTables().empty();

// The load runs during static initialization, where a failure could not be reported, so its
// outcome is kept in a flag and checked here. An empty result counts as success.
TEST(LoadCharsetTables, TheCLibraryKnowsEverySet) { EXPECT_TRUE(TablesLoaded); }

using testing::Escaped;

// Letter case does not matter, and a bare number stands for its CP name, but the match is
// otherwise exact: a leading zero, a trailing space or a missing hyphen makes the name unknown. So
// "866" is found while "0866" and "CP866 " are not.
TEST(CharsetNames, AcceptedFormsNumbersAndUnknownNames) {
  struct Case {
    std::string Name;
    bool Known;
    // Compared only when Known is true; the {} in the unknown rows is a filler.
    Charset Set;
  } cases[] = {
      {"CP437", true, Charset::Cp437},
      {"cp437", true, Charset::Cp437},
      {"437", true, Charset::Cp437},
      {"CP850", true, Charset::Cp850},
      {"850", true, Charset::Cp850},
      {"CP852", true, Charset::Cp852},
      {"CP866", true, Charset::Cp866},
      {"Cp866", true, Charset::Cp866},
      {"866", true, Charset::Cp866},
      {"CP1250", true, Charset::Cp1250},
      {"1250", true, Charset::Cp1250},
      {"CP1251", true, Charset::Cp1251},
      {"1251", true, Charset::Cp1251},
      {"CP1252", true, Charset::Cp1252},
      {"LATIN-1", true, Charset::Latin1},
      {"latin-1", true, Charset::Latin1},
      {"LATIN-2", true, Charset::Latin2},
      {"LATIN-5", true, Charset::Latin5},
      {"LATIN-9", true, Charset::Latin9},
      {"UTF-8", true, Charset::Utf8},
      {"utf-8", true, Charset::Utf8},
      {"ASCII", true, Charset::Ascii},
      {"KOI8-R", true, Charset::Koi8R},
      {"koi8-r", true, Charset::Koi8R},
      {"", false, {}},
      {"CP", false, {}},
      {"CP8660", false, {}},
      {"0866", false, {}},
      {"865", false, {}},
      {"1125", false, {}},
      {"UTF8", false, {}},
      {"LATIN1", false, {}},
      {"ISO-8859-1", false, {}},
      {"IBMPC", false, {}},
      {"+7_FIDO", false, {}},
      {"KOI8-U", false, {}},
      {"CP866 ", false, {}},
      {"\xe4\xe0", false, {}},
  };
  for (const Case& row : cases) {
    Charset set = Charset::Ascii;
    EXPECT_EQ(CharsetNamed(row.Name, set), row.Known) << Escaped(row.Name);
    if (row.Known) {
      EXPECT_EQ(set, row.Set) << row.Name;
      Charset again = Charset::Ascii;
      // Several spellings share one set, so the name handed back may differ from the one looked
      // up. It must still lead to the same set: "437" gives Cp437, and the name of Cp437 must give
      // Cp437 again.
      EXPECT_TRUE(CharsetNamed(CharsetName(set), again)) << row.Name;
      EXPECT_EQ(again, set) << row.Name;
    }
  }
}

// A CHRS or CHARSET line with a known set wins over CODEPAGE, and the first of two CHRS lines
// wins. IBMPC names no particular page, so CODEPAGE settles it, whichever line comes first;
// without a usable CODEPAGE the fallback holds. Another unknown name, such as MAC, goes to the
// fallback even when CODEPAGE: 866 is present.
TEST(CharsetKludges, DecideTheMessagesSet) {
  struct Case {
    std::vector<std::string> Kludges;
    // Latin9 is the fallback passed in below and no row's kludges name it, so expecting it means
    // that nothing in the lines decided the set.
    Charset Expected;
  } cases[] = {
      {{}, Charset::Latin9},
      {{"MSGID: 2:5020/1 1234abcd", "PID: GED 1.1"}, Charset::Latin9},
      {{"CHRS: CP866 2"}, Charset::Cp866},
      {{"CHRS: CP866 3"}, Charset::Cp866},  // the level is often wrong
      {{"CHRS: CP866"}, Charset::Cp866},
      {{"CHRS:CP1251 2"}, Charset::Cp1251},
      {{"chrs: utf-8 4"}, Charset::Utf8},
      {{"CHARSET: KOI8-R"}, Charset::Koi8R},
      {{"CHRS: LATIN-1 2"}, Charset::Latin1},
      {{"CHRS: +7_FIDO 1"}, Charset::Cp866},
      {{"CHRS: IBMPC 2"}, Charset::Latin9},
      {{"CHRS: IBMPC 2", "CODEPAGE: 866"}, Charset::Cp866},
      {{"CODEPAGE: 866", "CHRS: IBMPC 2"}, Charset::Cp866},
      {{"CHRS: IBMPC 2", "CODEPAGE: 1125"}, Charset::Latin9},
      {{"CODEPAGE: 850"}, Charset::Cp850},
      {{"CHRS: CP1251 2", "CODEPAGE: 866"}, Charset::Cp1251},
      {{"CHRS: MAC 2", "CODEPAGE: 866"}, Charset::Latin9},
      {{"CHRS: KOI8-U 2"}, Charset::Latin9},
      {{"CHRS: CP866 2", "CHRS: UTF-8 4"}, Charset::Cp866},
      {{"CHRSX: CP866 2"}, Charset::Latin9},
      {{"CHRS CP866 2"}, Charset::Latin9},
      {{"CHRS: "}, Charset::Latin9},
      {{"TID: hpt", "CHRS: UTF-8 4\n"}, Charset::Utf8},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(MessageCharset(std::span<const std::string>(row.Kludges), Charset::Latin9),
              row.Expected)
        << testing::Joined(row.Kludges);
    // Both element types must give the same answer. The views point into the row's own strings,
    // which outlive them.
    std::vector<std::string_view> views(row.Kludges.begin(), row.Kludges.end());
    EXPECT_EQ(MessageCharset(std::span<const std::string_view>(views), Charset::Latin9),
              row.Expected);
  }
}

// DecodeText appends to its output, so each call here starts with an empty string. The limit
// counts characters, and the default SIZE_MAX leaves the text uncut.
std::string Decoded(std::string_view bytes, Charset set, std::size_t limit = SIZE_MAX) {
  std::string out;
  DecodeText(bytes, set, out, limit);
  return out;
}

// Whether a text needs its set at all: one byte from 128 up anywhere, in texts of every length
// around the eight-byte words the test reads.
TEST(IsAscii, OneByteBeyondAsciiAnywhere) {
  // Up to 25 bytes covers the empty text, lengths shorter than a word, and three full words with
  // one byte left over.
  for (std::size_t length = 0; length <= 25; ++length) {
    // 0x7f is the highest ASCII byte, so a bound set one too low would fail here.
    std::string text(length, '\x7f');
    EXPECT_TRUE(IsAscii(text)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      // The lowest and the highest byte outside ASCII. Each goes into a fresh copy, so that it is
      // the single such byte in the text.
      for (char high : {'\x80', '\xff'}) {
        std::string changed = text;
        changed[at] = high;
        EXPECT_FALSE(IsAscii(changed)) << length << " " << at;
      }
    }
  }
}

// A byte its set leaves undefined becomes U+FFFD, as 0x81 does in Cp1252, while control bytes pass
// through, including a zero byte in the middle. That row gives its length explicitly because a
// plain literal would end at the zero.
TEST(DecodeText, SingleByteSetsIntoUtf8) {
  struct Case {
    Charset Set;
    std::string Bytes, Utf8;
  } cases[] = {
      {Charset::Cp866, "\x8f\xe0\xa8\xa2\xa5\xe2 (2:5020/1)", "Привет (2:5020/1)"},
      {Charset::Cp866, "\xf0\xf1\xfc\xfd", "Ёё№¤"},
      {Charset::Cp1251, "\xcf\xf0\xe8\xe2\xe5\xf2 \xa8\xb8", "Привет Ёё"},
      {Charset::Koi8R, "\xf0\xd2\xc9\xd7\xc5\xd4 \xb3\xa3", "Привет Ёё"},
      {Charset::Cp437, "Caf\x82 \xb0\xdb\xe1", "Café ░█ß"},
      {Charset::Cp850, "\x90\xb5\xd1", "ÉÁÐ"},
      {Charset::Cp852, "\xa5\x9f\xe7", "ąčš"},
      {Charset::Cp1250, "\x8a\xb9\xe8", "Šąč"},
      {Charset::Cp1252, "\x80\x93x\x94", "€“x”"},
      {Charset::Latin1, "M\xe4rchenwald \x85", "Märchenwald \u0085"},
      {Charset::Latin2, "\xa1\xb1\xe8", "Ąąč"},
      {Charset::Latin5, "\xd0\xdd\xfe", "Ğİş"},
      {Charset::Latin9, "\xa4\xbc", "€Œ"},
      {Charset::Ascii, "Plain (1:2/3)", "Plain (1:2/3)"},
      {Charset::Ascii, "\xe4x", "\uFFFDx"},
      {Charset::Cp1252, "\x81", "\uFFFD"},
      {Charset::Cp1251, "\x98", "\uFFFD"},
      {Charset::Cp866, std::string("\x01\x00\x1b", 3), std::string("\x01\x00\x1b", 3)},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(Decoded(row.Bytes, row.Set), row.Utf8)
        << CharsetName(row.Set) << " " << Escaped(row.Bytes);
  }
  // The limit of 3 is in characters: three letters come out, which take six bytes in UTF-8.
  EXPECT_EQ(Decoded("\x8f\xe0\xa8\xa2\xa5\xe2", Charset::Cp866, 3), "При");
  std::string out = "kept ";
  // The limit covers just the newly decoded characters: "kept " already holds five, yet both
  // letters still fit under 5. The result is 2, not the four UTF-8 bytes appended.
  EXPECT_EQ(DecodeText("\x8f\xe0", Charset::Cp866, out, 5), 2u);
  EXPECT_EQ(out, "kept Пр");
}

// One replacement stands for the longest start of a valid sequence, and a byte that cannot
// continue it is looked at afresh. E2 9C is a valid start, so it gives one mark; in E0 80 AF the
// 80 may not follow E0, so each byte gives its own. In D0 D0 9F the second D0 still forms a letter
// with 9F.
TEST(DecodeText, Utf8IsCheckedAndEachIllFormedPartBecomesOneReplacement) {
  const std::string R = "\uFFFD";
  // One literal below is split before its "b" because a hex escape takes in all hex digits that
  // follow it.
  struct Case {
    std::string Bytes, Utf8;
  } cases[] = {
      {"Привет ✓ 😀", "Привет ✓ 😀"},
      {"\x80", R},
      {"a\xbf\xbf"
       "b",
       "a" + R + R + "b"},
      {"\xc0\xaf", R + R},                  // overlong
      {"\xe0\x80\xaf", R + R + R},          // overlong
      {"\xed\xa0\x80", R + R + R},          // a surrogate
      {"\xf4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\xf5", R},
      {"\xd0", R},      // cut at the end
      {"\xe2\x9c", R},  // one ill-formed subpart: one replacement
      {"\xe2\x9cx", R + "x"},
      {"\xf0\x9f\x98", R},
      {"\xd0\xd0\x9f", R + "П"},
      {"\xff\xfe", R + R},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(Decoded(row.Bytes, Charset::Utf8), row.Utf8) << Escaped(row.Bytes);
  }
  // Valid multi-byte input is limited by characters too: 2 keeps two letters, four bytes.
  EXPECT_EQ(Decoded("Привет", Charset::Utf8, 2), "Пр");
}

// The tables against the system's iconv, where there is one: every byte from 128 up, each on a
// line of its own; a byte iconv cannot convert leaves its line empty (-c).
TEST(DecodeText, SingleByteTablesAgreeWithIconv) {
  // The lookup goes through sh because "command" is part of the shell, not a program of its own.
  if (testing::RunCommand({"sh", "-c", "command -v iconv"}).ExitCode != 0) {
    GTEST_SKIP() << "no iconv on this machine";
  }
  struct Set {
    Charset Which;
    std::string IconvName;
  } sets[] = {
      {Charset::Cp437, "CP437"},        {Charset::Cp850, "CP850"},
      {Charset::Cp852, "CP852"},        {Charset::Cp866, "CP866"},
      {Charset::Cp1250, "CP1250"},      {Charset::Cp1251, "CP1251"},
      {Charset::Cp1252, "CP1252"},      {Charset::Latin1, "ISO-8859-1"},
      {Charset::Latin2, "ISO-8859-2"},  {Charset::Latin5, "ISO-8859-9"},
      {Charset::Latin9, "ISO-8859-15"}, {Charset::Koi8R, "KOI8-R"},
  };
  testing::TempDir directory;
  std::string input;
  for (int byte = 128; byte < 256; ++byte) {
    input += char(byte);
    input += '\n';
  }
  testing::WriteFileBytes(directory.Path("high.txt"), input);
  for (const Set& set : sets) {
    testing::RunResult result = testing::RunCommand(
        {"iconv", "-c", "-f", set.IconvName, "-t", "UTF-8", directory.Path("high.txt")});
    // With -c, iconv may return a failure code merely for dropping a byte, so the exit code counts
    // as an error only when there is no output either.
    if (result.ExitCode != 0 && result.Output.empty()) {
      ADD_FAILURE() << "iconv knows no " << set.IconvName;
      continue;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = result.Output.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(result.Output.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 128u) << set.IconvName;
    for (int byte = 128; byte < 256; ++byte) {
      std::string ours = Decoded(std::string(1, char(byte)), set.Which);
      const std::string& theirs = lines[std::size_t(byte - 128)];
      // An empty line means iconv dropped the byte, which corresponds to U+FFFD on our side.
      EXPECT_EQ(ours, theirs.empty() ? "\uFFFD" : theirs) << set.IconvName << " byte " << byte;
    }
  }
}

// Characters are code points, so "e" with a combining accent counts 2 but takes 1 column, and
// three wide ideographs count 3 but take 6. Under Bytes, length and columns are both the byte
// count.
TEST(Characters, ColumnsAndCutsNeverSplitACharacter) {
  using enum TextMeasure;
  struct Case {
    std::string Text;
    std::size_t Characters, Columns;
  } cases[] = {
      {"", 0, 0},         {"Plain", 5, 5},   {"Привет", 6, 6},     {"日本語", 3, 6},
      {"ｆｕｌｌ", 4, 8}, {"e\u0301", 2, 1},  // a combining accent takes no column
      {"😀!", 2, 3},       {"\u200b", 1, 0},  {"Ab\xc3\xa9", 3, 3},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(LengthOf(row.Text, Characters), row.Characters) << row.Text;
    EXPECT_EQ(ColumnsOf(row.Text, Characters), row.Columns) << row.Text;
    EXPECT_EQ(LengthOf(row.Text, Bytes), row.Text.size()) << row.Text;
    EXPECT_EQ(ColumnsOf(row.Text, Bytes), row.Text.size()) << row.Text;
    // Runs one past the character count, where the whole text must come back.
    for (std::size_t count = 0; count <= row.Characters + 1; ++count) {
      std::string_view prefix = Prefix(row.Text, count, Characters);
      EXPECT_EQ(LengthOf(prefix, Characters), std::min(count, row.Characters)) << row.Text;
      // A prefix ending inside a character would decode with a U+FFFD in it and no longer equal
      // itself.
      EXPECT_EQ(Decoded(prefix, Charset::Utf8), prefix) << row.Text << " cut at " << count;
      EXPECT_EQ(PrefixLength(row.Text, count, Bytes), std::min(count, row.Text.size()));
    }
  }
  // These take a single code point: combining marks have width 0, ideographs and Hangul syllables
  // 2, Cyrillic and box-drawing characters 1.
  EXPECT_EQ(CharacterColumns(U'Я'), 1);
  EXPECT_EQ(CharacterColumns(U'中'), 2);
  EXPECT_EQ(CharacterColumns(U'가'), 2);
  EXPECT_EQ(CharacterColumns(0x0300), 0);
  EXPECT_EQ(CharacterColumns(U'─'), 1);
}

}  // namespace
}  // namespace zantu
