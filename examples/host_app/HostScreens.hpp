// The host's window and what the example does with the screens the SDK shows in it: read the screen
// on top, press its buttons as the user would, and keep a PNG picture of each screen passed through.
// Main thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/View.hpp"

namespace uikit {
class UIViewController;
class UIWindow;
}  // namespace uikit

namespace host {

class HostScreens {
 public:
  // A phone-sized window showing the host's own root controller. Pictures go to `pictureFolder`,
  // which is made when missing.
  explicit HostScreens(std::filesystem::path pictureFolder);
  ~HostScreens();

  // The host's root controller: the SDK's flows are presented from it.
  std::shared_ptr<uikit::UIViewController> root() const;
  const std::filesystem::path& pictureFolder() const { return pictureFolder_; }

  // The screen the user sees on top of the root, if any (none while only the host's own view shows).
  std::optional<uikit::ViewBody> visible() const;
  // Whether a flow is presented over the root.
  bool presenting() const;
  // What the user sees: the visible screen's title and, on a screen that shows a challenge, the
  // challenge ("Liveness camera: TurnLeft"), marked " (alert)" while the screen shows an alert; ""
  // while only the host's own view shows.
  std::string state() const;
  // Presses the button on the visible screen; gives whether there was one to press.
  bool tap(const std::string& button, const std::vector<std::string>& texts = {});

  // Draws the window into a PNG file named after `name` (numbered in the order taken) in the picture
  // folder, prints its path, and gives it. Throws when the picture cannot be made or written.
  std::filesystem::path savePicture(const std::string& name);

  // How the host goes through a flow's screens.
  struct Driving {
    std::function<void(const std::string& state)> onNewState;  // each time state() changes
    std::function<void()> eachTurn;                            // about ten times a second; optional
    std::function<bool()> finished;
  };
  // Runs the main run loop, acting as `driving` says, until it is finished; gives false when
  // `timeout` passed first.
  bool drive(const Driving& driving, std::chrono::milliseconds timeout);
  // Leaves the presented flow through its "Back" buttons (a few presses at most) and waits a little
  // for the host's own view; never throws.
  void leaveFlow();

  // Whether the host's own view shows, with nothing presented over it.
  bool ownScreenShows() const;
  // Runs the main run loop until the host's own view shows again, with nothing presented over it
  // (a flow's closing transition has ended: only then may the host present another); throws after
  // `timeout`.
  void awaitOwnScreen(std::chrono::milliseconds timeout);

 private:
  std::filesystem::path pictureFolder_;
  std::shared_ptr<uikit::UIWindow> window_;
  class RootController;
  std::shared_ptr<RootController> root_;
  int picturesTaken_ = 0;
};

// The title of a screen, or "" for none.
std::string titleOf(const std::optional<uikit::ViewBody>& body);
// The text after "`label`: " on the screen's first line that starts so, or "".
std::string lineValue(const std::optional<uikit::ViewBody>& body, const std::string& label);

}  // namespace host
