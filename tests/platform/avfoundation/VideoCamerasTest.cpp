#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/avfoundation/SensorLayout.hpp"
#include "platform/avfoundation/SyntheticCamera.hpp"
#include "platform/avfoundation/VideoCameras.hpp"
#include "platform/dispatch/Testing.hpp"
#include "tests/platform/avfoundation/CaptureFixture.hpp"
#include "tests/support/TempDirectory.hpp"

using namespace avfoundation;
using namespace avfoundation::capturetest;

namespace {

struct Bgr {
  int blue, green, red;
};

// The pixel that a selfie view shows at (x, y) when the buffer is shown with the `leftMirrored`
// orientation: that orientation transposes the buffer.
Bgr viewPixel(const coremedia::CVImageBufferRef& buffer, int x, int y) {
  buffer->lock(coremedia::kCVPixelBufferLock_ReadOnly);
  const std::uint8_t* pixel =
      buffer->baseAddress() + std::size_t(x) * buffer->bytesPerRow() + std::size_t(y) * 4;
  Bgr value{pixel[0], pixel[1], pixel[2]};
  buffer->unlock(coremedia::kCVPixelBufferLock_ReadOnly);
  return value;
}

// Within the error a JPEG-compressed clip adds.
bool near(Bgr actual, Bgr expected, int tolerance = 40) {
  return std::abs(actual.blue - expected.blue) <= tolerance &&
         std::abs(actual.green - expected.green) <= tolerance &&
         std::abs(actual.red - expected.red) <= tolerance;
}

std::string describe(Bgr value) {
  return "(" + std::to_string(value.blue) + "," + std::to_string(value.green) + "," +
         std::to_string(value.red) + ")";
}

constexpr Bgr kGrey{128, 128, 128};
constexpr Bgr kWhite{255, 255, 255};
constexpr Bgr kRed{0, 0, 255};

// A 640x480 webcam picture: grey, with red strips where the portrait crop cuts the sides off, and a
// white marker in the top left corner of the part that the crop keeps (columns 140 to 499).
cv::Mat markedPicture() {
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
  picture(cv::Rect(0, 0, 130, 480)).setTo(cv::Scalar(0, 0, 255));
  picture(cv::Rect(510, 0, 130, 480)).setTo(cv::Scalar(0, 0, 255));
  picture(cv::Rect(140, 0, 90, 120)).setTo(cv::Scalar(255, 255, 255));
  return picture;
}

// The BGRA picture's pixels in a pixel buffer, with padded rows.
coremedia::CVImageBufferRef pixelBufferOf(const cv::Mat& bgra) {
  const std::size_t bytesPerRow = std::size_t(bgra.cols) * 4 + 16;
  auto buffer = coremedia::CVPixelBuffer::create(bgra.cols, bgra.rows, bytesPerRow);
  buffer->lock(0);
  bgra.copyTo(cv::Mat(bgra.rows, bgra.cols, CV_8UC4, buffer->baseAddress(), bytesPerRow));
  buffer->unlock(0);
  return buffer;
}

bool sameBytes(const coremedia::CVImageBufferRef& a, const coremedia::CVImageBufferRef& b) {
  if (a->width() != b->width() || a->height() != b->height()) return false;
  a->lock(coremedia::kCVPixelBufferLock_ReadOnly);
  b->lock(coremedia::kCVPixelBufferLock_ReadOnly);
  bool same = true;
  for (int row = 0; row < a->height() && same; ++row) {
    same = std::equal(a->baseAddress() + row * a->bytesPerRow(),
                      a->baseAddress() + row * a->bytesPerRow() + a->width() * 4,
                      b->baseAddress() + row * b->bytesPerRow());
  }
  a->unlock(coremedia::kCVPixelBufferLock_ReadOnly);
  b->unlock(coremedia::kCVPixelBufferLock_ReadOnly);
  return same;
}

// Writes an MJPG clip of `pictures` at `framesPerSecond`.
void writeClip(const std::string& path, const std::vector<cv::Mat>& pictures, double framesPerSecond) {
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), framesPerSecond,
                         pictures[0].size());
  ASSERT_TRUE(writer.isOpened());
  for (const auto& picture : pictures) writer.write(picture);
}

}  // namespace

TEST(SensorLayout, ACornerMarkerLandsWhereASelfieViewShowsIt) {
  // The view mirrors the picture: its left corners go right, its top stays at the top.
  struct Case {
    const char* corner;
    cv::Rect marker;   // in the 300x400 picture, which has the portrait aspect already
    int viewX, viewY;  // in the 360x480 view
  };
  const Case cases[] = {
      {"top left", {0, 0, 30, 40}, 359, 0},
      {"top right", {270, 0, 30, 40}, 0, 0},
      {"bottom left", {0, 360, 30, 40}, 359, 479},
      {"bottom right", {270, 360, 30, 40}, 0, 479},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corner);
    cv::Mat picture(400, 300, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    picture(c.marker).setTo(cv::Scalar(255, 255, 255, 255));
    auto buffer = sensorLayoutFrame(picture, {480, 360});
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->width(), 480);
    EXPECT_EQ(buffer->height(), 360);
    EXPECT_TRUE(near(viewPixel(buffer, c.viewX, c.viewY), kWhite, 0))
        << describe(viewPixel(buffer, c.viewX, c.viewY));
    EXPECT_TRUE(near(viewPixel(buffer, 359 - c.viewX, c.viewY), Bgr{0, 0, 0}, 0));
    // A host's upright picture in a pixel buffer turns into the same frame.
    auto fromHost = SyntheticCamera::sensorFrame(pixelBufferOf(picture), {480, 360});
    ASSERT_NE(fromHost, nullptr);
    EXPECT_TRUE(sameBytes(fromHost, buffer));
  }
  EXPECT_EQ(sensorLayoutFrame(cv::Mat(), {480, 360}), nullptr);
  EXPECT_EQ(sensorLayoutFrame(cv::Mat(4, 4, CV_8UC3), {0, 0}), nullptr);
  EXPECT_EQ(SyntheticCamera::sensorFrame(nullptr, {480, 360}), nullptr);
  EXPECT_EQ(SyntheticCamera::sensorFrame(coremedia::CVPixelBuffer::create(4, 4), {0, 0}), nullptr);
}

