// A test seam of the folder index's scan thread, apart from the workspace's
// other seams so that the many files that include the workspace need not see it.
#pragma once

#include <functional>

namespace vandrel {

// Called by a scan thread as it ends, after its last look for a rescan
// (replaces any earlier one; empty for none).
void set_scan_ending_hook(std::function<void()> hook);
// The hook set last; empty for none.
std::function<void()> scan_ending_hook();

}  // namespace vandrel
