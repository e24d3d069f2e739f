// Where a camera device's pictures come from: the one seam between a capture device and the
// pixels behind it. The synthetic camera, the V4L2 webcam and the video file implement it; a test
// double may implement it to fail or to feed frames its own way.
//
// Frames are BGRA pixel buffers in the camera's sensor layout (see AVCaptureDevice.hpp). A null
// buffer is a frame without pixels: the session delivers it as a sample buffer without an image
// buffer.
#pragma once

#include <functional>
#include <optional>

#include "platform/avfoundation/AVError.hpp"
#include "platform/coremedia/CVPixelBuffer.hpp"

namespace avfoundation {

// The size the session asks for, in the sensor's landscape layout (width > height).
struct CaptureFormat {
  int width = 0;
  int height = 0;
  friend bool operator==(const CaptureFormat&, const CaptureFormat&) = default;
};

// Receives frames; callable from any thread, one frame at a time.
using FrameHandler = std::function<void(coremedia::CVImageBufferRef frame)>;

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Whether the source can be used now: nothing when it can, else why not (missing, busy, not
  // permitted). `deviceName` is the device's name for the error text. Any thread.
  virtual std::optional<AVError> check(const std::string& deviceName) = 0;

  // Begins feeding frames of `format` to `handler`, from a thread of the source's choice, until
  // stop(). Calls alternate: start, stop, start, ... A source that fails after check() passed feeds
  // nothing. Any thread; never calls `handler` inside this call.
  virtual void start(const CaptureFormat& format, FrameHandler handler) = 0;

  // Ends the feed. Returns at once; `handler` may still run once for a frame already on its way, and
  // is released soon after. Any thread, also from inside `handler`.
  virtual void stop() = 0;

  // Whether the feed that start() began has ended by itself and will give no more frames: a video
  // file played to its end, a device that stopped giving pictures, or a feed that could not begin.
  // False again from the next start() or stop(). A source whose feed ends only at stop() keeps the
  // default, always false. Any thread.
  virtual bool hasEnded() const { return false; }
};

}  // namespace avfoundation
