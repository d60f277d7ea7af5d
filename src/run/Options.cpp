// Placeholder; replaced by the real option parser.
#include "run/Options.h"

#include "run/Driver.h"

namespace zantu {

void ParseOptions(RunState& state, const std::vector<std::string>& words) {
  AllocateTables(state);
  state.MsgFileList[1] = "*.Msg";
  if (words.empty()) StopWithError("Nothing to do!");
}

std::string FrameTitle(std::string_view title, int) { return std::string(title); }

}  // namespace zantu
