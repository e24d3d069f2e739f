// Programming errors of a caller of a platform service.
#pragma once

#include <string_view>

namespace foundation {

// Writes "Fatal error: " and the message to standard error and stops the process. For misuse that
// would otherwise corrupt memory or state: an object touched on the wrong thread, an unbalanced
// lock, access outside a locked region.
[[noreturn]] void preconditionFailure(std::string_view message);

// Stops the process with `message` when `condition` is false.
inline void precondition(bool condition, std::string_view message) {
  if (!condition) preconditionFailure(message);
}

}  // namespace foundation
