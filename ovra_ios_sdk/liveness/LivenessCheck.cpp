/*
 * Holds the check's lifecycle: names for its enumerations, creation with destruction kept on the
 * main thread, start, stop and completion. start() lays the views over the camera view, queues the
 * session's configuration and start on the session queue, and after three seconds turns detection
 * on and asks for the first challenge. finishLiveness() releases the session and gives the JPEG
 * selfie to the host, first having the account verify it when verification is required.
 */
#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"

#include <array>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/core/Ez.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "platform/avfoundation/AVCaptureSession.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/dispatch/RunLoop.hpp"
#include "platform/uikit/UIImage.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIView.hpp"
#include "platform/uikit/UIViewController.hpp"

namespace ovra {

namespace {

// Detection stays off for this many seconds after start().
constexpr double pauseBeforeFirstChallenge = 3.0;

// Each array is indexed by its enumeration's underlying value, so names must stay in
// case-declaration order, and a new case needs its name added here.
constexpr std::array<std::string_view, 8> challengeNames{"None",     "Done",      "Smile",  "Blink",
                                                         "TurnLeft", "TurnRight", "LookUp", "LookDown"};
constexpr std::array<std::string_view, 2> errorNames{"FaceChanged", "OutOfPreview"};
constexpr std::array<std::string_view, 3> statusNames{"Info", "Passed", "Error"};

// Linear search where the index of the first matching name becomes the case; for example,
// "TurnLeft" at index 4 gives Challenge::TurnLeft. Unknown text gives nothing.
template <class Enumeration, std::size_t count>
std::optional<Enumeration> caseNamed(const std::array<std::string_view, count>& names, std::string_view text) {
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i] == text) return static_cast<Enumeration>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string rawValue(LivenessCheck::Challenge challenge) {
  return std::string(challengeNames[static_cast<std::size_t>(challenge)]);
}
std::string rawValue(LivenessCheck::Error error) { return std::string(errorNames[static_cast<std::size_t>(error)]); }
std::string rawValue(LivenessCheck::Status status) {
  return std::string(statusNames[static_cast<std::size_t>(status)]);
}

template <>
std::optional<LivenessCheck::Challenge> fromRawValue<LivenessCheck::Challenge>(std::string_view text) {
  return caseNamed<LivenessCheck::Challenge>(challengeNames, text);
}
template <>
std::optional<LivenessCheck::Error> fromRawValue<LivenessCheck::Error>(std::string_view text) {
  return caseNamed<LivenessCheck::Error>(errorNames, text);
}
template <>
std::optional<LivenessCheck::Status> fromRawValue<LivenessCheck::Status>(std::string_view text) {
  return caseNamed<LivenessCheck::Status>(statusNames, text);
}

// The constructor needs a Passkey that only this class can make, so every check is owned by a
// shared_ptr, which the shared_from_this calls in its methods require.
std::shared_ptr<LivenessCheck> LivenessCheck::make() {
  // The check owns views, which belong to the main thread: whichever thread lets go of it last, it
  // is destroyed there.
  return std::shared_ptr<LivenessCheck>(new LivenessCheck(Passkey{}), [](LivenessCheck* check) {
    if (dispatch::isMainThread()) {
      delete check;
    } else {
      dispatch::mainQueue()->async([check] { delete check; });
    }
  });
}

LivenessCheck::LivenessCheck(Passkey)
    : cameraViewController_(std::make_shared<uikit::UIViewController>()),
      smileBefore_(foundation::Date::now()),
      blinkBefore_(smileBefore_),
      turnLeftBefore_(smileBefore_),
      turnRightBefore_(smileBefore_) {}

LivenessCheck::~LivenessCheck() = default;

void LivenessCheck::initialize(std::shared_ptr<Account> account, std::shared_ptr<uikit::UIView> cameraView) {
  account_ = std::move(account);
  cameraView_ = std::move(cameraView);
}

const std::shared_ptr<dispatch::Queue>& LivenessCheck::sessionQueue() {
  if (!sessionQueue_) sessionQueue_ = dispatch::makeSerialQueue("ovra.liveness.session");
  return sessionQueue_;
}

// Detection stays off while the views attach and the camera starts; resetChallenges draws a new
// order before the delayed block announces the first challenge.
void LivenessCheck::start() {
  print("Start....");
  attachPreviewView();
  attachAnnotationView();
  configureVideoOutput();
  configureCameraInput();
  attachOverlayView();
  startCapture();
  // Clearing the started mark lets the first challenge arm a new timeout timer.
  isTimeoutTimerStarted_ = false;
  resetChallenges();
  isEnableDetecting_ = false;
  ez::runThisAfterDelay(pauseBeforeFirstChallenge, dispatch::mainQueue(), [self = shared_from_this()] {
    self->isEnableDetecting_ = true;
    self->captureImage_ = true;
    self->nextChallenge();
  });
}

void LivenessCheck::stop() { stopAndReleaseSession(); }

void LivenessCheck::stopAndReleaseSession() {
  stopCapture();
  setCurrentSession(nullptr);
}

void LivenessCheck::finishLiveness() {
  // The camera is released first; after that, a missing account or a missing selfie ends the check
  // with a printed line and no result.
  stopAndReleaseSession();
  if (!account_) {
    print("Account is required to verify livess image.");
    return;
  }
  std::optional<Data> selfie;
  // JPEG at quality 0.9; a missing selfie image or a failed encoding both leave selfie empty.
  if (selfieImage_) selfie = uikit::UIImageJPEGRepresentation(selfieImage_, 0.9);
  if (!selfie) {
    print("Selfie data is missing.");
    return;
  }

  if (isVerificationRequired_) {
    // The task holds the check until the result is delivered or the error printed. The account is
    // taken now: the task must not read the check's fields off the main thread.
    dispatch::detachTask([self = shared_from_this(), account = account_, selfie = std::move(*selfie)] {
      auto verifying = AccountInternals::verifySelfieImage(*account, selfie);
      try {
        // get() blocks this detached task, not the main thread; on failure the error is printed
        // and no result is delivered.
        auto attestations = verifying.get();
        // The result is delivered on the main thread, where callbacks run; the block captures its
        // own copy of the selfie bytes.
        ez::runThisInMainThread([self, selfie, attestations = std::move(attestations)] {
          if (self->onResult) self->onResult(selfie, attestations, std::nullopt);
        });
      } catch (...) {
        print("Verify selfie error: " + text::describe(std::current_exception()));
      }
    });
    return;
  }

  // Without verification the result carries an empty list of attestations.
  auto deliver = [self = shared_from_this(), selfie = std::move(*selfie)] {
    if (self->onResult) self->onResult(selfie, {}, std::nullopt);
  };
  if (auto navigation = currentNavigation()) {
    // The flow's navigation is dismissed without animation, and the result is delivered
    // afterwards.
    navigation->dismiss(false, std::move(deliver));
  } else {
    // Only the SDK's own flow turns verification off, and it always has its navigation controller;
    // without one there is nothing to dismiss.
    ez::runThisInMainThread(std::move(deliver));
  }
  // Printed right away, before the result is delivered on either path.
  print("Liveness verification is not required.");
}

}  // namespace ovra
