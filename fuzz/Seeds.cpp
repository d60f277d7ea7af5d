// Writes the seed corpora of the fuzz targets, made by the fixture builders of the tests:
//   zantu_fuzz_seeds <directory>   makes <directory>/{squish,fido,jam,options,paths,tally}/
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "fixtures/SampleBase.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// Seeds are numbered from 1 in list order, so three seeds become seed-1, seed-2 and seed-3.
// Nothing here empties the directory, so higher numbers from an earlier, longer list stay beside
// the new ones.
void WriteSeeds(const std::string& directory, const std::vector<std::string>& seeds) {
  // Missing parents are made too, and a directory that already exists is no error.
  std::filesystem::create_directories(directory);
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    WriteFileBytes(directory + "/seed-" + std::to_string(k + 1), seeds[k]);
  }
}

// The origin texts of the sample areas, without their markers.
std::vector<std::string> SampleOriginTexts() {
  std::vector<std::string> texts;
  std::vector<std::string> bodies;
  for (const FidoMessage& message : SampleFidoArea()) bodies.push_back(message.Body);
  for (const SquishMessage& message : SampleSquishArea()) bodies.push_back(message.Body);
  for (const std::string& body : bodies) {
    std::size_t start = 0;
    // Lines end at CR only. A last line without one runs to the end of the body; start then passes
    // body.size() and the loop ends.
    while (start < body.size()) {
      std::size_t end = body.find('\r', start);
      if (end == std::string::npos) end = body.size();
      std::string line = body.substr(start, end - start);
      // Both markers are 10 bytes long, so one substr(10) takes off either. The marker must open
      // the line: one with a blank before it is not taken here.
      if (line.starts_with("* Origin: ") || line.starts_with("# Origin: ")) {
        texts.push_back(line.substr(10));
      }
      start = end + 1;
    }
  }
  return texts;
}

// The whole area comes first as one file, then each message as a file of its own, then the edge
// cases.
std::vector<std::string> SquishSeeds() {
  std::vector<SquishMessage> area = SampleSquishArea();
  std::vector<std::string> seeds = {SquishDataBytes(area, "/srv/fido/echo")};
  for (const SquishMessage& message : area) seeds.push_back(SquishDataBytes({message}));
  SquishMessage tossed;
  tossed.Control = SquishControl(tossed.Origin);
  tossed.Body = SquishEchomailText({"Hello All!"}, "* Origin: Spans two blocks (2:5020/1)");
  // A frame whose origin line crosses the first 4096-byte boundary.
  tossed.Slack = 0;
  std::string lead = SquishDataBytes({tossed});
  // The 4076 blanks put the CR at offset 4076 and the marker at 4077 to 4086, so the 29 bytes of
  // text from 4087 on run across offset 4096. This seed is bare text without frames.
  std::string padded(4096 - 20, ' ');
  seeds.push_back(padded + "\r* Origin: Across the block edge (1:2/3)\r");
  seeds.push_back(lead);
  // ModelSquishScan drops one leading blank, so the first line counts as an origin and the second,
  // with two, does not.
  seeds.push_back(" * Origin: One blank (1:2/3)\r\n  * Origin: Two blanks (1:2/4)\n");
  // ModelSquishScan takes two origins from the first line: "* Origin: Both markers (1:2/3)" after
  // the '#' marker, then "Both markers (1:2/3)" after the second. The last line has no line end
  // and gives none.
  seeds.push_back("# Origin: * Origin: Both markers (1:2/3)\r* Origin: no line end");
  return seeds;
}

