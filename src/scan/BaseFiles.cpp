#include "scan/BaseFiles.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/files/ReportFile.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "run/Stops.h"
#include "scan/Scan.h"

namespace zantu {

namespace {

// The files of a Squish or JAM base: the one found, whose directory they share, and its name
// with each extension, which is compared without regard to case.
std::string NamesOfBase(const std::string& baseFilePath,
                        std::initializer_list<std::string_view> extensions, BaseNames& names) {
  std::string stem = NamePart(BaseNameOf(baseFilePath));
  for (std::string_view extension : extensions)
    names.Names.push_back(stem + std::string(extension));
  return DirectoryPart(baseFilePath);
}

}  // namespace

std::string BaseNameOf(const std::string& baseFilePath) {
  return baseFilePath.substr(0, baseFilePath.size() >= 4 ? baseFilePath.size() - 4 : 0);
}

void StopWithMissingFile(const std::string& path) {
  HostPath found = FindHostPath(path);
  if (found.State == HostPathState::Unreadable) StopWithReadError(found.UnreadableDirectory);
  StopWithError(path + " does not exist!");
}

void RefuseReportInBase(const RunState& state) {
  if (!IsReportFileOpen(state.ReportFile)) return;
  BaseNames names;
  std::string directory;
  if (state.SquishMode) {
    // Only the data file is read, but a report in the index or the lastread file breaks the
    // base for every other program.
    directory = NamesOfBase(state.SquishDataPath, {".sqd", ".sqi", ".sql"}, names);
  } else if (state.JamMode) {
    directory = NamesOfBase(state.JamHeaderPath, {".jhr", ".jdx", ".jdt", ".jlr"}, names);
  } else {
    directory = FindHostPath(DirectoryPart(state.MsgFileList[1])).Path;
    names.Pattern = NamePart(state.MsgFileList[1]);
  }
  if (ReportGoesIntoBase(state.ReportFile, directory, names)) {
    StopWithError(state.ReportFileName + " is part of the message base!");
  }
}

}  // namespace zantu
