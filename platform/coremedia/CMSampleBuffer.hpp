// A camera frame as the capture output delivers it: a presentation time and, usually, an image
// buffer. A sample buffer without an image buffer is legal (a frame whose pixels were not
// delivered), and consumers must expect it. Immutable once made; safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/coremedia/CVPixelBuffer.hpp"

namespace coremedia {

// A media time: value / timescale seconds.
struct CMTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;  // 0 marks an invalid time
  bool isValid() const { return timescale > 0; }
  double seconds() const;
  friend bool operator==(const CMTime&, const CMTime&) = default;
};

CMTime CMTimeMake(std::int64_t value, std::int32_t timescale);
double CMTimeGetSeconds(CMTime time);
inline constexpr CMTime kCMTimeInvalid{};

class CMSampleBuffer {
 public:
  CMSampleBuffer(CMTime presentationTime, CVImageBufferRef imageBuffer)
      : presentationTime_(presentationTime), imageBuffer_(std::move(imageBuffer)) {}

  CMTime presentationTimeStamp() const { return presentationTime_; }
  // The frame's pixels, or null when the frame has none.
  const CVImageBufferRef& imageBuffer() const { return imageBuffer_; }

 private:
  const CMTime presentationTime_;
  const CVImageBufferRef imageBuffer_;
};

using CMSampleBufferRef = std::shared_ptr<const CMSampleBuffer>;

// The frame's image buffer, or null (also for a null sample buffer).
CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& sampleBuffer);
CMTime CMSampleBufferGetPresentationTimeStamp(const CMSampleBufferRef& sampleBuffer);

}  // namespace coremedia
