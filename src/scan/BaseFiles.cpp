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

// The files of a Squish or JAM base: MsgPath with each extension, in its host directory.
std::string NamesOfBase(const RunState& state, std::initializer_list<std::string_view> extensions,
                        BaseNames& names) {
  std::string directory;
  for (std::string_view extension : extensions) {
    std::string path = FindHostPath(state.MsgPath + std::string(extension)).Path;
    directory = DirectoryPart(path);
    names.Names.push_back(NamePart(path));
  }
  return directory;
}

}  // namespace

void RefuseReportInBase(const RunState& state) {
  if (!IsReportFileOpen(state.ReportFile)) return;
  BaseNames names;
  std::string directory;
  if (state.SquishMode) {
    // Only the data file is read, but a report in the index or the lastread file breaks the
    // base for every other program.
    directory = NamesOfBase(state, {".sqd", ".sqi", ".sql"}, names);
  } else if (state.JamMode) {
    directory = NamesOfBase(state, {".jhr", ".jdx", ".jdt", ".jlr"}, names);
  } else {
    directory = FindHostPath(DirectoryPart(state.MsgFileList[1])).Path;
    names.Pattern = NamePart(state.MsgFileList[1]);
  }
  if (ReportGoesIntoBase(state.ReportFile, directory, names)) {
    StopWithError(state.ReportFileName + " is part of the message base!");
  }
}

}  // namespace zantu
