// Acting as the user, as a UI test or an accessibility client does: find the screen on top of what
// is presented and press one of its buttons. For tests and example hosts; the SDK never calls it.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/View.hpp"

namespace uikit {

// The screen the user sees on top in the window that shows the stack holding `controller` (usually
// the host's own root controller): the hosted screen drawn last in that window's view tree. Empty
// when no window shows that stack (a dismissed controller, a host outside any window) or the window
// shows no hosted screen. While a transition runs, the screen it leaves is still the one seen.
std::optional<AnyView> visibleScreen(const std::shared_ptr<UIViewController>& controller);

// Presses the button titled `buttonTitle` on visibleScreen(controller), with one text per field of
// the button. Gives false, and does nothing, when there is no screen, no such button, or the number
// of texts differs.
bool performAction(const std::shared_ptr<UIViewController>& controller, std::string_view buttonTitle,
                   const std::vector<std::string>& texts = {});

}  // namespace uikit
