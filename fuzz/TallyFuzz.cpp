// The whole tally on arbitrary origin texts: net/node extraction, both sorts with their
// reversals, merging and the file report, each stage checked against a model made straight
// from the rules (stable sorts over upper-cased texts, merging on 20-byte keys).
//
// Input: one byte of settings, one byte of report settings, then the origin texts separated
// by line feeds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "platform/console/SafeText.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "report/Report.h"
#include "run/Options.h"
#include "scan/Collect.h"
#include "scan/Parts.h"
#include "tally/Tally.h"
#include "text/Text.h"

namespace zantu::fuzz {
namespace {

// The address is what follows the last "(" and then the last space, cut at the first ")" and at an
// "@" that is not its first byte; a missing zone or point is then supplied. " Foo
// (2:5020/1042@fidonet)" gives "2:5020/1042.0". The "/" is looked for in the whole text before
// anything is cut, so " a/b (x)" gives "0:x.0", while a text without one ends as "0:[UnKnown].0".
std::string ModelAddress(std::string text) {
  if (text.find('/') == std::string::npos) text = "[UnKnown]";
  for (std::size_t at; (at = text.find('(')) != std::string::npos;) text.erase(0, at + 1);
  for (std::size_t at; (at = text.find(' ')) != std::string::npos;) text.erase(0, at + 1);
  if (std::size_t at = text.find(')'); at != std::string::npos) text.erase(at);
  if (std::size_t at = text.find('@'); at != std::string::npos && at >= 1) text.erase(at);
  // Both additions are cut at 80 bytes, so an address that already fills them loses its ".0".
  if (text.find(':') == std::string::npos) text = ("0:" + text).substr(0, 80);
  if (text.find('.') == std::string::npos) text = (text + ".0").substr(0, 80);
  return text;
}

// Descending is the ascending stable sort turned round, not a sort with the opposite comparison,
// so equal entries change their order too: counts a2, b1, c2 give c2, a2, b1.
void ModelSort(std::vector<ModelEntry>& table, bool byText, bool descending) {
  if (byText) {
    std::vector<std::pair<std::string, ModelEntry>> keyed;
    for (const ModelEntry& entry : table) keyed.emplace_back(UpperCased(entry.Text), entry);
    // std::string compares its bytes as unsigned values, the shorter prefix first.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    for (std::size_t at = 0; at < table.size(); ++at) table[at] = keyed[at].second;
  } else {
    std::stable_sort(table.begin(), table.end(),
                     [](const ModelEntry& a, const ModelEntry& b) { return a.Count < b.Count; });
  }
  if (descending) std::reverse(table.begin(), table.end());
}

// Only neighbours are compared, so the table must already be sorted by text. The first entry of a
// group lends its text to the result, and texts that differ only after their 20th byte become one.
std::vector<ModelEntry> ModelMerge(const std::vector<ModelEntry>& table) {
  std::vector<ModelEntry> merged;
  auto key = [](const ModelEntry& entry) { return UpperCased(entry.Text).substr(0, 20); };
  for (const ModelEntry& entry : table) {
    if (!merged.empty() && key(merged.back()) == key(entry)) {
      // Adds one rather than the entry's count: the model still holds one entry per origin here.
      merged.back().Count += 1;
    } else {
      merged.push_back(entry);
    }
  }
  return merged;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The percentage that an entry line shows after its first `before` bytes, within rounding of
// the exact share.
void CheckPercentage(std::string_view line, std::size_t before, const ModelEntry& entry,
                     std::int32_t total, std::string_view input) {
  Check(line.size() > before && line.ends_with("%"), "an entry line without %", input);
  std::string number(line.substr(before, line.size() - 1 - before));
  std::size_t digits = number.find_first_not_of(' ');
  Check(digits != std::string::npos, "an entry line without its percentage", input);
  number.erase(0, digits);
  // The shortest number accepted is of the form "0.50". Allowing digits and dots alone keeps
  // signs, exponents and words such as "inf" from reaching strtod, which would take them.
  Check(number.find_first_not_of("0123456789.") == std::string::npos && number.size() >= 4 &&
            number[number.size() - 3] == '.',
        "a percentage that is not a number with two decimals", input);
  double shown = std::strtod(number.c_str(), nullptr);
  double exact = 100.0 * entry.Count / total;
  // Half of the second decimal, with a little room for the error of the doubles: 1 of 3 shows as
  // 33.33, which is 0.0033 off.
  Check(std::fabs(shown - exact) <= 0.005 + 1e-9, "a percentage off by more than rounding", input);
}

}  // namespace
}  // namespace zantu::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zantu::fuzz::PrepareHarness();
  return 0;
}

