#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "run/Stops.h"
#include "scan/Scan.h"
#include "text/Text.h"

namespace zantu {

void ListMessageFiles(RunState& state) {
  std::string& pattern = state.MsgFileList[1];
  pattern = ExpandPath(pattern);
  state.MsgPath = DirectoryPart(pattern);

  std::vector<std::string> names;
  if (!SearchDirectory(pattern, names) || names.empty())
    StopWithError(pattern + " does not exist!");

  for (const std::string& name : names) {
    ++state.MsgCount;
    if (state.MsgCount > MaxMessageFiles) {
      GoToPosition(1, CurrentRow() + 1);
      WriteLine("Too many messages!  Maximum " + IntegerField(MsgFileListSlots));
      EndRun(ExitFailure);
    }
    state.MsgFileList[state.MsgCount + 1] = state.MsgPath + name;
  }
}

}  // namespace zantu
