/*
 * Builds the upright grey picture from a BGRA pixel buffer. The pixels are read in place and
 * converted to grey while the read lock is held. They are turned by the orientation only
 * afterwards, so the buffer is unlocked before the rotation runs.
 */
#include "platform/facedetection/UprightImage.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace facedetection {

namespace {

// Holds a read-only lock on a buffer for as long as it lives.
class ReadLock {
 public:
  // Keeps a reference, so the buffer passed in must outlive the lock.
  explicit ReadLock(const coremedia::CVPixelBufferRef& buffer) : buffer_(buffer) {
    coremedia::CVPixelBufferLockBaseAddress(buffer_, coremedia::kCVPixelBufferLock_ReadOnly);
  }
  ~ReadLock() { coremedia::CVPixelBufferUnlockBaseAddress(buffer_, coremedia::kCVPixelBufferLock_ReadOnly); }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

 private:
  const coremedia::CVPixelBufferRef& buffer_;
};

}  // namespace

void orientUpright(cv::Mat& picture, uikit::UIImageOrientation orientation) {
  using uikit::UIImageOrientation;
  cv::Mat turned;
  switch (orientation) {
    // Already upright: the picture is left as it is, with no copy.
    case UIImageOrientation::up:
      return;
    case UIImageOrientation::down:
      cv::rotate(picture, turned, cv::ROTATE_180);
      break;
    case UIImageOrientation::left:
      cv::rotate(picture, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    case UIImageOrientation::right:
      cv::rotate(picture, turned, cv::ROTATE_90_CLOCKWISE);
      break;
    case UIImageOrientation::upMirrored:
      cv::flip(picture, turned, 1);
      break;
    case UIImageOrientation::downMirrored:
      cv::flip(picture, turned, 0);
      break;
    case UIImageOrientation::leftMirrored:
      cv::transpose(picture, turned);
      break;
    case UIImageOrientation::rightMirrored:
      // Mirrored left to right, then turned clockwise: the transpose turned half a turn.
      cv::transpose(picture, turned);
      cv::flip(turned, turned, -1);
      break;
  }
  // Shares the turned pixels instead of copying them; for the quarter turns the caller's matrix
  // now has width and height swapped.
  picture = turned;
}

cv::Mat uprightGray(const coremedia::CVPixelBufferRef& buffer, uikit::UIImageOrientation orientation) {
  if (!buffer) return {};
  cv::Mat gray;
  {
    ReadLock lock(buffer);
    // Wraps the buffer's memory without copying it; the row stride comes from the buffer, so any
    // padding at the end of each row is skipped.
    const cv::Mat bgra(buffer->height(), buffer->width(), CV_8UC4,
                       const_cast<void*>(coremedia::CVPixelBufferGetBaseAddress(buffer)),
                       buffer->bytesPerRow());
    cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
  }
  orientUpright(gray, orientation);
  return gray;
}

}  // namespace facedetection
