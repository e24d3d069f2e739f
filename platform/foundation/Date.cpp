/*
 * Gives the wall-clock time, or the time from an installed date source instead.
 */
#include "platform/foundation/Date.hpp"

#include <ctime>
#include <mutex>

#include "platform/foundation/internal/Seams.hpp"

namespace foundation {
namespace {

struct DateSource {
  std::mutex mutex;
  std::function<Date()> source;
};

DateSource& dateSource() {
  static auto* state = new DateSource;  // outlives threads still reading the clock at exit
  return *state;
}

}  // namespace

Date Date::now() {
  std::function<Date()> source;
  {
    auto& state = dateSource();
    std::lock_guard lock(state.mutex);
    // The source is copied here and called outside the lock, so a source that installs another
    // source does not deadlock.
    source = state.source;
  }
  if (source) return source();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Seconds plus nanoseconds as a fraction: 10 s and 500000000 ns give 10.5.
  return Date{static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9};
}

void internal::setDateSource(std::function<Date()> source) {
  auto& state = dateSource();
  std::lock_guard lock(state.mutex);
  state.source = std::move(source);
}

}  // namespace foundation
