// A host program outside the SDK's source tree, built against the installed SDK (CMakeLists.txt next
// to it, or pkg-config) with only its public headers. It does what every host does: starts the SDK,
// shows a window with its own root controller, connects a camera and registers two sandbox accounts
// through the SDK's liveness flow. Then a chat message from one account to the other, a signed
// payload verified by the other account, a key-value record. Exits with 0 when all of it worked.
//
// Nobody sits in front of a camera here: the camera is the synthetic one, showing a drawn face, and
// the face detector is the scripted one, through which this host plays the head movement that the
// camera screen asks for. A host with a person in front of a webcam connects the webcam instead
// (avfoundation::makeWebcam) and keeps the real detector; the screens are driven the same way.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/Signable.hpp"
#include "ovra_ios_sdk/core/OvraSDK.hpp"
#include "ovra_ios_sdk/liveness/LivenessFlow.hpp"
#include "platform/avfoundation/SyntheticCamera.hpp"
#include "platform/coremedia/CVPixelBuffer.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/facedetection/FaceDetector.hpp"
#include "platform/facedetection/ScriptedFaceDetection.hpp"
#include "platform/ovra_mobile_kmp/SimulatedNetwork.hpp"
#include "platform/uikit/UIScreen.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "platform/uikit/UserActions.hpp"

namespace {

using namespace std::chrono_literals;
using Challenge = ovra::LivenessCheck::Challenge;

void require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

// Waits for an SDK future while the main run loop keeps running: never block the main thread on it.
template <class T>
T await(const dispatch::Future<T>& future, const std::string& what) {
  require(dispatch::runUntil([&] { return future.isReady(); }, 20s), "no " + what);
  return future.get();
}

// The host's own screen. It knows whether it shows: a flow presented full screen takes it out of the
// window until the flow's closing transition has ended, and only then may another flow be presented.
class RootController final : public uikit::UIViewController {
 public:
  bool showsAlone() const { return shown_ && presentedViewController() == nullptr; }
  void viewDidAppear(bool) override { shown_ = true; }
  void viewWillDisappear(bool) override { shown_ = false; }

 private:
  bool shown_ = false;
};

// The person in front of the camera, as the face detector sees them: a face looking straight at the
// camera with open eyes and without smiling (the selfie is taken from such a frame), which plays
// the head movement it is asked for, one pose per frame looked at. The scripted detector applies the
// detector's options to the faces, as the real one would. Detection runs on a camera queue.
class ScriptedHead final : public facedetection::FaceDetectionBackend {
 public:
  // Replaces what is still to play by a movement that passes `challenge`: out past the far point
  // (30 degrees for a turn or looking up, 15 looking down; see LivenessCheck.hpp) and back.
  void play(Challenge challenge) {
    std::vector<double> angles;
    if (challenge == Challenge::TurnRight || challenge == Challenge::LookUp)
      angles = {0, 10, 17, 31, 20, 8, 0};
    if (challenge == Challenge::TurnLeft) angles = {0, -10, -17, -31, -20, -8, 0};
    if (challenge == Challenge::LookDown) angles = {1, -5, -9, -16, -12, -3, 1};
    const bool tilt = challenge == Challenge::LookUp || challenge == Challenge::LookDown;
    std::lock_guard lock(mutex_);
    pending_.clear();
    for (double angle : angles) pending_.push_back(tilt ? Pose{0, angle} : Pose{angle, 0});
  }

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
      facedetection::Face face;
      face.frame = {{90, 110}, {180, 210}};  // in the upright picture's pixels
      face.trackingID = 1;
      face.headEulerAngleY = pose.yaw;
      face.headEulerAngleX = pose.pitch;
      face.smilingProbability = 0.1;
      face.leftEyeOpenProbability = face.rightEyeOpenProbability = 0.95;
      // The scripted detector numbers every frame it is asked about, as this does.
      scripted_.scriptFrame(framesSeen_++, facedetection::FrameScript::reporting({face}));
    }
    return scripted_.detect(image, options);
  }

 private:
  struct Pose {
    double yaw = 0;
    double pitch = 0;
  };
  mutable std::mutex mutex_;
  std::deque<Pose> pending_;
  std::size_t framesSeen_ = 0;
  facedetection::ScriptedFaceDetection scripted_;
};

