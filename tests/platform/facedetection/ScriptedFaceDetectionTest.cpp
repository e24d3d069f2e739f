/*
 * Checks the scripted backend and the FaceDetector front end. Scripts are keyed either by a
 * frame's presentation time or by the call's order, and can report faces or fail with a text;
 * options then strip the identifier and probabilities from scripted faces, and every call is
 * recorded with its time, order, orientation and options. FaceDetector is checked for taking the
 * backend chosen when it is obtained, for turning any exception from a backend into a
 * FaceDetectionError, for stopping on a null backend, and for keeping every call when scripting
 * and detecting run on several threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FaceFixtures.hpp"
#include "platform/facedetection/FaceDetector.hpp"
#include "platform/facedetection/RealFaceDetection.hpp"
#include "platform/facedetection/ScriptedFaceDetection.hpp"
#include "platform/facedetection/Testing.hpp"
#include "tests/support/ForeignExceptions.hpp"

using namespace facedetection;
using coremedia::CMTimeMake;
using facefixtures::livenessOptions;
using uikit::UIImageOrientation;

namespace {

// A 4 x 4 pixel buffer so the image counts as having pixels; the time is what time scripts match
// on.
VisionImage frameAt(coremedia::CMTime time, UIImageOrientation orientation = UIImageOrientation::up) {
  VisionImage image(
      std::make_shared<const coremedia::CMSampleBuffer>(time, coremedia::CVPixelBuffer::create(4, 4)));
  image.orientation = orientation;
  return image;
}

// Every optional field is filled, so a test can see which of them the options remove.
Face faceWithYaw(double yaw, int identifier = 7) {
  Face face;
  face.frame = {{10, 20}, {100, 120}};
  face.trackingID = identifier;
  face.headEulerAngleY = yaw;
  face.smilingProbability = 0.1;
  face.leftEyeOpenProbability = 0.9;
  face.rightEyeOpenProbability = 0.95;
  return face;
}

// Detects every frame with a new detector, as a per-frame caller does; a failure becomes its text.
struct Outcome {
  std::vector<Face> faces;
  std::string error;
};
// Only FaceDetectionError is caught; its description becomes `error` and the face list stays
// empty.
Outcome detectWithNewDetector(const std::shared_ptr<FaceDetectionBackend>& backend, const VisionImage& image,
                              const FaceDetectorOptions& options = livenessOptions()) {
  try {
    return {FaceDetector(backend, options).results(image), ""};
  } catch (const FaceDetectionError& error) {
    return {{}, error.localizedDescription()};
  }
}

}  // namespace

// Calls are numbered 0 to 4 in order, unmatched ones included. 2/60 s equals 1/30 s, so times
// match by value, not by their numerator and timescale; 2/30 s equals 4/60 s, so the failing time
// script wins over the order-2 script with yaw 99; 9/30 s is call 3, which nothing scripts.
TEST(ScriptedFaceDetection, FramesMatchByTimeThenByOrderAndOthersGiveNoFaces) {
  auto backend = std::make_shared<ScriptedFaceDetection>();
  backend->scriptFrame(CMTimeMake(1, 30), FrameScript::reporting({faceWithYaw(-10)}));
  backend->scriptFrame(std::size_t{1}, FrameScript::reporting({faceWithYaw(20)}));
  backend->scriptFrame(std::size_t{2}, FrameScript::reporting({faceWithYaw(99)}));
  backend->scriptFrame(CMTimeMake(4, 60), FrameScript::failing("Scripted failure"));

  struct Case {
    coremedia::CMTime time;
    std::vector<double> yaws;
    std::string error;
  };
  const Case cases[] = {
      {CMTimeMake(2, 60), {-10}, ""},               // the same time as 1/30 s, order 0
      {CMTimeMake(7, 30), {20}, ""},                // no time script, order 1
      {CMTimeMake(2, 30), {}, "Scripted failure"},  // the time script wins over order 2
      {CMTimeMake(9, 30), {}, ""},                  // no script at all
      {coremedia::kCMTimeInvalid, {}, ""},          // no time to match, order 4 has no script
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time.value << "/" << c.time.timescale);
    const auto outcome = detectWithNewDetector(backend, frameAt(c.time));
    EXPECT_EQ(outcome.error, c.error);
    std::vector<double> yaws;
    for (const auto& face : outcome.faces) yaws.push_back(face.headEulerAngleY);
    EXPECT_EQ(yaws, c.yaws);
  }
}

// The scripted failure's text serves as the localized description and as `what()`, with the
// scripted code in the face detection domain.
TEST(ScriptedFaceDetection, AFailureCarriesItsDescriptionAndCode) {
  auto backend = std::make_shared<ScriptedFaceDetection>();
  backend->scriptFrame(std::size_t{0}, FrameScript::failing("No camera"));
  try {
    FaceDetector(backend, {}).results(frameAt(CMTimeMake(0, 30)));
    FAIL() << "no error";
  } catch (const FaceDetectionError& error) {
    EXPECT_EQ(error.localizedDescription(), "No camera");
    EXPECT_EQ(error.code(), FaceDetectionErrorCode::scripted);
    EXPECT_EQ(error.error().domain, faceDetectionErrorDomain);
    EXPECT_STREQ(error.what(), "No camera");
  }
}

// The scripted face always carries all fields; tracking off drops only the identifier and
// classification none drops only the three probabilities, while box and yaw always pass through.
TEST(ScriptedFaceDetection, OptionsDecideWhatAScriptedFaceCarries) {
  struct Case {
    bool tracking;
    FaceDetectorClassificationMode classification;
    bool hasIdentifier, hasProbabilities;
  };
  const Case cases[] = {
      {true, FaceDetectorClassificationMode::all, true, true},
      {false, FaceDetectorClassificationMode::all, false, true},
      {true, FaceDetectorClassificationMode::none, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "tracking " << c.tracking << " classification " << int(c.classification));
    auto backend = std::make_shared<ScriptedFaceDetection>();
    backend->scriptFrame(std::size_t{0}, FrameScript::reporting({faceWithYaw(3)}));
    FaceDetectorOptions options;
    options.isTrackingEnabled = c.tracking;
    options.classificationMode = c.classification;
    const auto faces = detectWithNewDetector(backend, frameAt(CMTimeMake(0, 30)), options).faces;
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].trackingID.has_value(), c.hasIdentifier);
    EXPECT_EQ(faces[0].smilingProbability.has_value(), c.hasProbabilities);
    EXPECT_EQ(faces[0].leftEyeOpenProbability.has_value(), c.hasProbabilities);
    EXPECT_EQ(faces[0].rightEyeOpenProbability.has_value(), c.hasProbabilities);
    EXPECT_EQ(faces[0].frame, faceWithYaw(3).frame);
    EXPECT_EQ(faces[0].headEulerAngleY, 3);
  }
}

// The first call takes `livenessOptions()` by default and the second default options; an image
// without a sample buffer is recorded with no time and the up orientation, and the order still
// counts it as call 1.
TEST(ScriptedFaceDetection, RecordsEveryCallWithItsOrientationAndOptions) {
  auto backend = std::make_shared<ScriptedFaceDetection>();
  FaceDetectorOptions fast;
  detectWithNewDetector(backend, frameAt(CMTimeMake(1, 30), UIImageOrientation::leftMirrored));
  detectWithNewDetector(backend, VisionImage(nullptr), fast);
  const std::vector<facedetection::testing::DetectionCall> expected{
      {CMTimeMake(1, 30), 0, UIImageOrientation::leftMirrored, livenessOptions()},
      {std::nullopt, 1, UIImageOrientation::up, fast},
  };
  EXPECT_EQ(facedetection::testing::calls(*backend), expected);
}

// The backend is a process-wide setting read when a detector is obtained: `early` keeps the first
// backend after the switch, the next detector uses the second, and setting null at the end
// restores a RealFaceDetection for later tests.
TEST(FaceDetector, NewDetectorsUseTheBackendChosenWhenTheyAreObtained) {
  auto first = std::make_shared<ScriptedFaceDetection>();
  auto second = std::make_shared<ScriptedFaceDetection>();
  setFaceDetectionBackend(first);
  const auto early = FaceDetector::faceDetector(livenessOptions());
  setFaceDetectionBackend(second);
  EXPECT_EQ(faceDetectionBackend(), second);
  early->results(frameAt(CMTimeMake(0, 30)));
  FaceDetector::faceDetector({})->results(frameAt(CMTimeMake(1, 30)));
  EXPECT_EQ(facedetection::testing::calls(*first).size(), 1u);
  EXPECT_EQ(facedetection::testing::calls(*second).size(), 1u);
  EXPECT_EQ(early->options(), livenessOptions());
  setFaceDetectionBackend(nullptr);
  EXPECT_NE(dynamic_cast<RealFaceDetection*>(faceDetectionBackend().get()), nullptr);
}

// Whatever a backend throws, of any type, must leave the detector as a FaceDetectionError with
// code backendFailed and the thrown value's text; the `catch (...)` catches anything else that
// gets through.
TEST(FaceDetector, AnythingElseABackendThrowsBecomesADetectionFailureWithItsText) {
  struct Throwing final : FaceDetectionBackend {
    std::function<void()> raise;
    std::vector<Face> detect(const VisionImage&, const FaceDetectorOptions&) override {
      raise();
      return {};
    }
  };
  auto backend = std::make_shared<Throwing>();
  for (const auto& foreign : testsupport::foreignExceptions()) {
    SCOPED_TRACE(foreign.name);
    backend->raise = foreign.raise;
    try {
      FaceDetector(backend, livenessOptions()).results(frameAt(CMTimeMake(0, 30)));
      ADD_FAILURE() << "no failure";
    } catch (const FaceDetectionError& error) {
      EXPECT_EQ(error.code(), FaceDetectionErrorCode::backendFailed);
      EXPECT_EQ(error.localizedDescription(), foreign.text);
    } catch (...) {
      ADD_FAILURE() << "another exception left the detector";
    }
  }
}

TEST(FaceDetectorDeathTest, ANullBackendStopsWithAClearLine) {
  // Building a detector with a null backend stops the process with this message rather than
  // throwing.
  EXPECT_DEATH(FaceDetector(nullptr, {}), "Fatal error: FaceDetector needs a backend");
}

// Four threads each script and detect 50 frames, 200 calls in all; scripts and calls interleave
// across threads, so only the count and the recorded orders are checked: orders 0 to 199 in
// recording order show that numbering and recording happen together for each call.
TEST(ScriptedFaceDetection, ScriptingAndDetectingFromSeveralThreadsKeepEveryCall) {
  auto backend = std::make_shared<ScriptedFaceDetection>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([backend, t] {
      for (int i = 0; i < 50; ++i) {
        backend->scriptFrame(std::size_t(t * 50 + i), FrameScript::reporting({faceWithYaw(i)}));
        detectWithNewDetector(backend, frameAt(CMTimeMake(i, 30)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto calls = facedetection::testing::calls(*backend);
  ASSERT_EQ(calls.size(), 200u);
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].order, i);
}
