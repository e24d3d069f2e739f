// Whole checks as a host runs them: the synthetic camera delivers frames, the scripted detector
// says what each frame shows, the virtual clock runs the pauses and timers.
//
// Mixing real threads and virtual time, by one rule: a frame is delivered, then the main run loop
// runs (real time, waiting on a condition) until the camera's queue has finished that frame, which
// includes its two synchronous hops to the main thread; only then does the test move the clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/internal/LivenessCheckInternals.hpp"
#include "platform/avfoundation/AVCaptureSession.hpp"
#include "platform/avfoundation/SyntheticCamera.hpp"
#include "platform/avfoundation/Testing.hpp"
#include "platform/dispatch/Future.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/facedetection/ScriptedFaceDetection.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "platform/uikit/UIImage.hpp"
#include "platform/uikit/UIImageView.hpp"
#include "platform/uikit/UIView.hpp"
#include "platform/uikit/UserActions.hpp"

namespace livenesstest {

using namespace std::chrono_literals;
using ovra::LivenessCheck;
using ovra::LivenessCheckInternals;
using Challenge = LivenessCheck::Challenge;

constexpr int frameWidth = 480, frameHeight = 360;

// A frame in the sensor's layout: one colour, with a red block in the top left corner of the buffer.
inline coremedia::CVImageBufferRef makeFrame() {
  auto frame = coremedia::CVPixelBuffer::create(frameWidth, frameHeight);
  frame->lock(0);
  std::uint8_t* bytes = frame->baseAddress();
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      std::uint8_t* pixel = bytes + y * frame->bytesPerRow() + x * 4;
      const bool corner = x < 40 && y < 40;
      pixel[0] = corner ? 0 : 200;    // blue
      pixel[1] = corner ? 0 : 120;    // green
      pixel[2] = corner ? 255 : 40;   // red
      pixel[3] = 255;
    }
  }
  frame->unlock(0);
  return frame;
}

inline facedetection::Face lookingAtTheCamera(double yaw = 0, double pitch = 0) {
  facedetection::Face face;
  face.frame = {{120, 60}, {200, 200}};
  face.trackingID = 1;
  face.headEulerAngleY = yaw;
  face.headEulerAngleX = pitch;
  face.smilingProbability = 0.1;
  face.leftEyeOpenProbability = face.rightEyeOpenProbability = 0.95;
  return face;
}

// The title and lines of the screen on top of what `root` presents; empty when none shows.
inline std::string screenTitle(const std::shared_ptr<uikit::UIViewController>& root) {
  auto screen = uikit::visibleScreen(root);
  return screen ? screen->body().title : "";
}
inline std::vector<std::string> screenLines(const std::shared_ptr<uikit::UIViewController>& root) {
  auto screen = uikit::visibleScreen(root);
  return screen ? screen->body().lines : std::vector<std::string>{};
}

inline std::vector<double> passingAngles(Challenge challenge) {
  switch (challenge) {
    case Challenge::TurnRight:
    case Challenge::LookUp: return {0, 10, 17, 31, 20, 8, 0};
    case Challenge::TurnLeft: return {0, -10, -17, -31, -20, -8, 0};
    case Challenge::LookDown: return {1, -5, -9, -16, -12, -3, 1};
    default: return {};
  }
}

// Waits on the main run loop until what `check` has queued for its capture session has run. A check
// started and stopped (without a camera, say) has work there that prints ("Failed to get capture
// device …", "Self is nil!" once the check is gone); released before it runs, that work would print
// into a later test.
inline void awaitSessionWork(LivenessCheck& check) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  LivenessCheckInternals::sessionQueue(check)->async([done] { *done = true; });
  EXPECT_TRUE(dispatch::runUntil([done] { return done->load(); }));
}

