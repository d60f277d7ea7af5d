// A report file that is a file of the base being read, or would become one, stops the run before
// anything is written: every file stays as it was. Under another name, case or link too; a
// report beside the base that is not part of it is written as ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "platform/paths/PathRules.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// Every file under root by its path: its bytes, or for a link the path it holds.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string path = entry.path().string();
    if (entry.is_symlink()) {
      files[path] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[path] = ReadFileBytes(path);
    } else {
      files[path] = "directory";
    }
  }
  return files;
}

// The files of the three kinds of base, and names around them. Every file ends with a Ctrl-Z in
// its last 128 bytes, which /F+ would cut.
struct Bases {
  TempDir Directory;
  Bases() {
    std::vector<SquishMessage> squish(3);
    std::vector<JamMessage> jam(3);
    std::vector<FidoMessage> fido(3);
    for (int at = 0; at < 3; ++at) {
      std::string origin =
          "* Origin: Board " + std::to_string(at) + " (2:5020/" + std::to_string(at + 1) + ")";
      squish[at].Body = SquishEchomailText({"Hello."}, origin);
      jam[at].Text = JamEchomailText({"Hello."}, origin);
      fido[at].Body = EchomailText({"Hello."}, origin) + "\x1a";
    }
    MakeDirectory(Path("squish"));
    WriteFileBytes(Path("squish/echo.sqd"), SquishDataBytes(squish) + "\x1a");
    WriteFileBytes(Path("squish/echo.sqi"), std::string(36, '\x01') + "\x1a");
    WriteFileBytes(Path("squish/echo.sql"), std::string(8, '\x02') + "\x1a");
    WriteFileBytes(Path("squish/news.sqd"), SquishDataBytes(squish) + "\x1a");
    JamBase base = JamBaseBytes(jam);
    base.Texts += "\x1a";
    WriteJamBase(Path("jam/echo"), base);
    WriteFileBytes(Path("jam/echo.jlr"), std::string(16, '\x03') + "\x1a");
    WriteJamBase(Path("jam/news"), base);
    WriteFidoArea(Path("area"), fido);
    WriteFidoArea(Path("other"), fido);
    WriteFileBytes(Path("area/notes.txt"), "notes\r\n\x1a");
    WriteFileBytes(Path("outside.txt"), "outside\r\n\x1a");
    Link("squish/echo.sqd", "sqd-link.txt");
    Link("area/2.MSG", "msg-link.txt");
    Link("squish", "squish-link");
    Link("area", "area-link");
    Link("../outside.txt", "area/9.MSG");  // a message that lives outside the area
    HardLink("squish/echo.sqd", "sqd-hard.txt");
    HardLink("jam/echo.jdx", "jdx-hard.txt");
    HardLink("area/1.MSG", "msg-hard.txt");
  }
  std::string Path(const std::string& name) const { return Directory.Path(name); }
  void Link(const std::string& target, const std::string& name) const {
    EXPECT_EQ(::symlink(target.c_str(), Path(name).c_str()), 0) << name;
  }
  void HardLink(const std::string& existing, const std::string& name) const {
    EXPECT_EQ(::link(Path(existing).c_str(), Path(name).c_str()), 0) << name;
  }
};

struct RunCase {
  std::vector<std::string> Arguments;
  std::string Report;  // as the /F option names it
};

std::vector<std::string> WithReport(const RunCase& c, const std::string& option) {
  std::vector<std::string> arguments = c.Arguments;
  arguments.push_back(option + c.Report);
  return arguments;
}

const std::vector<std::string> Squish = {"/Psquish/echo", "/$"};
const std::vector<std::string> Jam = {"/Pjam/echo", "/J"};
const std::vector<std::string> Area = {"/Parea"};

