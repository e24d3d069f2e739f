/*
 * ViewState holds subscriptions weakly, so dropping a token ends observation. changed() copies the
 * live ones under the lock, then calls them outside it, directly on the main thread or posted to
 * the main queue. AnyView::perform looks up a button in a freshly built body.
 */
#include "platform/uikit/View.hpp"

#include <algorithm>

#include "platform/dispatch/Dispatch.hpp"

namespace uikit {

ViewState::Token ViewState::observe(Observer observer) {
  auto subscription = std::make_shared<Subscription>(Subscription{std::move(observer)});
  std::lock_guard lock(observersMutex_);
  // Dead subscriptions are pruned on each observe, so the list does not grow with dropped tokens.
  std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
  observers_.push_back(subscription);
  return subscription;
}

void ViewState::changed() {
  std::vector<std::shared_ptr<Subscription>> live;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& weak : observers_) {
      if (auto subscription = weak.lock()) live.push_back(std::move(subscription));
    }
  }
  // The lock is released by now, so an observer may call observe without blocking on
  // observersMutex_.
  for (auto& subscription : live) {
    if (dispatch::isMainThread()) {
      subscription->observer();
    } else {
      // Views are main-thread objects: redraw there. Ends quietly if the observer went meanwhile.
      dispatch::mainQueue()->async([weak = std::weak_ptr<Subscription>(subscription)] {
        if (auto alive = weak.lock()) alive->observer();
      });
    }
  }
}

bool AnyView::perform(std::string_view buttonTitle, const std::vector<std::string>& texts) const {
  const ViewBody content = body();
  const auto button =
      std::find_if(content.buttons.begin(), content.buttons.end(),
                   [&](const ViewButton& candidate) { return candidate.title == buttonTitle; });
  // With duplicate titles the first button is used; a button with one field given no texts gives
  // false. An empty action still gives true.
  if (button == content.buttons.end() || button->fields.size() != texts.size()) return false;
  if (button->action) button->action(texts);
  return true;
}

}  // namespace uikit
