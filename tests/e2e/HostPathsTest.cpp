// Every message that names a file or directory names it by its absolute host path, however the
// path was typed (the DOS way, in another letter case, relative); directories that may not be
// read say so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

JamMessage JamWithOrigin(const std::string& origin, bool signedHeader = true) {
  JamMessage message;
  message.Text = JamEchomailText({"Hi"}, "* Origin: " + origin);
  message.Signed = signedHeader;
  return message;
}

// The bases of a sysop's directory, their names in mixed case as tossers and people leave them.
void WriteBases(const TempDir& dir) {
  MakeDirectory(dir.Path("Fido/Echo"));
  WriteFileBytes(dir.Path("Fido/Echo/1.msg"), MessageWithOrigin("One (1:2/1)"));
  WriteFileBytes(dir.Path("Fido/Echo/2.MSG"), MessageWithOrigin("Two (1:2/2)"));
  MakeDirectory(dir.Path("Squish"));
  SquishMessage tossed;
  tossed.Body = SquishEchomailText({"Hello."}, "* Origin: Squish Board (1:1/3)");
  WriteFileBytes(dir.Path("Squish/Linux.sqd"), SquishDataBytes({tossed}));
  WriteJamBase(dir.Path("Jam/ru.linux"), JamBaseBytes({JamWithOrigin("Jam Board (1:1/4)")}));
  WriteJamBase(dir.Path("Jam/Damaged"), JamBaseBytes({JamWithOrigin("Whole (1:1/5)"),
                                                      JamWithOrigin("Broken (1:1/6)", false)}));
  for (const char* extension : {".jhr", ".jdx", ".jdt"}) {
    WriteFileBytes(dir.Path(std::string("Jam/NotJam") + extension), "not a JAM base");
  }
  MakeDirectory(dir.Path("Reports"));
  WriteFileBytes(dir.Path("Reports/Old.txt"), "earlier report\r\n");
}

// A DOS form of a path below dir: "C:", the directory in capitals, then rest as given.
std::string Dos(const TempDir& dir, const std::string& rest) {
  return DosPathOf(dir.Root) + "\\" + rest;
}

TEST(HostPaths, EveryMessageNamesTheHostPathWhateverWayItWasTyped) {
  TempDir dir;
  WriteBases(dir);
  const std::string& root = dir.Root;
  struct Row {
    std::vector<std::string> Arguments;
    int ExitCode;
    std::vector<std::string> Lines;  // each found whole in the output, as a line of its own
  };
  const std::vector<Row> rows = {
      {{"/P" + Dos(dir, "FIDO\\ECHO"), "/F-" + Dos(dir, "REPORTS\\New.Txt")},
       0,
       {"Processing message 2 of 2 in " + root + "/Fido/Echo",
        "Writing " + root + "/Reports/New.Txt"}},
      {{"/Pfido\\ECHO\\", "/F+reports/OLD.TXT"},
       0,
       {"Processing message 2 of 2 in " + root + "/Fido/Echo",
        "Appending to " + root + "/Reports/Old.txt"}},
      {{"/Pc:fido/./x/../echo", "/F+Reports\\Brand New.txt"},
       0,
       {"Processing message 2 of 2 in " + root + "/Fido/Echo",
        "Writing " + root + "/Reports/Brand New.txt"}},
      {{"/P" + Dos(dir, "SQUISH\\LINUX"), "/$", "/F-r.txt"},
       0,
       {"Processing origin 1    in " + root + "/Squish/Linux", "Writing " + root + "/r.txt"}},
      {{"/PJAM\\RU.LINUX", "/J", "/F-r.txt"},
       0,
       {"Processing message 1 of 1 in " + root + "/Jam/ru.linux"}},
      {{"/Pjam/damaged", "/J", "/F-r.txt"},
       2,
       {"Processing message 2 of 2 in " + root + "/Jam/Damaged",
        "Skipped 1 damaged message in " + root + "/Jam/Damaged.jhr"}},
      {{"/P" + Dos(dir, "FIDO\\NOWHERE")},
       2,
       {"ERROR: " + root + "/Fido/NOWHERE/*.msg does not exist!"}},
      {{"/Preports"}, 2, {"ERROR: " + root + "/Reports/*.msg does not exist!"}},
      {{"/Pd:\\Fido\\"}, 2, {"ERROR: D:\\Fido\\*.msg does not exist!"}},
      {{"/PD:"}, 2, {"ERROR: D:\\*.msg does not exist!"}},
      {{"/PSQUISH\\Unix", "/$"},
       2,
       {"Processing origin 0    in " + root + "/Squish/Unix",
        "ERROR: " + root + "/Squish/Unix.sqd does not exist!"}},
      {{"/Pnowhere/linux", "/$"}, 2, {"ERROR: " + root + "/nowhere/linux.sqd does not exist!"}},
      {{"/PJAM\\RU.UNIX", "/J"}, 2, {"ERROR: " + root + "/Jam/RU.UNIX.jhr does not exist!"}},
      {{"/P" + Dos(dir, "JAM\\NOTJAM"), "/J"},
       2,
       {"ERROR: " + root + "/Jam/NotJam.jhr is not a JAM message base"}},
      {{"/F-" + Dos(dir, "REPORTS\\NODIR\\X.TXT")},
       2,
       {"ERROR: Can't create " + root + "/Reports/NODIR/X.TXT"}},
      {{"/F+fido"}, 2, {"ERROR: Can't create " + root + "/Fido"}},
      {{"/PFido/Echo", "/F-/dev/full"}, 2, {"Can't write /dev/full"}},
      {{"/Pfido\\echo", "/F+" + Dos(dir, "FIDO\\ECHO\\1.MSG")},
       2,
       {"ERROR: " + root + "/Fido/Echo/1.msg is part of the message base!"}},
      {{"/PFIDO/ECHO", "/F-fido/echo/New.msg"},
       2,
       {"ERROR: " + root + "/Fido/Echo/New.msg is part of the message base!"}},
      {{"/Psquish/LINUX", "/$", "/F-SQUISH/linux.SQI"},
       2,
       {"ERROR: " + root + "/Squish/linux.SQI is part of the message base!"}},
  };
  RunOptions options;
  options.WorkingDirectory = root;
  for (const Row& row : rows) {
    SCOPED_TRACE(Joined(row.Arguments));
    RunResult result = RunZantu(row.Arguments, options);
    EXPECT_EQ(result.ExitCode, row.ExitCode) << Escaped(result.Output);
    for (const std::string& line : row.Lines) {
      EXPECT_NE(result.Output.find("\n" + line + "\n"), std::string::npos)
          << line << "\n"
          << Escaped(result.Output);
    }
    EXPECT_EQ(result.Output.find("C:\\"), std::string::npos) << Escaped(result.Output);
  }
  EXPECT_EQ(FilesIn(dir.Path("Reports")),
            (std::vector<std::string>{"Brand New.txt", "New.Txt", "Old.txt"}));
}

