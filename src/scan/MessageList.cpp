#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "run/Stops.h"
#include "scan/Scan.h"

namespace zantu {

void ListMessageFiles(RunState& state) {
  std::string pattern = NamePart(state.MsgFileList[1]);
  HostPath area = FindHostPath(DirectoryPart(state.MsgFileList[1]));
  // The area's directory without a trailing separator, but for the root; another drive's, which
  // names nothing here, keeps its DOS form (D:\FIDO).
  bool onHost = area.State != HostPathState::OffHost;
  char separator = onHost ? '/' : '\\';
  std::string& directory = area.Path;
  std::size_t rootLength = onHost ? 1 : 3;
  if (directory.size() > rootLength && directory.back() == separator) directory.pop_back();
  std::string prefix = directory.back() == separator ? directory : directory + separator;
  state.MsgPath = directory;
  // The pattern is named as Linux tossers write the files' names; they match in any case.
  std::string shownPattern = prefix + "*.msg";
  state.MsgFileList[1] = shownPattern;

  if (area.State == HostPathState::Unreadable) StopWithReadError(area.UnreadableDirectory);
  std::vector<std::string> names;
  DirectoryListing listing = DirectoryListing::Missing;
  if (area.State == HostPathState::Found) listing = SearchDirectory(directory, pattern, names);
  if (listing == DirectoryListing::Unreadable) StopWithReadError(directory);
  if (listing == DirectoryListing::Missing || names.empty()) {
    StopWithError(shownPattern + " does not exist!");
  }

  // Such a list would not fit in memory with its names anyway.
  if (names.size() >= std::size_t(std::numeric_limits<std::int32_t>::max())) StopOutOfMemory();
  SizeMessageFileList(state, static_cast<std::int32_t>(names.size()) + 1);
  for (const std::string& name : names) {
    ++state.MsgCount;
    state.MsgFileList[state.MsgCount + 1] = prefix + name;
  }
}

}  // namespace zantu
