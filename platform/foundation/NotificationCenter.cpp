/*
 * Keeps one locked list of registrations. Each holds its observer weakly and its handler through a
 * shared pointer. post copies the matching live registrations out while holding the lock and calls
 * them after releasing it, so a handler can call addObserver or removeObserver without blocking on
 * the mutex.
 */
#include "platform/foundation/NotificationCenter.hpp"

#include <algorithm>

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never deleted, so a post made during static destruction still finds a live centre.
  static auto* center = new NotificationCenter;
  return *center;
}

void NotificationCenter::addObserver(const std::shared_ptr<const void>& observer, std::string name,
                                     Handler handler) {
  std::lock_guard lock(mutex_);
  // The raw pointer is stored beside the weak one, so removeObserver can match by address even
  // after the observer has expired.
  registrations_.push_back(
      {observer, observer.get(), std::move(name), std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const Registration& entry) { return entry.identity == observer; });
}

void NotificationCenter::post(const std::string& name, const void* object) {
  std::vector<std::pair<std::shared_ptr<const void>, std::shared_ptr<Handler>>> targets;
  {
    std::lock_guard lock(mutex_);
    // Expired registrations are erased only here. observerCount skips them but leaves them in the
    // list.
    std::erase_if(registrations_, [](const Registration& entry) { return entry.observer.expired(); });
    for (const auto& entry : registrations_) {
      if (entry.name != name) continue;
      // Keep the observer alive while its handler runs.
      if (auto observer = entry.observer.lock()) targets.emplace_back(std::move(observer), entry.handler);
    }
  }
  const Notification notification{name, object};
  // Runs outside the lock on the copies taken above. A registration removed by an earlier handler
  // in this loop still receives this notification.
  for (auto& [observer, handler] : targets) (*handler)(notification);
}

std::size_t NotificationCenter::observerCount(const std::string& name) {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(registrations_.begin(), registrations_.end(), [&](const auto& entry) {
    return entry.name == name && !entry.observer.expired();
  }));
}

}  // namespace foundation