class LivenessRun : public testing::Test {
 public:
 protected:
  void SetUp() override {
    ovra_mobile_kmp::testing::resetNetwork();
    detection = std::make_shared<facedetection::ScriptedFaceDetection>();
    facedetection::setFaceDetectionBackend(detection);
    device = avfoundation::SyntheticCamera::makeDevice("front camera", avfoundation::AVCaptureDevice::Position::front);
    avfoundation::AVCaptureDevice::connect(device);
    camera = avfoundation::SyntheticCamera::of(device);
    account = ovra::Account::Builder().withEnvironment(ovra::Environment::sandbox).withStoragePath("").build();
    cameraView = std::make_shared<uikit::UIView>(foundation::CGRect{{0, 0}, {360, 480}});
    check = LivenessCheck::make();
    check->onResult = [this](const ovra::Data& selfie, const std::vector<std::shared_ptr<ovra::Attestation>>& list,
                             std::optional<LivenessCheck::Error> error) {
      results.push_back({selfie, list, error});
    };
  }

  void TearDown() override {
    if (check) {
      // A verification still on its way delivers later: to nobody, not into the next test.
      check->onResult = nullptr;
      check->stop();
      awaitSessionWork(*check);
    }
    check.reset();
    avfoundation::AVCaptureDevice::disconnect(device);
    facedetection::setFaceDetectionBackend(nullptr);
    dispatch::awaitResult(account->close());
    ovra_mobile_kmp::testing::resetNetwork();
  }

  // start(), then waits until the session captures from the camera.
  void startCamera() {
    check->start();
    ASSERT_TRUE(dispatch::runUntil([this] {
      session = LivenessCheckInternals::captureSession(*check);
      return session && session->isRunning() && !session->inputs().empty() && !session->outputs().empty();
    }));
  }

  // One frame showing `faces`; returns when the check has finished with it.
  void deliver(std::vector<facedetection::Face> faces, coremedia::CVImageBufferRef pixels = nullptr) {
    detection->scriptFrame(framesDetected++, facedetection::FrameScript::reporting(std::move(faces)));
    deliverRaw(pixels ? pixels : frame);
  }
  void deliverRaw(coremedia::CVImageBufferRef pixels) {
    auto output = session->outputs().at(0);
    const auto before = avfoundation::testing::frameCounts(output).delivered;
    ASSERT_TRUE(camera->deliverFrame(std::move(pixels)));
    ASSERT_TRUE(dispatch::runUntil([&] { return avfoundation::testing::frameCounts(output).delivered > before; }));
  }

  Challenge current() const { return LivenessCheckInternals::currentChallenge(*check).type; }

  // Performs the challenge on offer with `face` moving through its passing angles, then waits out the
  // pause that follows a pass.
  void performCurrent(facedetection::Face face = lookingAtTheCamera()) {
    const auto challenge = current();
    const bool tilt = challenge == Challenge::LookUp || challenge == Challenge::LookDown;
    for (double angle : passingAngles(challenge)) {
      (tilt ? face.headEulerAngleX : face.headEulerAngleY) = angle;
      deliver({face});
    }
    clock.advanceBy(2s);
  }

  // Runs a whole check: waits out the first pause, then performs challenges until the check is done.
  void runToCompletion(facedetection::Face face = lookingAtTheCamera()) {
    clock.advanceBy(3s);
    for (int passes = 0; passes < 4 && !LivenessCheckInternals::challengeResult(*check).empty() &&
                         current() != Challenge::Done && !done();
         ++passes) {
      performCurrent(face);
    }
    ASSERT_TRUE(done());
  }
  bool done() const {
    const auto& results = LivenessCheckInternals::challengeResult(*check);
    return !LivenessCheckInternals::isEnableDetecting(*check) && results.countPassed() >= 2 &&
           !LivenessCheckInternals::requiredChallenges(*check).empty();
  }

  struct Result {
    ovra::Data selfie;
    std::vector<std::shared_ptr<ovra::Attestation>> attestations;
    std::optional<LivenessCheck::Error> error;
  };

  dispatch::testing::VirtualClock clock;
  std::shared_ptr<facedetection::ScriptedFaceDetection> detection;
  std::shared_ptr<avfoundation::AVCaptureDevice> device;
  std::shared_ptr<avfoundation::SyntheticCamera> camera;
  std::shared_ptr<ovra::Account> account;
  std::shared_ptr<uikit::UIView> cameraView;
  std::shared_ptr<LivenessCheck> check;
  std::shared_ptr<avfoundation::AVCaptureSession> session;
  std::vector<Result> results;
  coremedia::CVImageBufferRef frame = makeFrame();
  std::size_t framesDetected = 0;
};


}  // namespace livenesstest