// The same origins go into two tables: state counts them by distinct text, literal holds one entry
// for each. The model follows literal step by step, and its final form is then what state's tally
// and report are held to, so literal's part has to come first.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zantu;
  using namespace zantu::fuzz;
  // Both settings bytes must be there; an input of just those two is a tally of no origins.
  if (size < 2) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  unsigned char settings = data[0], report = data[1];

  RunState state;
  AllocateTables(state);
  state.NodeNumbersOnly = (settings & 1) != 0;
  state.SortByOrigin = (settings & 2) == 0;
  state.Descending = (settings & 4) != 0;
  // Gives -3 to 10, so zero and negative spacings are tried as well.
  state.LineSpacing = static_cast<std::int16_t>((settings >> 3) % 14 - 3);
  state.CustomTitle = (report & 1) != 0;
  if (state.CustomTitle) {
    // The title takes up to 34 bytes from the start of the origin texts, which are read again as
    // origins below.
    state.TitleText.Store(
        FrameTitle(bytes.substr(2, (report >> 1) % 35), state.NodeNumbersOnly ? 40 : 78));
  }
  // Collected as the scans collect: counted in a table of their own, then merged.
  std::vector<ModelEntry> model;
  std::string_view texts = bytes.substr(2);
  std::size_t start = 0;
  std::vector<PartTable> tables(1);
  // An empty line counts as an origin, but a line feed at the very end starts no further one:
  // "a\n\nb\n" holds three.
  while (start < texts.size()) {
    std::size_t end = texts.find('\n', start);
    if (end == std::string_view::npos) end = texts.size();
    std::string_view text = texts.substr(start, end - start);
    OriginText stored = StoredOriginText(text);
    // Places count from 1 in the order of the input; the model's size serves as the counter, so
    // this comes before the push below.
    CountKey(tables[0], OriginKey{stored.View()}, PlaceOf(0, model.size() + 1));
    // The space in front takes one of the capacity's bytes, so a text that fills the capacity
    // loses its last byte.
    model.push_back({(" " + std::string(text)).substr(0, OriginTextCapacity), 1});
    start = end + 1;
  }
  std::uint64_t origins[] = {model.size()};
  StoreMergedOrigins(state, MergePartTables(state, tables, origins));
  CheckTable(state, Collapsed(model), "collected origins", bytes);
  Check(state.OriginsCollected == std::int32_t(model.size()), "OriginsCollected is not the number",
        bytes);
  std::int32_t collected = state.OriginsCollected;

  // The tally's steps one by one, on a table of one entry per origin.
  RunState literal;
  AllocateTables(literal);
  literal.NodeNumbersOnly = state.NodeNumbersOnly;
  literal.SortByOrigin = state.SortByOrigin;
  literal.Descending = state.Descending;
  FillTable(literal, model);
  if (literal.NodeNumbersOnly) {
    ExtractNetNodes(literal);
    for (ModelEntry& entry : model) entry.Text = ModelAddress(entry.Text);
    CheckTable(literal, model, "net/node extraction differs from the model", bytes);
  }
  // Sorted by text even when the activity order is wanted, since merging needs equal texts side by
  // side.
  SortOrigins(literal, "Origin_Sort");
  ModelSort(model, true, literal.Descending);
  CheckTable(literal, model, "the text sort differs from the model", bytes);
  MergeDuplicates(literal);
  model = ModelMerge(model);
  CheckTable(literal, model, "merging differs from the model", bytes);
  Check(literal.TotalOrigins == collected, "TotalOrigins is not the number collected", bytes);
  // Stable sorting lets the text order decide between equal counts. Descending turns the table
  // round twice: A1, B1, C2 become C2, B1, A1 by text, then C2, A1, B1 by activity, so ties read
  // upwards again.
  if (!literal.SortByOrigin) {
    SortOrigins(literal, "Activity_Sort");
    ModelSort(model, false, literal.Descending);
    CheckTable(literal, model, "the activity sort differs from the model", bytes);
  }
  ReleaseRun(literal);

  // The run's own way: an entry per distinct text, counted, gives the same tally.
  if (state.Descending) OrderByLatestOrigin(state);
  if (state.NodeNumbersOnly) ExtractNetNodes(state);
  SortOrigins(state, "Origin_Sort");
  MergeDuplicates(state);
  Check(state.TotalOrigins == collected, "TotalOrigins of the counted table is not the number",
        bytes);
  if (!state.SortByOrigin) SortOrigins(state, "Activity_Sort");
  CheckTable(state, model, "the tally of the counted table differs from the model", bytes);

  // Counted before the report is created, so that a report left open shows at the end.
  int descriptors = OpenDescriptors();
  EmptySandbox();
  state.ReportFileName = FindHostPath(SandboxPath("report.txt")).Path;
  Check(CreateReportFile(state.ReportFile, state.ReportFileName), "cannot create the report");
  int code = 0;
  bool written = false;
  bool returned = RunsThrough([&] { written = WriteReport(state); }, code);
  Check(returned && written, "the report was not written", bytes);
  std::string file = ReadWholeFile(SandboxPath("report.txt"));
  if (state.OriginCount == 0) {
    Check(file.empty(), "a report of nothing", bytes);
  } else {
    // Header, lines and summary come from the program's own functions, so the final comparison
    // proves their order, spacing and line ends; what an entry line holds is checked separately in
    // the loop.
    std::string expected = ReportHeader(state, ReportForm::File);
    for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
      const OriginEntry& entry = state.OriginTable[number];
      std::string line = EntryLine(state, entry);
      std::size_t before = state.NodeNumbersOnly ? line.rfind(" msg") + 4 : entry.Text.Length;
      CheckPercentage(line, before, model[std::size_t(number - 1)], state.TotalOrigins, bytes);
      std::size_t width = state.NodeNumbersOnly ? 38 : 77;
      // A longer text pushes the percentage out of its column, so only lines that fit have a fixed
      // width: 70 bytes of text and the 7 of "100.00%" make 77.
      std::size_t fits = state.NodeNumbersOnly
                             ? entry.Text.Length + IntegerField(entry.Count).size() <= 23
                             : entry.Text.Length <= 70;
      if (fits) Check(line.size() == width, "an entry line out of its columns", bytes);
      // Written with the origin's control bytes in their safe form.
      OutputText form = state.DecodeCharsets ? OutputText::Utf8 : OutputText::Bytes;
      Check(!HoldsControls(SafeText(line, form), form), "a control left in a line", bytes);
      expected += EntrySpacing(state) + SafeText(line, form) + "\r\n";
    }
    // The last occurrence is the summary's, as an origin text may hold the same words. The time is
    // taken from the file, because the clock cannot be foretold; 9 is the length of " msgs on ".
    std::size_t at = file.rfind(" msgs on ");
    Check(at != std::string::npos && at + 9 + 15 <= file.size(), "a summary without its time",
          bytes);
    std::string timestamp = file.substr(at + 9, 15);
    expected += ReportSummary(state, ReportForm::File, state.OriginCount, timestamp);
    Check(file == expected, "the report file differs from its lines", bytes);
  }
  ReleaseRun(state);
  Check(OpenDescriptors() == descriptors, "a descriptor left open", bytes);
  return 0;
}