// What the synthetic camera shows: a light oval on a grey background, upright, 360 x 480 BGRA.
coremedia::CVImageBufferRef drawnFace() {
  constexpr int width = 360, height = 480;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = (x - 180) / 90.0, dy = (y - 215) / 105.0;
      const bool face = dx * dx + dy * dy <= 1;
      std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      pixel[0] = face ? 150 : 90;  // blue
      pixel[1] = face ? 180 : 90;  // green
      pixel[2] = face ? 225 : 90;  // red
      pixel[3] = 255;
    }
  }
  return coremedia::CVPixelBuffer::create(width, height, width * 4, std::move(pixels));
}

// The screen on top of the root controller, as the user reads it: its title and its lines.
struct ScreenText {
  std::string title;
  std::vector<std::string> lines;

  static ScreenText of(const std::shared_ptr<uikit::UIViewController>& root) {
    auto screen = uikit::visibleScreen(root);
    if (!screen) return {};
    auto body = screen->body();
    return {body.title, body.lines};
  }
  // The text after "`label`: " on the first line that starts so, or "".
  std::string value(const std::string& label) const {
    for (const auto& line : lines) {
      if (line.rfind(label + ": ", 0) == 0) return line.substr(label.size() + 2);
    }
    return "";
  }
};

// Registers `account` with the selfie and the liveness attestations of the SDK's liveness flow,
// presented from `root`: taps through the flow's screens as the user would and, on the camera
// screen, plays each movement it asks for (again when it is not passed in a while, as a frame may
// come while detection pauses).
void registerThroughLiveness(const std::shared_ptr<ovra::Account>& account,
                             const std::shared_ptr<RootController>& root, ScriptedHead& head) {
  require(dispatch::runUntil([&] { return root->showsAlone(); }, 10s), "the host's screen does not show");
  std::optional<std::pair<ovra::Data, std::vector<std::shared_ptr<ovra::Attestation>>>> verified;
  ovra::OvraSDK::startLiveness(account, root, true,
                               [&verified](const ovra::Data& selfie, const auto& attestations, auto) {
                                 // A failed verification gives none; the flow then offers a retry.
                                 if (!attestations.empty()) verified.emplace(selfie, attestations);
                               });
  const auto giveUp = std::chrono::steady_clock::now() + 120s;
  auto stateOf = [](const ScreenText& screen) { return screen.title + ": " + screen.value("Challenge"); };
  std::string seen;  // the last state acted on
  auto playedAt = std::chrono::steady_clock::now();
  // Until the flow has given its result and has closed.
  while (!verified || !root->showsAlone()) {
    require(std::chrono::steady_clock::now() < giveUp, "the liveness check was not done in time");
    const auto screen = ScreenText::of(root);
    const auto challenge = ovra::fromRawValue<Challenge>(screen.value("Challenge"));
    const bool movement = challenge && *challenge != Challenge::None && *challenge != Challenge::Done;
    if (stateOf(screen) != seen) {
      seen = stateOf(screen);
      if (screen.title == "Liveness check" || screen.title == "Verification failed") {
        uikit::performAction(root, "Get started");
      } else if (screen.title == "Liveness camera" && movement) {
        std::cout << "   the camera screen asks: " << screen.value("Challenge") << std::endl;
        head.play(*challenge);
        playedAt = std::chrono::steady_clock::now();
      }
    } else if (screen.title == "Liveness camera" && movement && head.idle() &&
               std::chrono::steady_clock::now() - playedAt > 2s) {
      head.play(*challenge);
      playedAt = std::chrono::steady_clock::now();
    }
    dispatch::runUntil([&] { return stateOf(ScreenText::of(root)) != seen; }, 100ms);
  }
  auto identifier = await(account->register_(verified->first, verified->second), "registration");
  require(identifier.has_value(), "the network gave no identifier");
}

