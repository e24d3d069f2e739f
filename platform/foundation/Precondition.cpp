#include "platform/foundation/Precondition.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace foundation {

void preconditionFailure(std::string_view message) {
  std::string line = "Fatal error: ";
  line += message;
  line += "\n";
  // Straight to the stream: the process ends here, whatever console capture a test holds.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace foundation
