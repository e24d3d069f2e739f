// LivenessCheck: a camera liveness check. The user is asked for head movements (turn left or right,
// look up or down); once two are done, at least one of them a turn, the check takes the selfie it
// captured while the user looked straight at the camera with open eyes, has the account verify it,
// and hands the JPEG bytes and the liveness attestations to the host.
//
// Embedding it:
//
//   auto check = ovra::LivenessCheck::make();             // on the main thread
//   check->initialize(account, cameraView);               // the host's view shows the camera
//   check->onChallengeChanged = [](auto challenge, auto error) { ... };
//   check->onResult = [](const ovra::Data& jpeg, const auto& attestations, auto) { ... };
//   check->start();                                       // ... and check->stop() to abandon it
//
// What a face must do (the face detector's measures, see platform/facedetection/Face.hpp; angles
// in degrees, yaw positive towards the picture's right, pitch positive looking up):
//
// - The selfie is the first whole camera frame, after start(), whose face passes every test of the
//   selfie gate: box origin x >= 0 and y >= 0, origin x + box height <= frame width and origin y +
//   box width <= frame height (the frame's size as delivered, before turning), both eye-open
//   probabilities >= 0.8, smiling probability <= 0.8, pitch <= 5.0 and yaw <= 5.0. A check whose
//   face never passes completes without a selfie: it prints "Selfie data is missing." and gives no
//   result.
// - Each head movement passes when the angle goes from the near side of a near threshold past a far
//   threshold and back past the near one: TurnLeft yaw from above -5.0 to below -30.0 and back above
//   -5.0; TurnRight yaw from below 5.0 to above 30.0 and back; LookUp pitch from below 5.0 to above
//   30.0 and back; LookDown pitch from above 0.0 to below -15.0 and back above 0.0. On the way out
//   and on the way back the check samples the angle between the two thresholds (a sample is taken
//   when it differs from the previous one by more than 1.0): both ways need samples, each way's
//   first and last sample strictly between the thresholds, and the two ways must differ (not the
//   same values once sorted, and another mean step between samples). A mirror-image movement, the
//   same angles out and back, fails and must be made again. The face must stay in the picture
//   horizontally, and one tracked face only: another face restarts the challenges.
// - Each challenge has 20 seconds; one that runs out is reported as an Error status and another
//   challenge comes. The check completes once two challenges are passed, at least one of them a turn.
//
// Threads: every public operation and every callback runs on the main thread (the thread that runs
// the main run loop). The camera delivers frames on a queue of the check's own; their faces reach
// the challenge logic on the main thread, which never waits for the camera's queue.
//
// Lifetime: the check is shared. While it runs, the work it has scheduled (the pauses between
// challenges, the challenge timer, the selfie verification, the camera's configuration) holds it,
// so a host may drop its own reference at any time; the check ends when the last of that work has
// run. The challenge timer re-arms itself after each timeout until the check completes, so a check
// that is started and never completed stays alive, reporting timeouts, for the life of the process:
// the check is meant to run until it completes. The check and its views are always destroyed on the
// main thread, whichever thread drops the last reference.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ovra_ios_sdk/core/Data.hpp"
#include "ovra_ios_sdk/liveness/ChallengeResults.hpp"
#include "platform/avfoundation/AVCaptureDevice.hpp"
#include "platform/avfoundation/AVCaptureVideoDataOutput.hpp"
#include "platform/foundation/Date.hpp"
#include "platform/foundation/Geometry.hpp"
#include "platform/OvraUI/LivenessScreens.hpp"

namespace dispatch {
class Queue;
class RunLoopTimer;
}  // namespace dispatch
namespace coremedia {
class CMSampleBuffer;
}
namespace uikit {
class UIView;
class UIImageView;
class UIImage;
class UIViewController;
class UINavigationController;
}  // namespace uikit
namespace avfoundation {
class AVCaptureSession;
}  // namespace avfoundation
namespace facedetection {
struct Face;
struct VisionImage;
}  // namespace facedetection

namespace ovra {

class Account;
class Attestation;
class LivenessCheckInternals;

class LivenessCheck : public std::enable_shared_from_this<LivenessCheck>,
                      public avfoundation::AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  // The challenge the user is asked to perform. None comes before the first challenge, Done
  // announces the completed check; only the four head movements are ever offered.
  enum class Challenge { None, Done, Smile, Blink, TurnLeft, TurnRight, LookUp, LookDown };
  // Why a challenge change is reported: another face replaced the face under check, or the face
  // left the camera picture.
  enum class Error { FaceChanged, OutOfPreview };
  // The outcome of the current challenge: Passed, or Error when its time ran out. Info is never
  // reported.
  enum class Status { Info, Passed, Error };

