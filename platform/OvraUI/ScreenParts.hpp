// Pieces the screens of this library are made of. Internal to the library.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "platform/uikit/View.hpp"

namespace OvraUI::detail {

// Display state that the copies of one screen share.
template <class Fields>
class SharedState final : public uikit::ViewState {
 public:
  Fields read() const {
    std::lock_guard lock(mutex());
    return fields_;
  }

  template <class Change>
  void update(Change change) {
    {
      std::lock_guard lock(mutex());
      change(fields_);
    }
    changed();
  }

 private:
  Fields fields_{};
};

// A button without text fields that calls `action` when it has one.
inline uikit::ViewButton button(std::string title, std::function<void()> action) {
  uikit::ViewButton result{std::move(title), {}, {}};
  if (action) result.action = [action = std::move(action)](const std::vector<std::string>&) { action(); };
  return result;
}

inline std::string yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace OvraUI::detail
