#include "examples/host_app/LivenessDriver.hpp"

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "examples/host_app/HostScreens.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/liveness/LivenessFlow.hpp"
#include "platform/avfoundation/SyntheticCamera.hpp"
#include "platform/avfoundation/VideoCameras.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/facedetection/FaceDetector.hpp"
#include "platform/facedetection/RealFaceDetection.hpp"
#include "platform/facedetection/ScriptedFaceDetection.hpp"
#include "platform/uikit/UIImage.hpp"

namespace host {

using namespace std::chrono_literals;
using Challenge = ovra::LivenessCheck::Challenge;

// The person in front of the synthetic camera, as the face detector sees them: the portrait looking
// straight at the camera, and the head movement the host asks for, one pose per frame looked at.
// A frame the camera drops on the way (a late frame) is never looked at and takes no pose, so a
// movement stays whole however the frames are timed. The faces go through the scripted detector,
// which applies the detector's options as the real one would.
class HeadMovementDetection final : public facedetection::FaceDetectionBackend {
 public:
  // Replaces what is still to play with the movement that passes `challenge`; nothing for another.
  void play(Challenge challenge) {
    std::lock_guard lock(mutex_);
    pending_.clear();
    for (double angle : anglesOf(challenge)) {
      const bool tilt = challenge == Challenge::LookUp || challenge == Challenge::LookDown;
      pending_.push_back(tilt ? Pose{0, angle} : Pose{angle, 0});
    }
  }

  // Whether the last movement has been played whole.
  bool idle() const {
    std::lock_guard lock(mutex_);
    return pending_.empty();
  }

  std::vector<facedetection::Face> detect(const facedetection::VisionImage& image,
                                          const facedetection::FaceDetectorOptions& options) override {
    {
      std::lock_guard lock(mutex_);
      Pose pose;
      if (!pending_.empty()) {
        pose = pending_.front();
        pending_.pop_front();
      }
      // The scripted detector counts every frame it is asked about, as this does.
      scripted_.scriptFrame(framesLookedAt_++, facedetection::FrameScript::reporting({faceAt(pose)}));
    }
    return scripted_.detect(image, options);
  }

 private:
  struct Pose {
    double yaw = 0;
    double pitch = 0;
  };

  // Out past the far threshold and back, with other steps on the way back than on the way out.
  static std::vector<double> anglesOf(Challenge challenge) {
    switch (challenge) {
      case Challenge::TurnRight:
      case Challenge::LookUp:
        return {0, 10, 17, 31, 20, 8, 0};
      case Challenge::TurnLeft:
        return {0, -10, -17, -31, -20, -8, 0};
      case Challenge::LookDown:
        return {1, -5, -9, -16, -12, -3, 1};
      default:
        return {};
    }
  }

  // The portrait's face, eyes open and not smiling, in the upright picture's pixels.
  static facedetection::Face faceAt(Pose pose) {
    facedetection::Face face;
    face.frame = {{90, 110}, {180, 210}};
    face.trackingID = 1;
    face.headEulerAngleY = pose.yaw;
    face.headEulerAngleX = pose.pitch;
    face.smilingProbability = 0.1;
    face.leftEyeOpenProbability = face.rightEyeOpenProbability = 0.95;
    return face;
  }