std::shared_ptr<ovra::Account> makeAccount(const std::filesystem::path& storage) {
  return ovra::Account::Builder()
      .withEnvironment(ovra::Environment::sandbox)
      .withStoragePath(storage.string())
      .build();
}

void run(const std::filesystem::path& storage) {
  // Start-up: the simulated network keeps its state beside the accounts, then the SDK's hooks.
  ovra_mobile_kmp::SimulatedNetwork::setDirectory((storage / "network").string());
  ovra::OvraSDK::initialize();

  // A phone-sized window showing the host's root controller, which presents the SDK's flows.
  const foundation::CGRect bounds{{0, 0}, {390, 844}};
  uikit::UIScreen::main()->setBounds(bounds);
  auto window = std::make_shared<uikit::UIWindow>(bounds);
  auto root = std::make_shared<RootController>();
  window->setRootViewController(root);

  // The front camera, and the head in front of it.
  auto camera =
      avfoundation::SyntheticCamera::makeDevice("front", avfoundation::AVCaptureDevice::Position::front);
  avfoundation::SyntheticCamera::of(camera)->play(
      {avfoundation::SyntheticCamera::sensorFrame(drawnFace(), {480, 360})}, 15);
  avfoundation::AVCaptureDevice::connect(camera);
  auto head = std::make_shared<ScriptedHead>();
  facedetection::setFaceDetectionBackend(head);

  auto alice = makeAccount(storage / "alice");
  auto bob = makeAccount(storage / "bob");
  registerThroughLiveness(alice, root, *head);
  std::cout << "alice registered through the liveness flow: " << *alice->identifier() << std::endl;
  registerThroughLiveness(bob, root, *head);
  std::cout << "bob registered through the liveness flow: " << *bob->identifier() << std::endl;

  // The listener runs on the account's delivery thread, one message at a time.
  std::atomic<bool> received = false;
  bob->setOnMessageListener([&received](std::shared_ptr<ovra::Message> message) {
    if (auto chat = std::dynamic_pointer_cast<ovra::ChatMessage>(message)) {
      std::cout << "bob received: " << chat->message() << std::endl;
      received = true;
    }
  });
  auto chat =
      ovra::ChatMessage::Builder().toIdentifier(*bob->identifier()).withMessage("Hello from Alice").build();
  await(alice->send(chat, nullptr), "send");
  require(dispatch::runUntil([&] { return received.load(); }, 20s), "bob received nothing");

  auto signature = alice->sign("I owe Bob a coffee");
  require(signature != nullptr, "alice could not sign");
  std::cout << "signed by " << signature->signer().ovraIdentifier
            << ", verified by bob: " << (bob->verify(signature) ? "yes" : "no") << std::endl;

  alice->store(ovra::KeyValue::Builder().withKey("favourite-colour").withValue("teal").build());
  auto record = alice->get("favourite-colour", {});
  require(record != nullptr, "the record did not come back");
  std::cout << "record: " << record->key() << " = " << record->value() << std::endl;

  await(alice->close(), "close");
  await(bob->close(), "close");
  std::cout << "both accounts closed" << std::endl;

  avfoundation::AVCaptureDevice::disconnect(camera);
  facedetection::setFaceDetectionBackend(nullptr);
  window->setRootViewController(nullptr);
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "outside-host-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path storage = pattern;
  int status = 0;
  try {
    run(storage);
  } catch (const std::exception& error) {
    std::cerr << "outside host failed: " << error.what() << std::endl;
    status = 1;
  }
  std::filesystem::remove_all(storage);
  return status;
}
