#include "platform/foundation/Date.hpp"

#include <ctime>

namespace foundation {

Date Date::now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Date{static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9};
}

}  // namespace foundation
