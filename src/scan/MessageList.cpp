/*
 * Turns the pattern in slot 1 of MsgFileList into the list of files that match it, each stored
 * with the pattern's directory in front, and stops the run when nothing matches.
 */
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
  std::string pattern = ExpandPath(state.MsgFileList[1]);
  state.MsgFileList[1] = pattern;
  state.MsgPath = DirectoryPart(pattern);

  std::vector<std::string> names;
  if (!SearchDirectory(pattern, names) || names.empty())
    StopWithError(pattern + " does not exist!");

  // Such a list would not fit in memory with its names anyway.
  if (names.size() >= std::size_t(std::numeric_limits<std::int32_t>::max())) StopOutOfMemory();
  // Slot 1 keeps the pattern: with MsgCount at 0 on entry, three names go to slots 2 to 4.
  SizeMessageFileList(state, static_cast<std::int32_t>(names.size()) + 1);
  for (const std::string& name : names) {
    ++state.MsgCount;
    state.MsgFileList[state.MsgCount + 1] = state.MsgPath + name;
  }
}

}  // namespace zantu
