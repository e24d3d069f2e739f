/*
 * Each copy of an entry screen holds the same shared record of typed texts, so a press through any
 * copy stores its texts where every copy reads them, and buttons built afterwards start from them.
 */
#include "platform/OvraUI/Screen.hpp"

#include "platform/OvraUI/ScreenParts.hpp"

namespace OvraUI::detail {

EntryScreen::EntryScreen() : typed_(std::make_shared<SharedState<std::vector<std::string>>>()) {}

std::shared_ptr<uikit::ViewState> EntryScreen::displayState() const { return typed_; }

uikit::ViewButton EntryScreen::entryButton(
    std::string title, std::vector<std::string> fields,
    std::function<void(const std::vector<std::string>& texts)> action) const {
  uikit::ViewButton result{std::move(title), std::move(fields), {}, typed_->read()};
  // The closure keeps its own pointer to the shared state, so it still works if the screen is
  // dropped; texts are stored and announced before `action` runs.
  result.action = [typed = typed_, action = std::move(action)](const std::vector<std::string>& texts) {
    typed->update([&](std::vector<std::string>& shown) { shown = texts; });
    if (action) action(texts);
  };
  return result;
}

}  // namespace OvraUI::detail
