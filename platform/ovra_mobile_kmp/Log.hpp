// Internal: the core's log. Lines go to the installed log hooks on the core's log thread, in the
// order logged; without a hook they are dropped. Safe from any thread.
#pragma once

#include <exception>
#include <string>

namespace ovra_mobile_kmp::detail {

void logDebug(std::string message);
void logError(std::string message, std::exception_ptr error);

}  // namespace ovra_mobile_kmp::detail