  using StatusCallback = std::function<void(Status)>;
  using ChallengeCallback = std::function<void(Challenge, std::optional<Error>)>;
  // The selfie JPEG, its liveness attestations, and an error that is always absent.
  using ResultCallback =
      std::function<void(const Data& selfie, const std::vector<std::shared_ptr<Attestation>>& attestations,
                         std::optional<Error> error)>;

  // The key of the stored number of remaining liveness retries.
  static constexpr std::string_view SettingKeyLivenessErrorNumber = "SettingKeyLivenessErrorNumber";

  // A new check with nothing running; on the main thread.
  static std::shared_ptr<LivenessCheck> make();

  // Stores the account that verifies the selfie and the view under which the camera picture is
  // laid, replacing earlier ones; nothing else happens. Any number of times, before or after start().
  void initialize(std::shared_ptr<Account> account, std::shared_ptr<uikit::UIView> cameraView);

  // Starts the camera and, three seconds later, the challenges. The camera work runs later on the
  // check's own queue; start() never waits. Starting again after a completed or stopped check starts
  // a new run (turns passed before still count towards completion).
  void start();
  // Stops the camera and releases the capture session. Pending challenge work goes on: the challenge
  // timer keeps reporting timeouts and new challenges are still announced.
  void stop();

  // Host callbacks, read and written on the main thread and called there, each only when set.
  StatusCallback onStatusUpdated;
  ChallengeCallback onChallengeChanged;
  ResultCallback onResult;

  // Camera frames, on the video-output queue.
  void captureOutput(const std::shared_ptr<avfoundation::AVCaptureVideoDataOutput>& output,
                     const std::shared_ptr<const coremedia::CMSampleBuffer>& sampleBuffer,
                     const std::shared_ptr<avfoundation::AVCaptureConnection>& connection) override;

  ~LivenessCheck() override;
  LivenessCheck(const LivenessCheck&) = delete;
  LivenessCheck& operator=(const LivenessCheck&) = delete;

 private:
  struct Passkey {};

 public:
  explicit LivenessCheck(Passkey);

 private:
  friend class LivenessCheckInternals;

  // The progress of the challenge in progress.
  struct ChallengeState {
    Challenge type = Challenge::None;
    bool initialState = false;
    bool passed = false;
    bool p1Detected = false;
    bool p2Detected = false;
    bool p3Detected = false;
    std::vector<double> p1p2Array;
    std::vector<double> p2p3Array;

    static ChallengeState fresh(Challenge type) {
      ChallengeState state;
      state.type = type;
      return state;
    }
    void clear() { *this = fresh(type); }
  };

  // The SDK's liveness flow (see LivenessFlow.hpp).
  void presentLiveness(std::shared_ptr<Account> account, std::shared_ptr<uikit::UIViewController> currentVC,
                       bool isVerificationRequired, ResultCallback onResult);
  void openCamera();
  void showVerificationFailed();
  void updateStatusView(Status status);
  void livenessBack();
  void closeFromIntroduction(const std::shared_ptr<uikit::UINavigationController>& navigation);
  void retryAfterFailure(const std::shared_ptr<std::int64_t>& remainingRetries);
  std::shared_ptr<uikit::UINavigationController> currentNavigation() const { return currentNav_.lock(); }

  // Views, created on first use.
  const std::shared_ptr<dispatch::Queue>& sessionQueue();
  const std::shared_ptr<uikit::UIImageView>& previewOverlayView();
  const std::shared_ptr<uikit::UIView>& annotationOverlayView();

  // Challenges.
  void resetChallenges();
  void nextChallenge();
  void challengePassed(bool passed);
  void challengeTimedOut();
  void updateChallengeView(Challenge challenge, std::optional<Error> error);
  void pauseThen(double seconds, std::function<void(LivenessCheck&)> followUp);
  void finishLiveness();

  // Per frame.
  void handleSampleBuffer(const std::shared_ptr<const coremedia::CMSampleBuffer>& sampleBuffer);
  void detectFaces(const facedetection::VisionImage& visionImage,
                   const std::shared_ptr<uikit::UIImage>& image, double width, double height);
  void processFaces(const std::vector<facedetection::Face>& faces, double height,
                    double width, const std::shared_ptr<uikit::UIImage>& image);
  void faceChanged();
  void captureSelfieIfReady(const facedetection::Face& face, const std::shared_ptr<uikit::UIImage>& image,
                            double height, double width);

