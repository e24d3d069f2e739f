/*
 * Drives a host app's screens in a test: a window shows a root controller that tracks whether it
 * appears, and helpers read the visible screen's title and labelled lines into a short state text,
 * tap buttons, wait on the main run loop and save PNG pictures of the window. drive loops until a
 * condition holds, reporting each new state and waiting up to 100 ms per pass for it to change;
 * leaveFlow presses Back until nothing is presented, and awaitOwnScreen waits for the root to show
 * again. The constructor sets the main screen's bounds before making the window, and the
 * destructor takes the root out of the window.
 */
#include "examples/host_app/HostScreens.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "ovra_ios_sdk/core/Print.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/uikit/UIGraphics.hpp"
#include "platform/uikit/UIImage.hpp"
#include "platform/uikit/UIScreen.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "platform/uikit/UserActions.hpp"

namespace host {

namespace {

// "Liveness camera: TurnLeft" -> "liveness-camera-turnleft"
std::string fileNameOf(const std::string& name) {
  // Each run of other characters becomes one dash and no dash leads; trailing dashes are trimmed
  // after, and an empty result becomes "screen".
  std::string slug;
  for (unsigned char c : name) {
    if (std::isalnum(c)) {
      slug += static_cast<char>(std::tolower(c));
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "screen" : slug;
}

}  // namespace

// The host's own screen, which knows whether it shows: a full-screen flow takes it out of the window
// until the flow's closing transition ends.
class HostScreens::RootController final : public uikit::UIViewController {
 public:
  bool shown() const { return shown_; }
  void viewDidAppear(bool) override { shown_ = true; }
  void viewWillDisappear(bool) override { shown_ = false; }

 private:
  bool shown_ = false;
};

// A phone's screen, in points.
constexpr foundation::CGRect screenBounds{{0, 0}, {390, 844}};

HostScreens::HostScreens(std::filesystem::path pictureFolder)
    : pictureFolder_(std::move(pictureFolder)), root_(std::make_shared<RootController>()) {
  // The screens lay themselves out in the main screen's bounds.
  uikit::UIScreen::main()->setBounds(screenBounds);
  // The window is made after the main screen's bounds are set, with the same bounds.
  window_ = std::make_shared<uikit::UIWindow>(screenBounds);
  std::filesystem::create_directories(pictureFolder_);
  root_->view()->setBackgroundColor(uikit::UIColor::white());
  window_->setRootViewController(root_);
}

HostScreens::~HostScreens() { window_->setRootViewController(nullptr); }

std::shared_ptr<uikit::UIViewController> HostScreens::root() const { return root_; }

std::optional<uikit::ViewBody> HostScreens::visible() const {
  auto screen = uikit::visibleScreen(root_);
  if (!screen) return std::nullopt;
  return screen->body();
}

bool HostScreens::presenting() const { return root_->presentedViewController() != nullptr; }

// E.g. title "Liveness camera" with the line "Challenge: TurnLeft" gives "Liveness camera:
// TurnLeft"; any non-empty Alert line adds " (alert)".
std::string HostScreens::state() const {
  const auto body = visible();
  auto state = titleOf(body);
  if (const auto challenge = lineValue(body, "Challenge"); !challenge.empty()) state += ": " + challenge;
  if (!lineValue(body, "Alert").empty()) state += " (alert)";
  return state;
}

// Returns false only on timeout; onNewState runs on the first pass and then whenever the state
// text differs, eachTurn runs every pass, and runUntil keeps main-loop work going while it waits.
bool HostScreens::drive(const Driving& driving, std::chrono::milliseconds timeout) {
  const auto giveUp = std::chrono::steady_clock::now() + timeout;
  std::string shown;
  bool first = true;
  while (!driving.finished()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    const auto now = state();
    if (first || now != shown) {
      first = false;
      shown = now;
      driving.onNewState(now);
    }
    if (driving.eachTurn) driving.eachTurn();
    dispatch::runUntil([&] { return driving.finished() || state() != shown; },
                       std::chrono::milliseconds(100));
  }
  return true;
}

void HostScreens::leaveFlow() {
  // At most six Back presses; after each, it waits up to two seconds for the presentation to end
  // or the state to change before pressing again.
  for (int presses = 0; presses < 6 && presenting(); ++presses) {
    const auto before = state();
    tap("Back");
    dispatch::runUntil([&] { return !presenting() || state() != before; }, std::chrono::seconds(2));
  }
  // Waiting on ownScreenShows as well covers the root's own appearance, which can come after the
  // presentation ends.
  dispatch::runUntil([&] { return ownScreenShows(); }, std::chrono::seconds(2));
}

bool HostScreens::tap(const std::string& button, const std::vector<std::string>& texts) {
  return uikit::performAction(root_, button, texts);
}

std::filesystem::path HostScreens::savePicture(const std::string& name) {
  const auto bounds = window_->bounds();
  uikit::UIGraphicsBeginImageContext(bounds.size);
  // A PNG is made only if the hierarchy drew; the image context is ended in either case before the
  // throw below.
  const bool drawn = window_->drawHierarchy(bounds, true);
  const auto image = uikit::UIGraphicsGetImageFromCurrentImageContext();
  uikit::UIGraphicsEndImageContext();
  const auto png = drawn ? uikit::UIImagePNGRepresentation(image) : std::nullopt;
  if (!png) throw std::runtime_error("cannot draw the screen \"" + name + "\"");

  char number[16];
  // The counter is raised before formatting, so the first picture is "01-", and the third of
  // "Liveness camera: TurnLeft" is 03-liveness-camera-turnleft.png.
  std::snprintf(number, sizeof number, "%02d", ++picturesTaken_);
  const auto path = pictureFolder_ / (std::string(number) + "-" + fileNameOf(name) + ".png");
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // A failed open or write leaves the stream failed, which the flush check reports.
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
  ovra::print("   picture: " + path.string());
  return path;
}

bool HostScreens::ownScreenShows() const { return root_->shown() && !presenting(); }

void HostScreens::awaitOwnScreen(std::chrono::milliseconds timeout) {
  if (!dispatch::runUntil([&] { return ownScreenShows(); }, timeout)) {
    throw std::runtime_error("the host's screen did not show again (showing \"" + titleOf(visible()) + "\")");
  }
}

std::string titleOf(const std::optional<uikit::ViewBody>& body) { return body ? body->title : ""; }

// Returns "" both when nothing shows and when no line has the label, so callers cannot tell these
// from an empty value.
std::string lineValue(const std::optional<uikit::ViewBody>& body, const std::string& label) {
  if (!body) return "";
  const std::string prefix = label + ": ";
  for (const auto& line : body->lines) {
    // rfind at position 0 tests for a prefix; the first matching line wins and its text after
    // "Label: " is returned.
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

}  // namespace host
