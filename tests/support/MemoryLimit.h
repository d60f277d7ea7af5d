// Memory running out at a chosen point, through the platform allocator's seam.
#pragma once

#include <cstddef>

namespace zantu::testing {

// From now on the platform allocator refuses a block once budget bytes have been handed out in
// all (blocks given back do not count back); LimitMemory(0) refuses everything. UnlimitMemory
// ends it.
void LimitMemory(std::size_t budget);
void UnlimitMemory();

}  // namespace zantu::testing
