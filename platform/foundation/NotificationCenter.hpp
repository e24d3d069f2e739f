// The process's notification centre: named notifications posted synchronously to their observers.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace foundation {

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender, if any
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // Calls `handler` for every later notification of that name from any sender, on the posting thread,
  // for as long as `observer` lives (the centre holds it weakly). An observer may observe one name
  // several times; each registration is called.
  void addObserver(const std::shared_ptr<const void>& observer, std::string name, Handler handler);
  // Ends every registration of `observer`.
  void removeObserver(const void* observer);
  // Calls the handlers registered for `name`, in registration order, on the calling thread, and
  // returns when they have run. Handlers may add or remove observers.
  void post(const std::string& name, const void* object = nullptr);

  std::size_t observerCount(const std::string& name);

 private:
  struct Registration {
    std::weak_ptr<const void> observer;
    const void* identity;
    std::string name;
    std::shared_ptr<Handler> handler;
  };
  std::mutex mutex_;
  std::vector<Registration> registrations_;
};

}  // namespace foundation
