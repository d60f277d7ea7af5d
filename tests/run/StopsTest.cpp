// The usage screen's last line, which sends the reader to the installed manual: one row when it
// fits 79 columns, words wrapped onto more rows when a long prefix would not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/Stops.h"

namespace zantu {
namespace {

TEST(ManualNotice, NamesTheInstalledManualWithinSeventyNineColumns) {
  const std::string deep(62, 'd');
  const std::string wide(90, 'w');
  const struct {
    std::string Path;
    std::vector<std::string> Lines;
  } cases[] = {
      {"/usr/local/share/doc/zantu/ZANTU.DOC",
       {"  Please read /usr/local/share/doc/zantu/ZANTU.DOC for greater detail."}},
      // 79 columns exactly: still one row.
      {"/opt/nineteen-chars/share/doc/zantu/ZANTU.DOC",
       {"  Please read /opt/nineteen-chars/share/doc/zantu/ZANTU.DOC for greater detail."}},
      {"/opt/twenty-letters/x/share/doc/zantu/ZANTU.DOC",
       {"  Please read /opt/twenty-letters/x/share/doc/zantu/ZANTU.DOC for greater", "  detail."}},
      {"/" + deep, {"  Please read /" + deep, "  for greater detail."}},
      // A path wider than a row stands alone rather than being cut.
      {"/" + wide, {"  Please read", "  /" + wide, "  for greater detail."}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = ManualNoticeLines(c.Path);
    EXPECT_EQ(lines, c.Lines) << c.Path;
    for (const std::string& line : lines) {
      if (line.find(wide) != std::string::npos) continue;
      EXPECT_LE(line.size(), 79u) << line;
    }
  }
}

TEST(ManualNotice, EndsTheUsageScreenWithEveryOptionInItsSynopsis) {
  const std::vector<std::string>& usage = UsageLines();
  ASSERT_GE(usage.size(), 3u);
  EXPECT_EQ(usage.back(), ManualNoticeLines(ZANTU_MANUAL_PATH).back());
  std::string synopsis = usage[0] + usage[1];
  for (const char* option : {"[/P<path>]", "[/F<-|+><file>]", "[/L<#>]", "[/T<title>]", "[/N]",
                             "[/S<a|o><+|->]", "[/$]", "[/J]", "[/C<set>]"}) {
    EXPECT_NE(synopsis.find(option), std::string::npos) << option;
  }
  for (const std::string& line : usage) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
}  // namespace zantu