  // Detectors.
  bool detectHeadTurn(Challenge challenge, const facedetection::Face& face, double p1Threshold,
                      double p2Threshold, double width);
  bool detectHeadTilt(Challenge challenge, const facedetection::Face& face, double p1Threshold,
                      double p2Threshold, double width);
  bool detectHeadMovement(double angle, const foundation::CGRect& box, double p1Threshold,
                          double p2Threshold, double width, bool challengeBelongs);
  bool detectSmile(const facedetection::Face& face, double height, double width);
  bool detectBlink(const facedetection::Face& face, double height, double width);
  bool reportPreview(bool outOfPreview);

  // Capture.
  void configureVideoOutput();
  void configureCameraInput();
  void startCapture();
  void stopCapture();
  void attachOverlayView();
  void attachPreviewView();
  void attachAnnotationView();
  void clearAnnotations();
  void refreshPreview();
  std::shared_ptr<avfoundation::AVCaptureDevice> cameraDevice(avfoundation::AVCaptureDevice::Position position);
  void stopAndReleaseSession();
  // The session is set on the main thread and read by the session queue's blocks.
  std::shared_ptr<avfoundation::AVCaptureSession> currentSession() const;
  void setCurrentSession(std::shared_ptr<avfoundation::AVCaptureSession> session);

  std::shared_ptr<uikit::UIViewController> cameraViewController_;
  std::shared_ptr<uikit::UIView> cameraView_;
  std::shared_ptr<uikit::UIView> overlayView_;
  mutable std::mutex sessionMutex_;
  std::shared_ptr<avfoundation::AVCaptureSession> captureSession_;  // guarded by sessionMutex_
  std::shared_ptr<dispatch::Queue> sessionQueue_;
  std::mutex lastFrameMutex_;
  std::shared_ptr<const coremedia::CMSampleBuffer> lastFrame_;  // guarded by lastFrameMutex_
  bool isUsingFrontCamera_ = true;
  bool isDisplayDebugInfo_ = false;
  bool isBackgroundCheck_ = false;
  bool isEnableDetecting_ = false;
  ChallengeResults challengeResult_;
  ChallengeState currentChallenge_;
  std::int64_t faceID_ = -1;
  std::int64_t requiredMinChallenges_ = 2;
  std::vector<Challenge> requiredChallenges_;
  bool captureImage_ = false;
  bool captureImageIfNot_ = false;
  std::shared_ptr<uikit::UIImage> selfieImage_;
  std::shared_ptr<dispatch::RunLoopTimer> timeoutTimer_;
  bool isTimeoutTimerStarted_ = false;
  std::shared_ptr<Account> account_;
  bool isVerificationRequired_ = true;
  // The flow's navigation controller. Held weakly: the presenting controller holds it while it is
  // shown, and its screens hold the check, so a strong hold here would keep both alive for good.
  std::weak_ptr<uikit::UINavigationController> currentNav_;
  std::shared_ptr<uikit::UIImageView> previewOverlayView_;
  std::shared_ptr<uikit::UIView> annotationOverlayView_;
  std::optional<OvraUI::LivenessView> livenessOverlayView_;
  foundation::Date smileBefore_;
  foundation::Date blinkBefore_;
  foundation::Date turnLeftBefore_;
  foundation::Date turnRightBefore_;
};

// The raw values are the case names.
std::string rawValue(LivenessCheck::Challenge challenge);
std::string rawValue(LivenessCheck::Error error);
std::string rawValue(LivenessCheck::Status status);
template <class Enumeration>
std::optional<Enumeration> fromRawValue(std::string_view text);
template <>
std::optional<LivenessCheck::Challenge> fromRawValue<LivenessCheck::Challenge>(std::string_view text);
template <>
std::optional<LivenessCheck::Error> fromRawValue<LivenessCheck::Error>(std::string_view text);
template <>
std::optional<LivenessCheck::Status> fromRawValue<LivenessCheck::Status>(std::string_view text);

// The mean absolute step between neighbouring samples (each step narrowed to single precision and
// summed in single precision), or nothing for fewer than two samples.
std::optional<double> meanStep(const std::vector<double>& samples);
// Whether both lists hold the same values once each is sorted.
bool haveSameValues(const std::vector<double>& first, const std::vector<double>& second);

}  // namespace ovra