TEST(ReportInBase, AFileOfTheBaseUnderAnyNameStopsTheRunAndNothingChanges) {
  const RunCase cases[] = {
      {Squish, "squish/echo.sqd"},
      {Squish, "squish/echo.sqi"},
      {Squish, "squish/echo.sql"},
      {Squish, "SQUISH/Echo.SQD"},
      {Squish, "sqd-link.txt"},
      {Squish, "sqd-hard.txt"},
      {Squish, "squish-link/echo.sqd"},
      {{"/Psquish/news", "/$"}, "squish/news.sqi"},  // no index yet: it would become one
      {Jam, "jam/echo.jhr"},
      {Jam, "jam/echo.jdx"},
      {Jam, "jam/echo.jdt"},
      {Jam, "jam/echo.jlr"},
      {Jam, "JAM/ECHO.JDX"},
      {Jam, "jdx-hard.txt"},
      {{"/Pjam/news", "/J"}, "jam/news.jlr"},  // no lastread file yet
      {Area, "area/1.MSG"},
      {Area, "area/3.msg"},
      {Area, "AREA/2.Msg"},
      {Area, "area/4.MSG"},  // a new name that the listing takes
      {Area, "area/report.msg"},
      {Area, "msg-link.txt"},
      {Area, "msg-hard.txt"},
      {Area, "area-link/2.MSG"},
      {Area, "outside.txt"},  // reached from the area through its link 9.MSG
  };
  Bases bases;
  const std::map<std::string, std::string> before = Snapshot(bases.Directory.Root);
  RunOptions options;
  options.WorkingDirectory = bases.Directory.Root;
  for (const RunCase& c : cases) {
    for (const char* option : {"/F-", "/F+"}) {
      std::vector<std::string> arguments = WithReport(c, option);
      SCOPED_TRACE(Joined(arguments));
      RunResult run = RunZantu(arguments, options);
      EXPECT_EQ(run.ExitCode, 2);
      // "ERROR: ", the report file's path, the words; the path names the file as typed.
      const std::string words = " is part of the message base!\n";
      std::size_t error = run.Output.find("\nERROR: ");
      std::size_t end = run.Output.find(words);
      if (error == std::string::npos || end == std::string::npos || end < error + 8) {
        ADD_FAILURE() << "no message: " << Escaped(run.Output);
        continue;
      }
      std::string path = run.Output.substr(error + 8, end - error - 8);
      std::string typedName = c.Report.substr(c.Report.rfind('/') + 1);
      EXPECT_TRUE(SameWithoutCase(path.substr(path.size() - typedName.size()), typedName)) << path;
      EXPECT_EQ(run.Output.find("Processing"), std::string::npos) << Escaped(run.Output);
      EXPECT_TRUE(Snapshot(bases.Directory.Root) == before);
    }
  }
  // After all, the bases still read as they did.
  for (const std::vector<std::string>& base : {Squish, Jam, Area}) {
    std::vector<std::string> arguments = base;
    arguments.push_back("/F-" + bases.Path("tally.txt"));
    EXPECT_EQ(RunZantu(arguments, options).ExitCode, 0) << Joined(arguments);
  }
}

TEST(ReportInBase, AReportBesideTheBaseThatIsNotPartOfItIsWritten) {
  // Another extension, another base's file (the data file of another Squish base, a message of
  // an area that is not read), a hidden name that no listing takes, another area's directory.
  const RunCase cases[] = {
      {Squish, "squish/echo.txt"}, {Squish, "squish/news.sqd"}, {Squish, "squish/echo.sqd.txt"},
      {Squish, "area/1.MSG"},      {Jam, "jam/echo.txt"},       {Jam, "jam/news.jdx"},
      {Jam, "outside.txt"},        {Area, "area/notes.txt"},    {Area, "area/.hidden.msg"},
      {Area, "other/1.MSG"},       {Area, "other/7.MSG"},       {Area, "squish/echo.sqd"},
  };
  for (const RunCase& c : cases) {
    for (const char* option : {"/F-", "/F+"}) {
      Bases bases;
      std::map<std::string, std::string> before = Snapshot(bases.Directory.Root);
      std::string report = bases.Path(c.Report);
      before.erase(report);
      RunOptions options;
      options.WorkingDirectory = bases.Directory.Root;
      std::vector<std::string> arguments = WithReport(c, option);
      SCOPED_TRACE(Joined(arguments));
      RunResult run = RunZantu(arguments, options);
      EXPECT_EQ(run.ExitCode, 0) << Escaped(run.Output);
      EXPECT_NE(ReadFileBytes(report).find(WideFrame), std::string::npos);
      std::map<std::string, std::string> after = Snapshot(bases.Directory.Root);
      after.erase(report);
      EXPECT_TRUE(after == before);
    }
  }
}

}  // namespace
}  // namespace zantu::testing
