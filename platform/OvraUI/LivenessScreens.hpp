// The screens of the liveness check (see Screen.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/OvraUI/Screen.hpp"
#include "platform/uikit/View.hpp"

namespace OvraUI {

// The first screen: what the check is about. Its lines end with the state it was built with
// ("State: false"), which its picture leaves out. Buttons "Get started" and "Back".
class LivenessIntroductionView : public detail::StillScreen {
 public:
  LivenessIntroductionView(bool state, std::function<void()> onGettingStarted,
                           std::function<void()> onNavigateBack);

  bool state;
  std::function<void()> onGettingStarted;
  std::function<void()> onNavigateBack;

  uikit::ViewBody body() const;
};

// The camera screen laid over the camera picture: the challenge the user is asked to perform and
// whether the last one passed. Its lines tell the state ("Challenge: TurnLeft", "Is passed: true",
// "Highlight: passed"); its picture tells the user in words what to do. Button "Back".
class LivenessView {
 public:
  LivenessView(std::function<void()> onAppeared, std::function<void()> onNavigateBack);

  std::function<void()> onAppeared;  // optional: called each time the screen appears
  std::function<void()> onNavigateBack;

  // Shows a challenge (its raw value, such as "TurnLeft") and whether it came without an error. Any
  // thread; the hosted copies redraw on the main thread.
  void onChallengeChanged(const std::string& challenge, bool isPassed) const;
  // Highlights the screen as passed (true) or failed (false). Any thread, as above.
  void onHighlight(bool isPassed) const;

  uikit::ViewBody body() const;
  void appeared() const;
  std::shared_ptr<uikit::ViewState> displayState() const;

 private:
  struct Display {
    std::string challenge;          // a challenge's raw value; empty before the first
    bool isPassed = false;          // the challenge was announced without an error
    std::optional<bool> highlight;  // the last status: passed (true) or timed out (false)
    bool highlightIsNews = false;   // no other challenge was shown since the highlight came
  };
  // What the user reads of the state: what to do now, and how the last challenge went.
  static std::vector<std::string> wordsFor(const Display& shown);

  std::shared_ptr<detail::SharedState<Display>> state_;
};

// Shown when the selfie was not verified: how many retries are left. Buttons "Get started" and
// "Back".
class LivenessVerificationFailedView : public detail::StillScreen {
 public:
  LivenessVerificationFailedView(std::int64_t remainingRetryNumber, std::function<void()> onGettingStarted,
                                 std::function<void()> onNavigationBack);

  std::int64_t remainingRetryNumber;
  std::function<void()> onGettingStarted;
  std::function<void()> onNavigationBack;

  uikit::ViewBody body() const;
};

}  // namespace OvraUI
