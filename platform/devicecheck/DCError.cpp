/*
 * Formats an error, for example Error Domain=com.apple.devicecheck.error Code=3 "(null)" for
 * invalidKey without description.
 */
#include "platform/devicecheck/DCError.hpp"

namespace devicecheck {

std::string DCError::description() const {
  return std::string("Error Domain=") + DCErrorDomain + " Code=" + std::to_string(static_cast<int>(code_)) +
         " \"" + localizedDescription_.value_or("(null)") + "\"";
}

}  // namespace devicecheck
