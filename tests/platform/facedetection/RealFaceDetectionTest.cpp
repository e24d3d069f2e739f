/*
 * Runs the real detection backend on a portrait fixture pasted onto small canvases and checks what
 * it reports: the face box, head angles, eye and smile probabilities, tracking identifiers, how
 * tagged orientations and mirroring change the result, what the performance modes and minimum size
 * let through, and errors for a bad model or missing pixels. Each test owns one RealFaceDetection
 * on the stack and hands it to a new FaceDetector per picture through `detect`, so anything that
 * must last from one picture to the next, such as tracking identifiers, lives in the backend.
 * Boxes are compared within `boxTolerance` against `faceInHead` moved by wherever the head was
 * pasted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "FaceFixtures.hpp"
#include "platform/facedetection/RealFaceDetection.hpp"
#include "tests/support/TempDirectory.hpp"

using namespace facedetection;
using namespace facefixtures;
using uikit::UIImageOrientation;

namespace {

// The size of a small camera frame, and where the portrait's head sits in it.
const cv::Size frameSize(480, 360);
// The expected box in this frame is `faceInHead` moved by this offset: origin (87 + 40, 77 + 30) =
// (127, 107), size 90 x 90.
const cv::Point headAt(40, 30);
// The face's box in the head crop, as the finder places it in an enlarged picture (measured once).
const foundation::CGRect faceInHead{{87, 77}, {90, 90}};
// The finder's boxes sit on a grid of a few pixels; the same face shifted may land a few off.
constexpr double boxTolerance = 8;

cv::Mat headInFrame() { return onCanvas(astronautHead(), frameSize, headAt.x, headAt.y); }

std::vector<Face> detect(RealFaceDetection& backend, const VisionImage& image,
                         const FaceDetectorOptions& options = livenessOptions()) {
  // The shared pointer's deleter does nothing, so the detector never deletes the test's stack
  // backend; this holds only because the detector lives no longer than this call.
  return FaceDetector(std::shared_ptr<FaceDetectionBackend>(&backend, [](auto*) {}), options).results(image);
}

// Each of the four box values is checked on its own, so a failure names the value that drifted.
void expectBoxNear(const foundation::CGRect& actual, const foundation::CGRect& expected) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, boxTolerance);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, boxTolerance);
  EXPECT_NEAR(actual.size.width, expected.size.width, boxTolerance);
  EXPECT_NEAR(actual.size.height, expected.size.height, boxTolerance);
}

foundation::CGRect shifted(foundation::CGRect box, double x, double y) {
  box.origin.x += x;
  box.origin.y += y;
  return box;
}

}  // namespace

// `value_or(0)` turns a missing eye probability into a failed comparison rather than a crash.
TEST(RealFaceDetection, MeasuresAFrontalFace) {
  RealFaceDetection backend;
  const auto faces = detect(backend, frameOf(headInFrame()));
  ASSERT_EQ(faces.size(), 1u);
  const Face& face = faces[0];
  expectBoxNear(face.frame, shifted(faceInHead, headAt.x, headAt.y));
  EXPECT_LT(std::abs(face.headEulerAngleX), 15);
  EXPECT_LT(std::abs(face.headEulerAngleY), 10);
  EXPECT_GE(face.leftEyeOpenProbability.value_or(0), 0.8);
  EXPECT_GE(face.rightEyeOpenProbability.value_or(0), 0.8);
  ASSERT_TRUE(face.smilingProbability.has_value());
  EXPECT_GE(*face.smilingProbability, 0.0);
  EXPECT_LE(*face.smilingProbability, 1.0);
  EXPECT_TRUE(face.trackingID.has_value());
}

// Mirroring sends a box starting at x and w wide to 480 - x - w: the box at 127, 90 wide, is
// expected at 480 - 127 - 90 = 263.
TEST(RealFaceDetection, AMirroredPictureMirrorsTheBoxAndTurnsTheYaw) {
  SKIP_SLOW_UNDER_SANITIZERS();
  RealFaceDetection backend;
  const cv::Mat picture = headInFrame();
  cv::Mat mirrored;
  cv::flip(picture, mirrored, 1);
  const auto faces = detect(backend, frameOf(picture));
  const auto mirroredFaces = detect(backend, frameOf(mirrored));
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_EQ(mirroredFaces.size(), 1u);
  const Face& face = faces[0];
  const Face& mirror = mirroredFaces[0];
  foundation::CGRect expected = face.frame;
  expected.origin.x = frameSize.width - face.frame.origin.x - face.frame.size.width;
  expectBoxNear(mirror.frame, expected);
  // The sign comparison below only means something if the yaw is clearly away from zero, so this
  // checks that first.
  EXPECT_GT(std::abs(face.headEulerAngleY), 1) << "the portrait's head is turned a little";
  EXPECT_LT(face.headEulerAngleY * mirror.headEulerAngleY, 0);
  EXPECT_NEAR(mirror.headEulerAngleY, -face.headEulerAngleY, 3);
  EXPECT_NEAR(mirror.headEulerAngleX, face.headEulerAngleX, 3);
}

// Each stored picture is the upright one turned the other way from what its tag undoes, so the
// backend must put it upright before searching; exact equality with the upright result for box,
// yaw and identifier shows the search ran on the same pixels, and the one backend keeps the
// unmoved face's identifier.
TEST(RealFaceDetection, ATurnedFrameTaggedWithItsOrientationGivesTheUprightBox) {
  SKIP_SLOW_UNDER_SANITIZERS();
  RealFaceDetection backend;
  const cv::Mat upright = headInFrame();
  const Face reference = detect(backend, frameOf(upright)).at(0);

  struct Case {
    UIImageOrientation orientation;
    // How the camera stored the upright picture, so that the orientation shows it upright again.
    cv::Mat stored;
  };
  cv::Mat turnedClockwise, turnedCounterClockwise, turnedHalf, transposed;
  cv::rotate(upright, turnedClockwise, cv::ROTATE_90_CLOCKWISE);
  cv::rotate(upright, turnedCounterClockwise, cv::ROTATE_90_COUNTERCLOCKWISE);
  cv::rotate(upright, turnedHalf, cv::ROTATE_180);
  // A transpose is its own inverse, so the transposed picture read as leftMirrored, which
  // transposes, gives the upright one back.
  cv::transpose(upright, transposed);
  const Case cases[] = {
      {UIImageOrientation::left, turnedClockwise},
      {UIImageOrientation::right, turnedCounterClockwise},
      {UIImageOrientation::down, turnedHalf},
      {UIImageOrientation::leftMirrored, transposed},  // a front camera's frame held in portrait
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "orientation " << int(c.orientation));
    const auto faces = detect(backend, frameOf(c.stored, c.orientation));
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].frame, reference.frame);
    EXPECT_EQ(faces[0].headEulerAngleY, reference.headEulerAngleY);
    EXPECT_EQ(faces[0].trackingID, reference.trackingID);
  }
}

TEST(RealFaceDetection, APictureWithoutAFaceGivesAnEmptyList) {
  SKIP_SLOW_UNDER_SANITIZERS();
  RealFaceDetection backend;
  // The bottom 110 rows of the head crop hold only the suit below the face, so a canvas with them
  // must give no face at all.
  const cv::Mat shoulders = astronautHead().rowRange(190, 300);
  EXPECT_TRUE(detect(backend, frameOf(onCanvas(shoulders, frameSize, 100, 200))).empty());
}

TEST(RealFaceDetection, TrackingKeepsTheIdentifierOfAMovingFaceAndGivesANewFaceItsOwn) {
  SKIP_SLOW_UNDER_SANITIZERS();
  RealFaceDetection backend;
  std::optional<int> identifier;
  // The head moves 12 pixels right and 4 down per step; the tracker must link these boxes to one
  // identifier.
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    const auto faces =
        detect(backend, frameOf(onCanvas(astronautHead(), frameSize, 40 + 12 * step, 30 + 4 * step),
                                UIImageOrientation::up, step));
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_TRUE(faces[0].trackingID.has_value());
    // The first step fixes the identifier that every later step, and the left face below, must
    // keep.
    if (!identifier) identifier = faces[0].trackingID;
    EXPECT_EQ(faces[0].trackingID, identifier);
  }
  // A second face pasted beside the first: the first keeps its identifier, the second gets another.
  cv::Mat two = onCanvas(astronautHead(), {640, 360}, 76, 42);
  // The head crop is 270 x 300, so the second copy spans x 360 to 630, inside the 640-wide canvas
  // and clear of the first, which ends at 346.
  astronautHead().copyTo(two(cv::Rect(360, 42, 270, 300)));
  const auto faces = detect(backend, frameOf(two));
  ASSERT_EQ(faces.size(), 2u);
  // The backend's order of faces is not relied on: the one with the smaller x is taken as the left
  // face.
  const auto& left = faces[0].frame.origin.x < faces[1].frame.origin.x ? faces[0] : faces[1];
  // Comparing addresses picks whichever of the two faces was not chosen as the left one.
  const auto& right = &left == &faces[0] ? faces[1] : faces[0];
  EXPECT_EQ(left.trackingID, identifier);
  ASSERT_TRUE(right.trackingID.has_value());
  EXPECT_NE(right.trackingID, identifier);
}

TEST(RealFaceDetection, TheWholePortraitGivesTheAstronautsFaceOnly) {
  SKIP_SLOW_UNDER_SANITIZERS();
  // The whole picture also shows a round badge on the suit that face finders may take for a face:
  // in our grey picture it scores just below the finder's threshold (about -0.02 against 0), so a
  // change in the grey conversion or the finder shows here first.
  RealFaceDetection backend;
  const cv::Mat whole = astronautWhole();
  // Both modes must find only the astronaut's face, whose box is `faceInHead` moved 90 pixels
  // right in the whole picture.
  for (auto mode : {FaceDetectorPerformanceMode::fast, FaceDetectorPerformanceMode::accurate}) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(mode));
    FaceDetectorOptions options = livenessOptions();
    options.performanceMode = mode;
    const auto faces = detect(backend, frameOf(whole), options);
    ASSERT_EQ(faces.size(), 1u);
    expectBoxNear(faces[0].frame, shifted(faceInHead, 90, 0));
  }
}

// Halving the head gives a face about 45 pixels wide that the fast mode misses and the accurate
// mode finds; the raised minimum then drops it, and for the large face one minimum just below its
// size keeps it while one above drops it.
TEST(RealFaceDetection, SmallFacesAreFoundOnlyInAccurateModeAndTheMinimumSizeFilters) {
  SKIP_SLOW_UNDER_SANITIZERS();
  RealFaceDetection backend;
  cv::Mat smallHead;
  cv::resize(astronautHead(), smallHead, {}, 0.5, 0.5, cv::INTER_AREA);
  const cv::Mat small = onCanvas(smallHead, frameSize, 200, 100);  // a face about 45 pixels wide
  const cv::Mat large = headInFrame();                             // a face about 90 pixels wide
  struct Case {
    const char* name;
    const cv::Mat& picture;
    FaceDetectorPerformanceMode mode;
    double minFaceSize;
    std::size_t faces;
  };
  const Case cases[] = {
      {"small, fast", small, FaceDetectorPerformanceMode::fast, 0.1, 0},
      {"small, accurate", small, FaceDetectorPerformanceMode::accurate, 0.1, 1},
      {"small, accurate, larger minimum", small, FaceDetectorPerformanceMode::accurate, 0.15, 0},
      {"large, fast", large, FaceDetectorPerformanceMode::fast, 0.1, 1},
      {"large, accurate, minimum just below", large, FaceDetectorPerformanceMode::accurate, 0.17, 1},
      {"large, accurate, minimum above", large, FaceDetectorPerformanceMode::accurate, 0.25, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaceDetectorOptions options = livenessOptions();
    options.performanceMode = c.mode;
    options.minFaceSize = c.minFaceSize;
    EXPECT_EQ(detect(backend, frameOf(c.picture), options).size(), c.faces);
  }
}

TEST(RealFaceDetection, OptionsLeaveOutIdentifiersAndProbabilities) {
  SKIP_SLOW_UNDER_SANITIZERS();
  RealFaceDetection backend;
  // Default options still find the face; only the optional fields stay empty.
  FaceDetectorOptions options;  // no tracking, no classification, fast
  const auto faces = detect(backend, frameOf(headInFrame()), options);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_FALSE(faces[0].trackingID.has_value());
  EXPECT_FALSE(faces[0].smilingProbability.has_value());
  EXPECT_FALSE(faces[0].leftEyeOpenProbability.has_value());
  EXPECT_FALSE(faces[0].rightEyeOpenProbability.has_value());
}

TEST(RealFaceDetection, UnusableInputIsAnErrorWithADescription) {
  testsupport::TempDirectory directory;
  const std::string missing = (directory / "missing.dat").string();
  const std::string corrupt = (directory / "corrupt.dat").string();
  // A file that exists but holds text makes the loader fail on reading, which gives a different
  // description from a missing file.
  std::ofstream(corrupt) << "not a landmark model";
  const VisionImage good = frameOf(headInFrame());
  // A sample buffer with a time but no pixel buffer; `VisionImage(nullptr)` below has no sample
  // buffer at all, and both must give the same invalidImage error.
  const VisionImage withoutPixels(
      std::make_shared<const coremedia::CMSampleBuffer>(coremedia::CMTimeMake(1, 30), nullptr));
  struct Case {
    std::string modelPath;
    const VisionImage& image;
    FaceDetectionErrorCode code;
    std::string description;
  };
  const Case cases[] = {
      {missing, good, FaceDetectionErrorCode::modelUnavailable,
       "The face landmark model " + missing + " is missing (Debian installs it with libdlib-data)."},
      {corrupt, good, FaceDetectionErrorCode::modelUnavailable,
       "The face landmark model " + corrupt + " could not be read."},
      {RealFaceDetection::defaultLandmarkModelPath, withoutPixels, FaceDetectionErrorCode::invalidImage,
       "The image has no pixel buffer."},
      {RealFaceDetection::defaultLandmarkModelPath, VisionImage(nullptr),
       FaceDetectionErrorCode::invalidImage, "The image has no pixel buffer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Building the backend with a bad path does not throw; the error comes from the first
    // detection.
    RealFaceDetection backend(c.modelPath);
    try {
      detect(backend, c.image);
      // ADD_FAILURE rather than FAIL, so one case that does not throw still lets the remaining
      // cases run.
      ADD_FAILURE() << "no error";
    } catch (const FaceDetectionError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.localizedDescription(), c.description);
    }
  }
}

// Three detections start together on one fresh backend with tracking on; they must all find the
// same box and, since the face never moves, share one identifier.
TEST(RealFaceDetection, DetectionsFromSeveralThreadsShareOneBackend) {
  // The first detections race to load the model; all of them must see it loaded once, and the
  // finder and the tracker must take turns.
  RealFaceDetection backend;
  const VisionImage image = frameOf(astronautHead());
  FaceDetectorOptions options;
  options.isTrackingEnabled = true;
  std::vector<std::vector<Face>> results(3);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    // The lambda holds references, but each thread writes only its own element of `results`, so no
    // two threads write the same vector slot.
    threads.emplace_back([&backend, &image, &options, &result] { result = detect(backend, image, options); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& faces : results) {
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].frame, results[0][0].frame);
    EXPECT_EQ(faces[0].trackingID, results[0][0].trackingID) << "one face, still in place";
  }
}
