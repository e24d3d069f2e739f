// The video data output of a capture session, its connection to the input, and the delegate that
// receives the frames.
//
// Delivery. While its session runs with a committed input and this output, each frame of the input's
// device is wrapped in a CMSampleBuffer (presentation time: the dispatch clock when the frame was
// captured, in nanoseconds) and handed to the delegate's captureOutput on the delegate queue, one
// frame at a time, in capture order. With alwaysDiscardsLateVideoFrames on (the default), a frame
// that arrives while the previous one is still queued for the delegate or in its hands is dropped
// and counted, never queued; with it off, every frame is queued. The output holds the delegate
// weakly: once the delegate is gone (or when none is set), frames are dropped quietly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/avfoundation/AVCaptureDeviceInput.hpp"
#include "platform/coremedia/CMSampleBuffer.hpp"
#include "platform/dispatch/Dispatch.hpp"

namespace avfoundation {

class AVCaptureVideoDataOutput;
class AVCaptureSession;
struct DeliveryGate;

// Joins a session's input to its output; made by the session when both are committed.
class AVCaptureConnection {
 public:
  AVCaptureConnection(std::shared_ptr<AVCaptureDeviceInput> input,
                      std::weak_ptr<AVCaptureVideoDataOutput> output)
      : input_(std::move(input)), output_(std::move(output)) {}

  const std::shared_ptr<AVCaptureDeviceInput>& input() const { return input_; }
  // The output, or null once it is gone.
  std::shared_ptr<AVCaptureVideoDataOutput> output() const { return output_.lock(); }

 private:
  const std::shared_ptr<AVCaptureDeviceInput> input_;
  const std::weak_ptr<AVCaptureVideoDataOutput> output_;
};

class AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
  // One delivered frame, on the delegate queue. The sample buffer may have no image buffer.
  virtual void captureOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output,
                             const coremedia::CMSampleBufferRef& sampleBuffer,
                             const std::shared_ptr<AVCaptureConnection>& connection) = 0;
};

// Keys of videoSettings; values are unsigned 32-bit numbers.
inline constexpr const char* kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";
using VideoSettings = std::map<std::string, std::uint32_t>;

class AVCaptureVideoDataOutput : public std::enable_shared_from_this<AVCaptureVideoDataOutput> {
 public:
  static std::shared_ptr<AVCaptureVideoDataOutput> create();

  // Empty means the default, BGRA. The only pixel format offered is kCVPixelFormatType_32BGRA;
  // settings with another format, or another key, stop the process with a "Fatal error: " line.
  VideoSettings videoSettings() const;
  void setVideoSettings(VideoSettings settings);

  bool alwaysDiscardsLateVideoFrames() const;
  void setAlwaysDiscardsLateVideoFrames(bool discards);

  // The delegate is held weakly, the queue strongly. A delegate needs a queue (a null queue with a
  // delegate stops the process); a null delegate stops delivery. Takes effect for the next frame.
  void setSampleBufferDelegate(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
                               std::shared_ptr<dispatch::Queue> queue);
  std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
  std::shared_ptr<dispatch::Queue> sampleBufferCallbackQueue() const;

  // The connection from the session's committed input, or null without one (or for another media).
  std::shared_ptr<AVCaptureConnection> connection(AVMediaType mediaType) const;

 private:
  struct Passkey {};
  friend class AVCaptureSession;
  friend struct OutputCounters;

  // Hands a captured frame towards the delegate (see Delivery above); any thread.
  void offer(coremedia::CMSampleBufferRef sampleBuffer, std::shared_ptr<AVCaptureConnection> connection,
             std::shared_ptr<DeliveryGate> gate, std::uint64_t generation);
  void deliver(const coremedia::CMSampleBufferRef& sampleBuffer,
               const std::shared_ptr<AVCaptureConnection>& connection, DeliveryGate& gate,
               std::uint64_t generation);

 public:
  explicit AVCaptureVideoDataOutput(Passkey) {}

 private:
  mutable std::mutex mutex_;
  VideoSettings settings_;
  bool discardsLateFrames_ = true;
  std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate_;
  std::shared_ptr<dispatch::Queue> queue_;
  std::shared_ptr<AVCaptureConnection> connection_;
  std::weak_ptr<AVCaptureSession> session_;
  int framesPending_ = 0;  // frames queued for or with the delegate
  std::uint64_t deliveredFrames_ = 0;
  std::uint64_t droppedFrames_ = 0;
};

}  // namespace avfoundation