  mutable std::mutex mutex_;
  std::deque<Pose> pending_;
  std::size_t framesLookedAt_ = 0;
  facedetection::ScriptedFaceDetection scripted_;
};

namespace {

constexpr avfoundation::CaptureFormat frameFormat{480, 360};  // the flow's camera preset
constexpr double portraitFramesPerSecond = 15;
// A movement not passed by then is played again (a frame may have come while detection paused).
constexpr auto replayAfter = 1500ms;
// How long a check may still take once the camera's pictures have ended: the last one may pass a
// challenge, and the check pauses for two seconds after a pass before it is done (and stops the camera).
constexpr auto settleAfterLastPicture = 3s;

// The JPEG at `path` as an upright BGRA picture.
coremedia::CVImageBufferRef readPicture(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  auto image = uikit::UIImage::create(bytes);
  if (!image) throw std::runtime_error("cannot read the portrait " + path);
  auto picture = coremedia::CVPixelBuffer::create(image->pixelWidth(), image->pixelHeight());
  picture->lock(0);
  for (int y = 0; y < image->pixelHeight(); ++y) {
    std::uint8_t* row = picture->baseAddress() + std::size_t(y) * picture->bytesPerRow();
    for (int x = 0; x < image->pixelWidth(); ++x) {
      const auto pixel = image->pixelAt(x, y);
      row[x * 4 + 0] = pixel.blue;
      row[x * 4 + 1] = pixel.green;
      row[x * 4 + 2] = pixel.red;
      row[x * 4 + 3] = 255;
    }
  }
  picture->unlock(0);
  return picture;
}

std::string instructionFor(const std::string& challenge) {
  if (challenge == "TurnLeft") return "turn your head to the left, then look at the camera again";
  if (challenge == "TurnRight") return "turn your head to the right, then look at the camera again";
  if (challenge == "LookUp") return "look up, then look at the camera again";
  if (challenge == "LookDown") return "look down, then look at the camera again";
  return "";
}

bool isMovement(const std::string& challenge) { return !instructionFor(challenge).empty(); }

}  // namespace

LivenessDriver::LivenessDriver(HostScreens& screens, CameraChoice camera)
    : screens_(screens), cameraKind_(camera.kind) {
  using Kind = CameraChoice::Kind;
  switch (camera.kind) {
    case Kind::portrait: {
      auto frame = avfoundation::SyntheticCamera::sensorFrame(readPicture(camera.path), frameFormat);
      device_ = avfoundation::SyntheticCamera::makeDevice("portrait",
                                                          avfoundation::AVCaptureDevice::Position::front);
      avfoundation::SyntheticCamera::of(device_)->play({frame}, portraitFramesPerSecond);
      movements_ = std::make_shared<HeadMovementDetection>();
      timeout_ = 180s;
      break;
    }
    case Kind::webcam:
      device_ = avfoundation::makeWebcam(camera.path);
      break;
    case Kind::videoFile:
      device_ = avfoundation::makeVideoFileCamera(camera.path);
      break;
  }
  if (!scripted()) {
    if (auto error = device_->source()->check(device_->localizedName())) {
      throw std::runtime_error(error->localizedDescription());
    }
    if (!std::filesystem::exists(facedetection::RealFaceDetection::defaultLandmarkModelPath)) {
      throw std::runtime_error(std::string("the face landmark model is missing: ") +
                               facedetection::RealFaceDetection::defaultLandmarkModelPath +
                               " (Debian package libdlib-data)");
    }
    timeout_ = 10min;  // a person takes their time
  }
  facedetection::setFaceDetectionBackend(movements_);  // null: the real detector
  avfoundation::AVCaptureDevice::connect(device_);
}

LivenessDriver::~LivenessDriver() {
  avfoundation::AVCaptureDevice::disconnect(device_);
  facedetection::setFaceDetectionBackend(nullptr);
}

VerifiedSelfie LivenessDriver::run(const std::shared_ptr<ovra::Account>& account, const std::string& who) {
  screens_.awaitOwnScreen(10s);
  auto verified = std::make_shared<std::optional<VerifiedSelfie>>();
  ovra::OvraSDK::startLiveness(account, screens_.root(), true,
                               [verified](const ovra::Data& selfie,
                                          const std::vector<std::shared_ptr<ovra::Attestation>>& attestations,
                                          std::optional<ovra::LivenessCheck::Error>) {
                                 // A failed verification gives none; the flow then offers a retry.
                                 if (!attestations.empty()) *verified = VerifiedSelfie{selfie, attestations};
                               });
  bool ended = false;
  const bool done =
      screens_.drive({[&](const std::string& state) { onScreen(who, state); }, [this] { keepMoving(); },
                      [&] {
                        ended = ended || picturesEnded();
                        return ended || !screens_.presenting();
                      }},
                     timeout_);
  if (!done || ended) {
    screens_.leaveFlow();
    throw std::runtime_error(ended ? picturesEndedText() : "the liveness check was not done in time");
  }
  screens_.awaitOwnScreen(10s);
  if (!*verified) throw std::runtime_error("the liveness flow closed without a verified selfie");
  return **verified;
}

bool LivenessDriver::onScreen(const std::string& who, const std::string& state) {
  const auto body = screens_.visible();
  const auto title = titleOf(body);
  if (title != "Liveness check" && title != "Liveness camera" && title != "Verification failed") return false;
  const auto challenge = lineValue(body, "Challenge");
  if (challenge == "none") return true;  // the camera is starting: nothing to see yet
  screens_.savePicture(who + " " + state);
  if (title == "Liveness check" || title == "Verification failed") {
    lastChallenge_.clear();
    screens_.tap("Get started");
  } else if (isMovement(challenge)) {
    lastChallenge_ = challenge;
    sawIdle_ = false;
    if (scripted()) {
      movements_->play(*ovra::fromRawValue<Challenge>(challenge));
    } else {
      ovra::print("   >> the camera asks: " + instructionFor(challenge));
    }
  }
  return true;
}

void LivenessDriver::keepMoving() {
  if (!scripted() || !isMovement(lastChallenge_) ||
      lineValue(screens_.visible(), "Challenge") != lastChallenge_ || !movements_->idle()) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!sawIdle_) {
    sawIdle_ = true;
    idleSince_ = now;
  } else if (now - idleSince_ > replayAfter) {
    movements_->play(*ovra::fromRawValue<Challenge>(lastChallenge_));
    sawIdle_ = false;
  }
}

bool LivenessDriver::picturesEnded() {
  // A check that is done stops the camera, and a stopped feed has not ended: a feed that stays ended
  // belongs to a check still waiting for pictures.
  if (!device_->source()->hasEnded()) {
    picturesEndedSince_.reset();
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!picturesEndedSince_) picturesEndedSince_ = now;
  return now - *picturesEndedSince_ >= settleAfterLastPicture;
}

std::string LivenessDriver::picturesEndedText() const {
  return cameraKind_ == CameraChoice::Kind::videoFile
             ? "the video ended before the liveness check was done"
             : "the camera stopped before the liveness check was done";
}

}  // namespace host
