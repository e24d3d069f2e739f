// What the screens of this library have in common.
//
// Each screen is a value (uikit::View) built with its actions and shown through a
// uikit::UIHostingController. Copies of a screen keep the actions they were given and share its
// display state: a change made through any copy shows on every hosted copy. Actions are called on
// the main thread, when the user presses the screen's buttons (or when the screen appears, for an
// appear action); an absent action makes its button do nothing. A screen value may be copied, kept
// and dropped on any thread, and its display-state operations work from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/View.hpp"

namespace OvraUI {

namespace detail {

template <class Fields>
class SharedState;

// A screen without an appear action and without display state of its own.
struct StillScreen {
  void appeared() const {}
  std::shared_ptr<uikit::ViewState> displayState() const { return nullptr; }
};

// A screen with text fields, which show what was last typed into them; copies share it.
class EntryScreen {
 public:
  void appeared() const {}
  std::shared_ptr<uikit::ViewState> displayState() const;

 protected:
  EntryScreen();
  // A button with the text fields `fields`, showing what was last typed into them: a press keeps
  // its texts there, then calls `action` when there is one.
  uikit::ViewButton entryButton(std::string title, std::vector<std::string> fields,
                                std::function<void(const std::vector<std::string>& texts)> action) const;

 private:
  std::shared_ptr<SharedState<std::vector<std::string>>> typed_;
};

// The actions of a question screen: continue, back, and sorry (the user cannot go on).
struct ContinueBackSorry : StillScreen {
  ContinueBackSorry(std::function<void()> onContinue, std::function<void()> onNavigateBack,
                    std::function<void()> onSorry)
      : onContinue(std::move(onContinue)),
        onNavigateBack(std::move(onNavigateBack)),
        onSorry(std::move(onSorry)) {}

  std::function<void()> onContinue;
  std::function<void()> onNavigateBack;
  std::function<void()> onSorry;
};

}  // namespace detail

}  // namespace OvraUI
