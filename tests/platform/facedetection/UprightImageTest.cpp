/*
 * Checks orientUpright, which turns a stored grey matrix by each of the eight orientation tags,
 * and uprightGray, which reads a pixel buffer with padded BGRA rows, converts it to grey, turns it
 * upright, and unlocks the buffer afterwards; a null buffer gives an empty matrix.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "platform/facedetection/UprightImage.hpp"

using namespace facedetection;
using uikit::UIImageOrientation;

namespace {

cv::Mat matrix(int rows, int cols, std::vector<std::uint8_t> values) {
  // The Mat only points into `values`, which dies on return, so it is cloned.
  return cv::Mat(rows, cols, CV_8UC1, values.data()).clone();
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  // Size and type are compared first because OpenCV's element-wise comparison needs both to match.
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

}  // namespace

TEST(UprightImage, EachOrientationTurnsTheStoredPixelsAsItsExifTagSays) {
  // Stored, 3 wide and 2 high:  1 2 3
  //                             4 5 6
  struct Case {
    UIImageOrientation orientation;
    int rows, cols;
    std::vector<std::uint8_t> shown;
  };
  const Case cases[] = {
      {UIImageOrientation::up, 2, 3, {1, 2, 3, 4, 5, 6}},
      {UIImageOrientation::down, 2, 3, {6, 5, 4, 3, 2, 1}},
      {UIImageOrientation::left, 3, 2, {3, 6, 2, 5, 1, 4}},           // turned counter-clockwise
      {UIImageOrientation::right, 3, 2, {4, 1, 5, 2, 6, 3}},          // turned clockwise
      {UIImageOrientation::upMirrored, 2, 3, {3, 2, 1, 6, 5, 4}},     // left and right swapped
      {UIImageOrientation::downMirrored, 2, 3, {4, 5, 6, 1, 2, 3}},   // top and bottom swapped
      {UIImageOrientation::leftMirrored, 3, 2, {1, 4, 2, 5, 3, 6}},   // transposed
      {UIImageOrientation::rightMirrored, 3, 2, {6, 3, 5, 2, 4, 1}},  // transversed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "orientation " << int(c.orientation));
    cv::Mat picture = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    orientUpright(picture, c.orientation);
    EXPECT_TRUE(same(picture, matrix(c.rows, c.cols, c.shown))) << picture;
  }
}

TEST(UprightImage, ReadsPaddedBgraRowsAsGreyAndReleasesTheLock) {
  // 2 x 2 pixels, rows padded to 12 bytes: white, black / pure blue, pure red.
  std::vector<std::uint8_t> bytes{255, 255, 255, 255, 0, 0, 0,   255, 9, 9, 9, 9,
                                  255, 0,   0,   255, 0, 0, 255, 255, 9, 9, 9, 9};
  // Each row holds two four-byte pixels, 8 bytes, followed by 4 bytes of padding that the reader
  // has to skip.
  auto buffer = coremedia::CVPixelBuffer::create(2, 2, 12, bytes);
  ASSERT_NE(buffer, nullptr);
  const cv::Mat gray = uprightGray(buffer, UIImageOrientation::right);
  // Reading must unlock the buffer again before returning.
  EXPECT_FALSE(buffer->isLocked());
  // Turned clockwise: blue, white / red, black. Grey weighs blue 0.114 and red 0.299.
  EXPECT_TRUE(same(gray, matrix(2, 2, {29, 255, 76, 0}))) << gray;
  EXPECT_TRUE(uprightGray(nullptr, UIImageOrientation::up).empty());
}
