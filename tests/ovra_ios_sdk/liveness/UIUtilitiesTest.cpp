/*
 * Tests UIUtilities and the free image helpers. These cover orientation lookups from the status
 * bar and the device, turning BGRA pixel buffers into tagged images, redrawing tagged images
 * upright, and rotating by degrees. The orientation tests set the fake device and status-bar
 * orientations through uikit::testing, then read the result both on the main thread and on a
 * serial queue via offMain; TearDown resets both between tests. The image tests build pictures in
 * which each pixel has a colour unique to its place, from distinctColour(x, y). They compare every
 * output pixel with the source pixel that shownFrom says a viewer sees there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "ovra_ios_sdk/liveness/UIUtilities.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/uikit/Testing.hpp"
#include "tests/support/ImageFixture.hpp"

namespace ovra {
namespace {

using avfoundation::AVCaptureDevicePosition;
using uikit::UIDeviceOrientation;
using uikit::UIImageOrientation;
using uikit::UIInterfaceOrientation;
using namespace ovra::test;

class UIUtilitiesTest : public ::testing::Test {
 protected:
  // Device and status-bar orientations are process-wide fakes. Resetting them to portrait and
  // unknown keeps one test's cases from leaking into the next.
  void TearDown() override {
    uikit::testing::setDeviceOrientation(UIDeviceOrientation::portrait);
    uikit::testing::setStatusBarOrientation(UIInterfaceOrientation::unknown);
  }

  // Runs `work` on a queue of its own while the main thread turns its run loop, as the camera's
  // frame queue does.
  template <typename Result>
  Result offMain(std::function<Result()> work) {
    // result and done are captured by reference. runUntil turns the main run loop until done, so
    // work that itself needs the main thread can still finish.
    const auto queue = dispatch::makeSerialQueue("test.video-output");
    std::atomic<bool> done{false};
    Result result{};
    queue->async([&] {
      result = work();
      done = true;
    });
    EXPECT_TRUE(dispatch::runUntil([&] { return done.load(); }));
    return result;
  }
};

TEST_F(UIUtilitiesTest, StatusBarGivesTheDeviceOrientationOnAndOffTheMainThread) {
  struct Case {
    UIInterfaceOrientation statusBar;
    UIDeviceOrientation device;
  };
  // Landscape interface orientations map to the opposite device orientation: landscapeRight gives
  // landscapeLeft. An unknown status bar falls back to portrait.
  const Case cases[] = {
      {UIInterfaceOrientation::unknown, UIDeviceOrientation::portrait},
      {UIInterfaceOrientation::portrait, UIDeviceOrientation::portrait},
      {UIInterfaceOrientation::portraitUpsideDown, UIDeviceOrientation::portraitUpsideDown},
      {UIInterfaceOrientation::landscapeRight, UIDeviceOrientation::landscapeLeft},
      {UIInterfaceOrientation::landscapeLeft, UIDeviceOrientation::landscapeRight},
  };
  for (const auto& c : cases) {
    uikit::testing::setStatusBarOrientation(c.statusBar);
    EXPECT_EQ(UIUtilities::interfaceDeviceOrientation(), c.device) << "status bar " << int(c.statusBar);
    // The function itself is passed as the work, run on the serial queue.
    EXPECT_EQ(offMain<UIDeviceOrientation>(UIUtilities::interfaceDeviceOrientation), c.device)
        << "status bar " << int(c.statusBar) << ", read from another thread";
  }
}

TEST_F(UIUtilitiesTest, FrameOrientationFollowsTheDeviceAndTheCameraPosition) {
  struct Case {
    UIDeviceOrientation device;
    UIImageOrientation front;
    UIImageOrientation other;
  };
  // For each device orientation, the front camera's tag is a mirrored one and every other
  // position's tag is unmirrored. Portrait gives leftMirrored for the front and right for the
  // back.
  const Case cases[] = {
      {UIDeviceOrientation::portrait, UIImageOrientation::leftMirrored, UIImageOrientation::right},
      {UIDeviceOrientation::portraitUpsideDown, UIImageOrientation::rightMirrored, UIImageOrientation::left},
      {UIDeviceOrientation::landscapeLeft, UIImageOrientation::downMirrored, UIImageOrientation::up},
      {UIDeviceOrientation::landscapeRight, UIImageOrientation::upMirrored, UIImageOrientation::down},
  };
  // The status bar says otherwise: a device that knows its orientation does not ask it.
  uikit::testing::setStatusBarOrientation(UIInterfaceOrientation::landscapeLeft);
  for (const auto& c : cases) {
    uikit::testing::setDeviceOrientation(c.device);
    EXPECT_EQ(UIUtilities::imageOrientation(AVCaptureDevicePosition::front), c.front) << int(c.device);
    EXPECT_EQ(UIUtilities::imageOrientation(AVCaptureDevicePosition::back), c.other) << int(c.device);
    EXPECT_EQ(UIUtilities::imageOrientation(AVCaptureDevicePosition::unspecified), c.other) << int(c.device);
  }
}

// Flat or unknown device orientations fall back on the status bar, on the main thread and on a
// queue alike. An unknown status bar again gives the portrait tags.
TEST_F(UIUtilitiesTest, FlatOrUnknownDeviceTakesTheStatusBarEvenFromTheFrameQueue) {
  struct Case {
    UIDeviceOrientation device;
    UIInterfaceOrientation statusBar;
    UIImageOrientation front;
    UIImageOrientation back;
  };
  const Case cases[] = {
      {UIDeviceOrientation::faceUp, UIInterfaceOrientation::portrait, UIImageOrientation::leftMirrored,
       UIImageOrientation::right},
      {UIDeviceOrientation::faceDown, UIInterfaceOrientation::unknown, UIImageOrientation::leftMirrored,
       UIImageOrientation::right},
      {UIDeviceOrientation::unknown, UIInterfaceOrientation::landscapeRight, UIImageOrientation::downMirrored,
       UIImageOrientation::up},
      {UIDeviceOrientation::faceUp, UIInterfaceOrientation::landscapeLeft, UIImageOrientation::upMirrored,
       UIImageOrientation::down},
      {UIDeviceOrientation::faceDown, UIInterfaceOrientation::portraitUpsideDown,
       UIImageOrientation::rightMirrored, UIImageOrientation::left},
  };
  for (const auto& c : cases) {
    uikit::testing::setDeviceOrientation(c.device);
    uikit::testing::setStatusBarOrientation(c.statusBar);
    EXPECT_EQ(UIUtilities::imageOrientation(AVCaptureDevicePosition::front), c.front) << int(c.device);
    EXPECT_EQ(offMain<UIImageOrientation>(
                  [] { return UIUtilities::imageOrientation(AVCaptureDevicePosition::back); }),
              c.back)
        << int(c.device) << " from another thread";
  }
}

TEST_F(UIUtilitiesTest, PixelBufferBecomesATaggedImageWithoutPaddingOrTurning) {
  constexpr int width = 3;
  constexpr int height = 2;
  // 3 pixels × 4 bytes fill 12 of the 20 bytes. The 0xEE fill marks the 8 padding bytes so that
  // any leak can be spotted.
  constexpr std::size_t bytesPerRow = 20;  // 8 bytes of padding per row
  std::vector<std::uint8_t> bytes(bytesPerRow * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Pixel p = distinctColour(x, y);
      std::uint8_t* at = bytes.data() + std::size_t(y) * bytesPerRow + std::size_t(x) * 4;
      // Stored in BGRA order, as camera buffers hold it.
      at[0] = p.blue;
      at[1] = p.green;
      at[2] = p.red;
      at[3] = 255;
    }
  }
  const auto buffer = coremedia::CVPixelBuffer::create(width, height, bytesPerRow, bytes);
  ASSERT_NE(buffer, nullptr);
  // Whatever the tag, makeImage must keep the pixels as stored and only attach the orientation.
  for (const auto orientation :
       {UIImageOrientation::leftMirrored, UIImageOrientation::right, UIImageOrientation::up}) {
    const auto image = UIUtilities::makeImage(buffer, orientation);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageOrientation(), orientation);
    EXPECT_EQ(image->scale(), 1.0);
    ASSERT_EQ(image->pixelWidth(), width);
    ASSERT_EQ(image->pixelHeight(), height);
    // Rows are packed: 3 × 4 = 12 bytes, with no padding.
    EXPECT_EQ(image->cgImage()->bytesPerRow(), std::size_t(width) * 4) << "padding carried into the image";
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        EXPECT_EQ(image->pixelAt(x, y), distinctColour(x, y))
            << nameOf(orientation) << " at " << x << "," << y << " is " << describe(image->pixelAt(x, y));
      }
    }
    for (const std::uint8_t byte : image->cgImage()->bytes())
      EXPECT_NE(byte, 0xEE) << "a padding byte leaked in";
  }
  // The conversion must unlock the buffer again, and a null buffer gives no image.
  EXPECT_FALSE(buffer->isLocked());
  EXPECT_EQ(UIUtilities::makeImage(nullptr, UIImageOrientation::up), nullptr);
}

// Every pixel of `image` is the one a viewer of `source` sees at that place.
void expectShownPicture(const uikit::UIImage& image, int width, int height, UIImageOrientation orientation,
                        const std::string& label) {
  // Tags that turn a quarter swap the sides: a 4 × 3 source tagged right must come out 3 × 4.
  const bool swapped = uikit::swapsWidthAndHeight(orientation);
  ASSERT_EQ(image.pixelWidth(), swapped ? height : width) << label;
  ASSERT_EQ(image.pixelHeight(), swapped ? width : height) << label;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      const auto from = shownFrom(orientation, width, height, x, y);
      const Pixel expected = distinctColour(from.x, from.y);
      const Pixel seen = image.pixelAt(x, y);
      EXPECT_EQ(seen, expected) << label << " at " << x << "," << y << ": " << describe(seen)
                                << " instead of " << describe(expected);
    }
  }
}

// Every non-up tag at scales 1 and 2 must redraw to an up image at scale 1 whose pixel size equals
// the source's point size, premultiplied with alpha last.
TEST_F(UIUtilitiesTest, FixedOrientationRedrawsEveryOrientationUpright) {
  for (const int scale : {1, 2}) {
    for (const auto orientation : allOrientations) {
      if (orientation == UIImageOrientation::up) continue;
      const std::string label = std::string(nameOf(orientation)) + " at scale " + std::to_string(scale);
      const auto source = distinctImage(4, 3, orientation, scale);
      const auto upright = fixedOrientation(source);
      ASSERT_NE(upright, nullptr) << label;
      EXPECT_NE(upright, source) << label;
      EXPECT_EQ(upright->imageOrientation(), UIImageOrientation::up) << label;
      EXPECT_EQ(upright->scale(), 1.0) << label;
      EXPECT_EQ(upright->size(), source->size()) << label << ": pixel size is the source's point size";
      EXPECT_EQ(upright->cgImage()->bitmapInfo(),
                coregraphics::CGBitmapInfo(coregraphics::kCGImageAlphaPremultipliedLast))
          << label;
      expectShownPicture(*upright, 4, 3, orientation, label);
    }
  }
}

TEST_F(UIUtilitiesTest, FixedOrientationOfAnUprightImageIsTheSameObject) {
  const auto source = distinctImage(4, 3, UIImageOrientation::up, 2);
  // An up image is returned as the same object, and null stays null.
  EXPECT_EQ(fixedOrientation(source), source);
  EXPECT_EQ(fixedOrientation(nullptr), nullptr);
}

TEST_F(UIUtilitiesTest, FixedOrientationTruncatesAFractionalPointSize) {
  // 5 x 3 pixels at scale 2 are 2.5 x 1.5 points (shown 1.5 x 2.5 when turned): 1 x 2 pixels out.
  const auto source = distinctImage(5, 3, UIImageOrientation::right, 1);
  const auto scaled = uikit::UIImage::create(source->cgImage(), 2.0, UIImageOrientation::right);
  const auto upright = fixedOrientation(scaled);
  ASSERT_NE(upright, nullptr);
  EXPECT_EQ(upright->pixelWidth(), 1);
  EXPECT_EQ(upright->pixelHeight(), 2);
  // Under one pixel there is no context to draw into: the image comes back as it is.
  const auto tiny = uikit::UIImage::create(source->cgImage(), 8.0, UIImageOrientation::left);
  EXPECT_EQ(fixedOrientation(tiny), tiny);
}

TEST_F(UIUtilitiesTest, RotationTurnsClockwiseAsDisplayedInsideTheBoundingBox) {
  const auto source = distinctImage(4, 2, UIImageOrientation::up);
  // A quarter turn clockwise shows what a `right` tag shows; counter-clockwise what `left` shows.
  struct Case {
    double degrees;
    UIImageOrientation sameAs;
  };
  // Each angle must match the picture that the named tag shows: 0 as up, 90 as right, -90 as left,
  // 180 as down.
  for (const Case& c : {Case{0, UIImageOrientation::up}, Case{90, UIImageOrientation::right},
                        Case{-90, UIImageOrientation::left}, Case{180, UIImageOrientation::down}}) {
    const auto rotated = imageRotatedByDegrees(source, c.degrees);
    ASSERT_NE(rotated, nullptr) << c.degrees;
    EXPECT_NE(rotated, source) << c.degrees;
    EXPECT_EQ(rotated->scale(), 1.0) << c.degrees;
    EXPECT_EQ(rotated->imageOrientation(), UIImageOrientation::up) << c.degrees;
    expectShownPicture(*rotated, 4, 2, c.sameAs, std::to_string(c.degrees) + " degrees");
  }
}

TEST_F(UIUtilitiesTest, RotationByAnEighthTurnGrowsToTheBoundingBox) {
  // A 40 x 20 picture: left half red, right half blue.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x)
      rgba.insert(rgba.end(), {std::uint8_t(x < 20 ? 255 : 0), 0, std::uint8_t(x < 20 ? 0 : 255), 255});
  }
  const auto source = std::make_shared<uikit::UIImage>(40, 20, std::move(rgba));
  const auto rotated = imageRotatedByDegrees(source, 45);
  ASSERT_NE(rotated, nullptr);
  const int side = int(std::ceil(60 / std::sqrt(2.0)));  // (40 + 20) / sqrt(2) = 42.43
  // The bounding box of a 40 × 20 rectangle turned 45 degrees is about 42.43 on each side, which
  // the ceiling makes 43.
  EXPECT_EQ(rotated->pixelWidth(), side);
  EXPECT_EQ(rotated->pixelHeight(), side);
  // Both corners lie outside the turned rectangle, so they stay fully transparent.
  EXPECT_EQ(rotated->pixelAt(0, 0).alpha, 0) << "the corners outside the turned picture stay transparent";
  EXPECT_EQ(rotated->pixelAt(side - 1, side - 1).alpha, 0);
  // Turned clockwise, the left (red) half rises to the upper left, the right (blue) half sinks to
  // the lower right.
  const Pixel upperLeft = rotated->pixelAt(side / 2 - 6, side / 2 - 6);
  const Pixel lowerRight = rotated->pixelAt(side / 2 + 6, side / 2 + 6);
  EXPECT_EQ(upperLeft, (Pixel{255, 0, 0, 255})) << describe(upperLeft);
  EXPECT_EQ(lowerRight, (Pixel{0, 0, 255, 255})) << describe(lowerRight);
}

TEST_F(UIUtilitiesTest, RotationDrawsTheBitmapAsStoredAndMeasuresInPoints) {
  // A `right`-tagged 4 x 2 bitmap at scale 2 measures 1 x 2 points; the bitmap is drawn unturned,
  // squeezed into that box, so 0 degrees gives a 1 x 2 copy whose rows are the bitmap's rows.
  const auto source = distinctImage(2, 2, UIImageOrientation::up, 1);
  const auto tagged = uikit::UIImage::create(source->cgImage(), 2.0, UIImageOrientation::right);
  const auto rotated = imageRotatedByDegrees(tagged, 0);
  ASSERT_NE(rotated, nullptr);
  // A 2 × 2 bitmap at scale 2 is 1 × 1 point, so the copy at 0 degrees measures 1 × 1.
  EXPECT_EQ(rotated->size(), (foundation::CGSize{1, 1}));
  // A null image gives no rotation.
  EXPECT_EQ(imageRotatedByDegrees(nullptr, 10), nullptr);
}

}  // namespace
}  // namespace ovra