TEST(VideoFileCamera, DeliversItsFramesInOrderAtThePresetsSizeAndRate) {
  struct Case {
    AVCaptureSessionPreset preset;
    int width, height;
  };
  const Case cases[] = {{AVCaptureSessionPresetMedium, 480, 360}, {AVCaptureSessionPresetHigh, 1280, 720}};
  const std::vector<Bgr> colours{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  testsupport::TempDirectory directory;
  const std::string clip = (directory / "clip.avi").string();
  std::vector<cv::Mat> pictures;
  for (const auto& colour : colours) {
    pictures.emplace_back(480, 640, CV_8UC3, cv::Scalar(colour.blue, colour.green, colour.red));
  }
  writeClip(clip, pictures, 10);

  dispatch::testing::VirtualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    ConnectedDevices devices;
    const auto camera = devices.connect(makeVideoFileCamera(clip));
    const auto& source = *camera->source();
    ConfiguredSession capture(camera);
    capture.session->setSessionPreset(c.preset);
    capture.output->setAlwaysDiscardsLateVideoFrames(false);
    // Each run plays the file from its first frame.
    for (int run = 0; run < 2; ++run) {
      const std::size_t before = capture.delegate->frames().size();
      capture.session->startRunning();
      ASSERT_TRUE(capture.delegate->waitForCalls(before + 1));
      for (std::size_t count = 2; count <= colours.size(); ++count) {
        EXPECT_FALSE(source.hasEnded());
        clock.advanceBy(std::chrono::milliseconds(100));
        ASSERT_TRUE(capture.delegate->waitForCalls(before + count));
      }
      EXPECT_FALSE(source.hasEnded());
      // The file has ended: nothing more comes, and the source says so.
      clock.advanceBy(std::chrono::seconds(1));
      EXPECT_TRUE(dispatch::runUntil([&] { return source.hasEnded(); }));
      capture.session->stopRunning();
      EXPECT_FALSE(source.hasEnded());
      capture.drainDelegateQueue();
      const auto frames = capture.delegate->frames();
      ASSERT_EQ(frames.size(), before + colours.size());
      for (std::size_t index = 0; index < colours.size(); ++index) {
        const auto buffer = frames[before + index]->imageBuffer();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->width(), c.width);
        EXPECT_EQ(buffer->height(), c.height);
        const Bgr centre = viewPixel(buffer, c.height / 2, c.width / 2);
        EXPECT_TRUE(near(centre, colours[index])) << index << ": " << describe(centre);
      }
    }
  }
}

TEST(VideoFileCamera, AFeedThatCannotBeginEndsAtOnce) {
  // The file went away after the input was made.
  auto source = makeVideoFileSource("/nonexistent/clip.avi");
  source->start({480, 360}, [](coremedia::CVImageBufferRef) { ADD_FAILURE() << "a frame came"; });
  EXPECT_TRUE(dispatch::runUntil([&] { return source->hasEnded(); }));
  source->stop();
  EXPECT_FALSE(source->hasEnded());
}

TEST(VideoFileCamera, ShowsThePictureCroppedUprightAndMirroredUnderTheLeftMirroredTag) {
  testsupport::TempDirectory directory;
  const std::string clip = (directory / "marked.avi").string();
  writeClip(clip, {markedPicture()}, 10);
  ConnectedDevices devices;
  ConfiguredSession capture(devices.connect(makeVideoFileCamera(clip)));
  capture.session->startRunning();
  ASSERT_TRUE(capture.delegate->waitForCalls(1));
  capture.session->stopRunning();
  const auto buffer = capture.delegate->frames()[0]->imageBuffer();
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(buffer->width(), 480);
  ASSERT_EQ(buffer->height(), 360);

  // The marker (90x120 of the 360x480 crop) shows in the view's top right corner, nowhere else.
  struct Probe {
    int x, y;
    Bgr expected;
  };
  const Probe probes[] = {
      {330, 30, kWhite}, {30, 30, kGrey}, {330, 450, kGrey}, {30, 450, kGrey}, {180, 240, kGrey},
  };
  for (const auto& probe : probes) {
    const Bgr actual = viewPixel(buffer, probe.x, probe.y);
    EXPECT_TRUE(near(actual, probe.expected)) << probe.x << "," << probe.y << ": " << describe(actual);
  }
  // The red strips outside the portrait crop are cut off.
  for (int y = 0; y < 480; y += 8) {
    for (int x : {0, 2, 357, 359}) {
      const Bgr actual = viewPixel(buffer, x, y);
      ASSERT_FALSE(near(actual, kRed, 60)) << x << "," << y << ": " << describe(actual);
    }
  }
}
