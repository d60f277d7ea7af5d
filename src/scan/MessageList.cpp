#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "run/Driver.h"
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
