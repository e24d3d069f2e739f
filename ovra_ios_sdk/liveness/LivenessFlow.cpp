// The SDK's liveness flow: introduction, camera screen and failed screen in a navigation controller
// of the flow's own, with the retry counter kept in the account's settings. Main thread.
#include "ovra_ios_sdk/liveness/LivenessFlow.hpp"

#include <charconv>
#include <limits>
#include <string>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/core/Ez.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "ovra_ios_sdk/liveness/internal/LivenessCheckInternals.hpp"
#include "platform/OvraUI/LivenessScreens.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/ovra_mobile_kmp/Account.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIView.hpp"

namespace ovra {

namespace {

// Used whenever the stored counter cannot be read.
constexpr std::int64_t defaultRetries = 2;

// The stored counter: an optional sign and digits, as a 64-bit integer's text; anything else
// (absent, empty, blanks, a decimal point, out of range) counts as the default.
std::int64_t parseRetries(const std::optional<std::string>& text) {
  // from_chars accepts no leading '+', so one is stripped first. "+-3" is refused, because
  // from_chars would take the '-'. "+7" gives 7, "-1" gives -1, and " 3", "3x" or a 20-digit
  // number give 2.
  if (!text || text->empty()) return defaultRetries;
  std::string_view digits = *text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-') return defaultRetries;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return defaultRetries;
  return value;
}

// Wraps a screen value in a shared hosting controller.
template <class Screen>
std::shared_ptr<uikit::UIHostingController<Screen>> hosted(Screen screen) {
  return std::make_shared<uikit::UIHostingController<Screen>>(std::move(screen));
}

}  // namespace

void OvraSDK::startLiveness(std::shared_ptr<Account> account, std::shared_ptr<uikit::UIViewController> currentVC,
                            bool isVerificationRequired, LivenessCheck::ResultCallback onResult) {
  if (!currentVC) preconditionFailure("OvraSDK.startLiveness: null currentVC");
  // A fresh check from make() is presented, and this function keeps no reference to it.
  LivenessCheckInternals::presentLiveness(*LivenessCheck::make(), std::move(account), std::move(currentVC),
                                          isVerificationRequired, std::move(onResult));
}

void LivenessCheck::presentLiveness(std::shared_ptr<Account> account, std::shared_ptr<uikit::UIViewController> currentVC,
                                    bool isVerificationRequired, ResultCallback onResult) {
  account_ = std::move(account);
  isVerificationRequired_ = isVerificationRequired;
  auto navigation = std::make_shared<uikit::UINavigationController>();
  currentNav_ = navigation;

  // A strong capture would form a cycle: navigation, introduction, closure, navigation.
  std::weak_ptr<uikit::UINavigationController> weakNavigation = navigation;
  auto introduction = hosted(OvraUI::LivenessIntroductionView(
      false, [check = shared_from_this()] { check->openCamera(); },
      [check = shared_from_this(), weakNavigation] {
        if (auto navigation = weakNavigation.lock()) check->closeFromIntroduction(navigation);
      }));
  // The introduction is the root; the bar is hidden without animation.
  navigation->setViewControllers({introduction});
  navigation->setNavigationBarHidden(true, false);
  introduction->setModalPresentationStyle(uikit::UIModalPresentationStyle::fullScreen);
  navigation->setModalPresentationStyle(uikit::UIModalPresentationStyle::fullScreen);

  // The result wrapper: the host hears the result first, then the screens change. It is the check's
  // own callback, so it holds the check weakly; the blocks it queues hold it until they have run.
  this->onResult = [hostResult = std::move(onResult), weakNavigation, weakCheck = weak_from_this()](
                       const Data& selfie, const std::vector<std::shared_ptr<Attestation>>& attestations,
                       std::optional<Error> error) {
    // Locked when the result arrives, so the check may already be gone.
    auto check = weakCheck.lock();
    ez::runThisInMainThread([hostResult, selfie, attestations, error] {
      if (hostResult) hostResult(selfie, attestations, error);
    });
    // Non-empty attestations dismiss the flow. Otherwise, if the check still exists, the failed
    // screen is pushed.
    ez::runThisInMainThread([check, weakNavigation, verified = !attestations.empty()] {
      if (verified) {
        if (auto navigation = weakNavigation.lock()) navigation->dismiss(true);
      } else if (check) {
        check->showVerificationFailed();
      }
    });
  };

  // Presented last, after the result wrapper is installed.
  currentVC->present(navigation, true);
}

void LivenessCheck::openCamera() {
  print("Open liveness camera.");
  auto cameraScreen = std::make_shared<uikit::UIViewController>();
  // Built once per camera visit. livenessBack resets it, so the next visit builds a fresh one.
  if (!livenessOverlayView_) {
    livenessOverlayView_.emplace([] { print("Liveness view appeared."); },
                                 [weakCheck = weak_from_this()] {
                                   if (auto check = weakCheck.lock()) check->livenessBack();
                                 });
  }
  auto overlay = hosted(*livenessOverlayView_);
  // Pushed without animation before its view is taken as the camera view.
  if (auto navigation = currentNavigation()) navigation->pushViewController(cameraScreen, false);
  cameraView_ = cameraScreen->view();
  overlay->view()->setBackgroundColor(uikit::UIColor::clear());
  overlayView_ = overlay->view();
  onStatusUpdated = [weakCheck = weak_from_this()](Status status) {
    if (auto check = weakCheck.lock()) check->updateStatusView(status);
  };
  // After the push, on a later turn of the main queue.
  ez::runThisAfterDelay(0, dispatch::mainQueue(), [check = shared_from_this()] { check->start(); });
}

void LivenessCheck::updateStatusView(Status status) {
  print("Status changed: " + rawValue(status));
  // The overlay is highlighted only for Passed, and un-highlighted for any other status.
  if (livenessOverlayView_) livenessOverlayView_->onHighlight(status == Status::Passed);
}

void LivenessCheck::livenessBack() {
  print("Liveness navigation back.");
  // The session is stopped before the camera screen is popped.
  stopAndReleaseSession();
  if (auto navigation = currentNavigation()) navigation->popViewController(true);
  livenessOverlayView_.reset();
}

void LivenessCheck::closeFromIntroduction(const std::shared_ptr<uikit::UINavigationController>& navigation) {
  stopAndReleaseSession();
  navigation->dismiss(true);
  // The views are released after the dismiss starts.
  cameraView_.reset();
  overlayView_.reset();
}

void LivenessCheck::showVerificationFailed() {
  auto core = AccountInternals::coreAccount(*account_);
  // The counter is re-read each time the failed screen is shown. The shared count lets repeated
  // retries on this screen lower one value: a stored "2" shows 2, and a retry saves "1".
  auto remaining = std::make_shared<std::int64_t>(parseRetries(core->getSetting(std::string(SettingKeyLivenessErrorNumber))));
  print("Remaining retry number: " + std::to_string(*remaining));
  auto failed = hosted(OvraUI::LivenessVerificationFailedView(
      *remaining, [check = shared_from_this(), remaining] { check->retryAfterFailure(remaining); },
      [weakCheck = weak_from_this()] {
        if (auto check = weakCheck.lock()) {
          if (auto navigation = check->currentNavigation()) navigation->dismiss(true);
        }
      }));
  // Pushed, animated, on top of the camera screen.
  if (auto navigation = currentNavigation()) navigation->pushViewController(failed, true);
}

void LivenessCheck::retryAfterFailure(const std::shared_ptr<std::int64_t>& remainingRetries) {
  auto navigation = currentNavigation();
  // At zero the flow closes without saving.
  if (*remainingRetries == 0) {
    if (navigation) navigation->dismiss(true);
    return;
  }
  // The smallest 64-bit number cannot be lowered; it stays (and never reaches 0).
  if (*remainingRetries != std::numeric_limits<std::int64_t>::min()) --*remainingRetries;
  // Saved as decimal text, which parseRetries reads back.
  AccountInternals::coreAccount(*account_)->saveSetting(std::string(SettingKeyLivenessErrorNumber),
                                                        std::to_string(*remainingRetries));
  // Back to the introduction for another attempt.
  if (navigation) navigation->popToRootViewController(true);
}

}  // namespace ovra