std::vector<std::string> FidoSeeds() {
  std::vector<std::string> seeds;
  for (const FidoMessage& message : SampleFidoArea()) seeds.push_back(FidoMessageBytes(message));
  // One message is reused for all the edge cases, so a field set for one seed stays set for the
  // later ones; From therefore changes only before the last of them.
  FidoMessage edge;
  edge.Body = "\x01MSGID: 2:5020/1 1\r\x8d* Origin: Soft return (1:2/3)\r";
  seeds.push_back(FidoMessageBytes(edge));
  edge.Body = "\t \x01\r\n* Origin:    Indented (1:2/3)\n\r";
  seeds.push_back(FidoMessageBytes(edge));
  edge.Body = "Text\x1a* Origin: Hidden (1:2/3)\r";
  seeds.push_back(FidoMessageBytes(edge));
  edge.Body = "# Origin: * Origin: Somewhere (1:2/3)\r";
  seeds.push_back(FidoMessageBytes(edge));
  edge.Body = "* Origin: Last line (1:2/3)";
  seeds.push_back(FidoMessageBytes(edge));
  edge.From = "Ctrl-Z\x1a in the header";
  // The line has 10 + 300 + 8 = 318 bytes before its CR.
  edge.Body = "* Origin: " + std::string(300, 'x') + " (1:2/3)\r";
  seeds.push_back(FidoMessageBytes(edge));
  // These two are raw bytes, not made by FidoMessageBytes: 190 zeros alone, then the same with a
  // single byte after them.
  seeds.push_back(std::string(190, '\0'));
  seeds.push_back(std::string(190, '\0') + "*");
  return seeds;
}

// A JAM base as the JAM target takes it (see JamScanFuzz.cpp): flags, the sizes of the .JDX and
// the .JDT, then the .JDX, the .JDT and the .JHR.
std::string JamInput(const JamBase& base, bool nodeNumbersOnly = false) {
  std::string input(1, static_cast<char>(nodeNumbersOnly ? 2 : 0));
  for (std::size_t size : {base.Index.size(), base.Texts.size()}) {
    // Each size takes two bytes, the low one first: 0x1234 is written as 34 12. Only sizes up to
    // 65535 fit. The .JHR needs no size, since it is whatever remains.
    input += static_cast<char>(size & 0xFF);
    input += static_cast<char>((size >> 8) & 0xFF);
  }
  return input + base.Index + base.Texts + base.Headers;
}

JamMessage JamWithText(const std::string& text) {
  JamMessage message;
  message.Text = text;
  return message;
}

std::vector<std::string> JamSeeds() {
  std::vector<std::string> seeds = {JamInput(JamBaseBytes(SampleJamArea())),
                                    JamInput(JamBaseBytes(SampleJamArea()), true)};
  JamMessage tossed = JamWithText(JamEchomailText({"Hello All!"}, "* Origin: Tossed (2:5020/1)"));
  // The variants start as copies of the whole message and differ from it in one field each; only
  // the hole starts from a default message.
  JamMessage deleted = tossed, moved = tossed, overstated = tossed, hole, unsigned_ = tossed;
  deleted.Deleted = true;
  moved.Moved = true;
  overstated.SubfieldOverstatement = 80;
  hole.Hole = JamIndexHole::BothFields;
  unsigned_.Signed = false;
  JamMessage textBeyond = tossed, headerBeyond = tossed;
  textBeyond.TextLength = 5000;
  headerBeyond.HeaderOffset = 60000;
  seeds.push_back(JamInput(JamBaseBytes({tossed, deleted, moved, overstated, hole})));
  // The unchanged message comes last here, so a scan has to get past the altered ones to reach it.
  seeds.push_back(JamInput(JamBaseBytes({unsigned_, textBeyond, headerBeyond, tossed})));
  for (const char* text :
       {"\x01PID: X\r\x8d* Origin: Soft return (1:2/3)\r",
        "\t \x01\r\n* Origin:    Indented (1:2/3)\n\r", "Text\x1a* Origin: Hidden (1:2/3)\r",
        "# Origin: * Origin: Somewhere (1:2/3)\r", "* Origin: Last line",
        "*bold*\r#include\r * Origin: Spaced (1:2/3)\r"}) {
    // An ordinary message follows each odd text, so the base also shows whether the scan goes on
    // correctly after it.
    seeds.push_back(JamInput(JamBaseBytes({JamWithText(text), tossed})));
  }
  JamMessage longLine = JamWithText("* Origin: " + std::string(300, 'x') + " (1:2/3)\r");
  seeds.push_back(JamInput(JamBaseBytes({longLine}), true));
  JamBase cut = JamBaseBytes({tossed, tossed});
  // The parts are cut before JamInput runs, so the sizes it writes are those of the shortened
  // parts. Two messages keep both subtractions from going below zero.
  cut.Index.resize(cut.Index.size() - 3);
  cut.Texts.resize(cut.Texts.size() - 1);
  seeds.push_back(JamInput(cut));
  seeds.push_back(JamInput(JamBaseBytes({})));
  return seeds;
}