// Only root can run the program as nobody, and only where nobody may reach the binary.
bool NobodyCanRunZantu(const std::string& directory) {
  if (::geteuid() != 0) return false;
  RunOptions options;
  options.RunAsUser = NobodyUser;
  options.WorkingDirectory = directory;
  return RunZantu({"--version"}, options).ExitCode == 0;
}

// A directory that exists but may not be read (or searched) is "Can't read", exit code 2, with
// no usage screen: nothing is wrong with the command line. Whatever its letter case as typed.
TEST(HostPaths, ADirectoryThatMayNotBeReadSaysSo) {
  TempDir dir;
  ::chmod(dir.Root.c_str(), 0755);
  MakeDirectory(dir.Path("Closed/Echo"));
  WriteFileBytes(dir.Path("Closed/Echo/1.msg"), MessageWithOrigin("One (1:2/1)"));
  SquishMessage tossed;
  tossed.Body = SquishEchomailText({"Hello."}, "* Origin: Squish Board (1:1/3)");
  WriteFileBytes(dir.Path("Closed/linux.sqd"), SquishDataBytes({tossed}));
  WriteJamBase(dir.Path("Closed/ru.linux"), JamBaseBytes({JamWithOrigin("Jam Board (1:1/4)")}));
  MakeDirectory(dir.Path("Listless"));
  WriteFileBytes(dir.Path("Listless/1.msg"), MessageWithOrigin("One (1:2/1)"));
  ::chmod(dir.Path("Closed").c_str(), 0700);    // root's alone
  ::chmod(dir.Path("Listless").c_str(), 0711);  // anyone may enter it, but not list it
  if (!NobodyCanRunZantu(dir.Root)) GTEST_SKIP() << "cannot run as nobody here";
  const std::string& root = dir.Root;
  struct Row {
    std::vector<std::string> Arguments;
    std::string Line;
  };
  const std::vector<Row> rows = {
      {{"/Pclosed"}, "Can't read " + root + "/Closed"},
      {{"/P" + Dos(dir, "CLOSED\\ECHO")}, "Can't read " + root + "/Closed"},
      {{"/PListless"}, "Can't read " + root + "/Listless"},
      {{"/PLISTLESS"}, "Can't read " + root + "/Listless"},
      {{"/Pclosed/linux", "/$"}, "Can't read " + root + "/Closed"},
      {{"/PClosed\\RU.LINUX", "/J"}, "Can't read " + root + "/Closed"},
  };
  RunOptions options;
  options.RunAsUser = NobodyUser;
  options.WorkingDirectory = root;
  for (const Row& row : rows) {
    SCOPED_TRACE(Joined(row.Arguments));
    RunResult result = RunZantu(row.Arguments, options);
    EXPECT_EQ(result.ExitCode, 2) << Escaped(result.Output);
    EXPECT_TRUE(result.Output.ends_with("\n\n" + row.Line + "\n")) << Escaped(result.Output);
    EXPECT_EQ(result.Output.find("does not exist!"), std::string::npos);
    EXPECT_EQ(result.Output.find("Zantu [/P"), std::string::npos);
  }
  // A file of a directory that may be entered but not listed is found by its exact name.
  ::chmod(dir.Path("Closed").c_str(), 0711);
  RunResult entered = RunZantu({"/P" + root + "/Closed/linux", "/$"}, options);
  EXPECT_EQ(entered.ExitCode, 0) << Escaped(entered.Output);
  EXPECT_NE(entered.Output.find(" Squish Board (1:1/3)"), std::string::npos);
  ::chmod(dir.Path("Closed").c_str(), 0700);
}

}  // namespace
}  // namespace zantu::testing
