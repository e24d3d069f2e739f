// The liveness check's inner state and steps, for the SDK's own flows and the check's tests. Not
// part of the host's interface. Main thread only, like the check's fields.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "platform/facedetection/Face.hpp"

namespace ovra {

class LivenessCheckInternals {
 public:
  using Challenge = LivenessCheck::Challenge;

  struct ChallengeProgress {
    Challenge type;
    bool p1Detected, p2Detected, p3Detected;
    std::vector<double> p1p2Array, p2p3Array;
  };

  static ChallengeProgress currentChallenge(const LivenessCheck& check) {
    const auto& state = check.currentChallenge_;
    return {state.type, state.p1Detected, state.p2Detected, state.p3Detected, state.p1p2Array, state.p2p3Array};
  }
  // Makes `type` the challenge in progress with a fresh state.
  static void setCurrentChallenge(LivenessCheck& check, Challenge type) {
    check.currentChallenge_ = LivenessCheck::ChallengeState::fresh(type);
  }
  static const ChallengeResults& challengeResult(const LivenessCheck& check) { return check.challengeResult_; }
  static const std::vector<Challenge>& requiredChallenges(const LivenessCheck& check) {
    return check.requiredChallenges_;
  }
  static std::int64_t faceID(const LivenessCheck& check) { return check.faceID_; }
  static std::shared_ptr<avfoundation::AVCaptureSession> captureSession(const LivenessCheck& check) {
    return check.currentSession();
  }
  // The serial queue on which the check configures, starts and stops its capture session (main thread).
  static std::shared_ptr<dispatch::Queue> sessionQueue(LivenessCheck& check) { return check.sessionQueue(); }
  static bool isEnableDetecting(const LivenessCheck& check) { return check.isEnableDetecting_; }
  static bool isTimeoutTimerStarted(const LivenessCheck& check) { return check.isTimeoutTimerStarted_; }
  static const std::shared_ptr<uikit::UIImage>& selfieImage(const LivenessCheck& check) { return check.selfieImage_; }

  // The detectors, as the per-frame processing calls them.
  static bool detectHeadTurn(LivenessCheck& check, Challenge challenge, const facedetection::Face& face,
                             double p1Threshold, double p2Threshold, double width) {
    return check.detectHeadTurn(challenge, face, p1Threshold, p2Threshold, width);
  }
  static bool detectHeadTilt(LivenessCheck& check, Challenge challenge, const facedetection::Face& face,
                             double p1Threshold, double p2Threshold, double width) {
    return check.detectHeadTilt(challenge, face, p1Threshold, p2Threshold, width);
  }
  static bool detectSmile(LivenessCheck& check, const facedetection::Face& face, double height, double width) {
    return check.detectSmile(face, height, width);
  }
  static bool detectBlink(LivenessCheck& check, const facedetection::Face& face, double height, double width) {
    return check.detectBlink(face, height, width);
  }
  static void captureSelfieIfReady(LivenessCheck& check, const facedetection::Face& face,
                                   const std::shared_ptr<uikit::UIImage>& image, double height, double width) {
    check.captureSelfieIfReady(face, image, height, width);
  }
  static void armSelfieCapture(LivenessCheck& check) { check.captureImage_ = true; }
  // Opens the processing gate, as the end of a pause does.
  static void enableDetecting(LivenessCheck& check) { check.isEnableDetecting_ = true; }
  // One frame's faces as the camera's queue hands them to the main thread.
  static void processFaces(LivenessCheck& check, const std::vector<facedetection::Face>& faces, double height,
                           double width, const std::shared_ptr<uikit::UIImage>& image) {
    check.processFaces(faces, height, width, image);
  }

  // The liveness flow, for the passport flow: presents the flow's screens with this check.
  static void presentLiveness(LivenessCheck& check, std::shared_ptr<Account> account,
                              std::shared_ptr<uikit::UIViewController> currentVC, bool isVerificationRequired,
                              LivenessCheck::ResultCallback onResult) {
    check.presentLiveness(std::move(account), std::move(currentVC), isVerificationRequired, std::move(onResult));
  }

  // What the SDK flow sets up.
  static void setVerificationRequired(LivenessCheck& check, bool required) {
    check.isVerificationRequired_ = required;
  }
  static void setNavigation(LivenessCheck& check, std::shared_ptr<uikit::UINavigationController> navigation) {
    check.currentNav_ = std::move(navigation);
  }
};

}  // namespace ovra
