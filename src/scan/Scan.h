// Message base scanning: the message file list, the Fido message scan, the Squish data scan.
#pragma once

#include "run/RunState.h"

namespace zantu {

// Expands the pattern in slot 1, sets MsgPath and lists the matching message files.
void ListMessageFiles(RunState& state);
// The first origin line of every listed message file.
void ScanFidoMessages(RunState& state);
// Every origin line of the Squish data file.
void ScanSquishData(RunState& state);

}  // namespace zantu
