// The output lock itself: the kit's routines hold it; a door holds an
// OutputLockGuard instead.
#pragma once

#include <mutex>
#include <portico/door/output/output.h>

namespace portico {

/// The output lock itself. A door holds an OutputLockGuard rather than this.
std::recursive_mutex& OutputLock();

}  // namespace portico