// The NUL stands between words, not after the last: {"/P", "/$"} gives "/P", NUL, "/$". An empty
// list gives an empty string.
std::string Arguments(const std::vector<std::string>& words) {
  std::string joined;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) joined += '\0';
    joined += words[k];
  }
  return joined;
}

std::vector<std::string> OptionSeeds() {
  // Each inner list is one command line. Words may hold blanks, as in the last list, because the
  // separator is a NUL.
  const std::vector<std::vector<std::string>> lists = {
      {"/Pmail", "/F-OUT.TXT", "/Sa-"},
      {"/$", "/Psquish/echo", "/N", "/F+LOG.TXT", "/L3"},
      {"/J", "/Pjam/echo", "/$", "/J", "/Sa-"},
      {"/L$A", "/L-3", "/L10", "/L+0", "/L$FFFFFFFF"},
      {"/L11"},
      {"/L5x"},
      {"/So-", "/Sa+", "/sa", "-n", "/nonsense"},
      {"/TMy_Echo_Report", "/N"},
      {"/T" + std::string(35, 'x'), "/N"},
      {"/T" + std::string(73, 'y')},
      {"/PC:\\MSGS\\", "/P", "/$"},
      {"/F-", "/X"},
      {"/", "/S", "/SX-"},
      {"/F+A.TXT /F-B.TXT", "/T Two words"},
  };
  std::vector<std::string> seeds;
  for (const std::vector<std::string>& list : lists) seeds.push_back(Arguments(list));
  return seeds;
}

// The strings with a NUL are joined with + because a literal turned into std::string ends at its
// first NUL. PathsFuzz.cpp puts "/" before what follows the NUL: "home/sysop/fido" becomes
// "/home/sysop/fido", and nothing becomes "/".
std::vector<std::string> PathSeeds() {
  return {"",
          "*.Msg",
          "mail\\*.Msg",
          "C:\\FIDO\\ECHO\\*.Msg",
          "/srv/fido",
          "..\\..\\a\\.\\b",
          "d:x.txt",
          "c:",
          "a//b\\\\c/",
          std::string("name") + '\0' + "home/sysop/fido",
          std::string("..") + '\0' + "",
          "\xe4\xe0\xa9\xab.sqd"};
}

std::vector<std::string> TallySeeds() {
  std::vector<std::string> texts = SampleOriginTexts();
  texts.push_back("Some BBS (1:234/56) Region 12");
  // The '@' comes first inside the parentheses, where ModelAddress in TallyFuzz.cpp does not cut:
  // the address becomes "@1:234/56.0".
  texts.push_back("Some BBS (@1:234/56)");
  texts.push_back("A/B Board");
  // This text and the next agree in their first 20 bytes once upper-cased, so without node numbers
  // they merge into one entry.
  texts.push_back("Some Bulletin Board One (1:2/3)");
  texts.push_back("some bulletin board Two (1:2/4)");
  std::string joined;
  for (const std::string& text : texts) joined += text + "\n";
  std::vector<std::string> seeds;
  // TallyFuzz.cpp reads these bits: 0x1F sets all three low flags with line spacing 0, and 0x45
  // gives spacing 5. Report 0x1D asks for a title from the first 14 bytes of the texts. Eight
  // settings with two reports make 16 seeds.
  for (unsigned settings : {0u, 1u, 2u, 3u, 6u, 7u, 0x1Fu, 0x45u}) {
    for (unsigned report : {0u, 0x1Du}) {
      seeds.push_back(std::string(1, char(settings)) + std::string(1, char(report)) + joined);
    }
  }
  return seeds;
}

}  // namespace
}  // namespace zantu::testing

int main(int argc, char** argv) {
  using namespace zantu::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  std::string directory = argv[1];
  WriteSeeds(directory + "/squish", SquishSeeds());
  WriteSeeds(directory + "/fido", FidoSeeds());
  WriteSeeds(directory + "/jam", JamSeeds());
  WriteSeeds(directory + "/options", OptionSeeds());
  WriteSeeds(directory + "/paths", PathSeeds());
  WriteSeeds(directory + "/tally", TallySeeds());
  return 0;
}
