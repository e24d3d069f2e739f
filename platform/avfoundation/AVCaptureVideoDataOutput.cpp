/*
 * Holds an output's settings, delegate and queue under mutex_, and carries each frame from a
 * session's feed to the delegate. offer, called from the feed, drops the frame if there is no
 * delegate or queue. It also drops it when late frames are discarded and another is still pending.
 * Otherwise it counts the frame pending and posts deliver to the delegate queue. deliver checks
 * the frame's run against the gate, calls the delegate outside the lock, then updates the counters
 * and leaves the gate.
 */
#include "platform/avfoundation/AVCaptureVideoDataOutput.hpp"

#include "platform/avfoundation/DeliveryGate.hpp"
#include "platform/foundation/Precondition.hpp"

namespace avfoundation {

std::shared_ptr<AVCaptureVideoDataOutput> AVCaptureVideoDataOutput::create() {
  return std::make_shared<AVCaptureVideoDataOutput>(Passkey{});
}

VideoSettings AVCaptureVideoDataOutput::videoSettings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void AVCaptureVideoDataOutput::setVideoSettings(VideoSettings settings) {
  // Every key must be the pixel-format key with the 32BGRA value; an empty dictionary passes and
  // is stored as is.
  for (const auto& [key, value] : settings) {
    foundation::precondition(key == kCVPixelBufferPixelFormatTypeKey,
                             "videoSettings: unsupported key " + key);
    foundation::precondition(value == coremedia::kCVPixelFormatType_32BGRA,
                             "videoSettings: the only pixel format offered is 32BGRA");
  }
  std::lock_guard lock(mutex_);
  settings_ = std::move(settings);
}

bool AVCaptureVideoDataOutput::alwaysDiscardsLateVideoFrames() const {
  std::lock_guard lock(mutex_);
  return discardsLateFrames_;
}

void AVCaptureVideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discards) {
  std::lock_guard lock(mutex_);
  discardsLateFrames_ = discards;
}

void AVCaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
    std::shared_ptr<dispatch::Queue> queue) {
  // Passing an expired delegate clears both delegate and queue, after which offer drops every
  // frame.
  const bool hasDelegate = !delegate.expired();
  foundation::precondition(!hasDelegate || queue != nullptr,
                           "setSampleBufferDelegate: a delegate needs a queue");
  std::lock_guard lock(mutex_);
  delegate_ =
      hasDelegate ? std::move(delegate) : std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate>();
  queue_ = hasDelegate ? std::move(queue) : nullptr;
}

std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> AVCaptureVideoDataOutput::sampleBufferDelegate()
    const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

std::shared_ptr<dispatch::Queue> AVCaptureVideoDataOutput::sampleBufferCallbackQueue() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

std::shared_ptr<AVCaptureConnection> AVCaptureVideoDataOutput::connection(AVMediaType mediaType) const {
  if (mediaType != AVMediaTypeVideo) return nullptr;
  std::lock_guard lock(mutex_);
  return connection_;
}

void AVCaptureVideoDataOutput::offer(coremedia::CMSampleBufferRef sampleBuffer,
                                     std::shared_ptr<AVCaptureConnection> connection,
                                     std::shared_ptr<DeliveryGate> gate, std::uint64_t generation) {
  std::shared_ptr<dispatch::Queue> queue;
  {
    std::lock_guard lock(mutex_);
    // With discarding on, a frame arriving while an earlier one is queued or being delivered is
    // dropped, so at most one is in flight.
    if (!queue_ || delegate_.expired() || (discardsLateFrames_ && framesPending_ > 0)) {
      ++droppedFrames_;
      return;
    }
    ++framesPending_;
    queue = queue_;
  }
  // The task holds the output strongly, so the output lives until deliver has run, even if its
  // owner has let it go.
  queue->async([self = shared_from_this(), sampleBuffer = std::move(sampleBuffer),
                connection = std::move(connection), gate = std::move(gate),
                generation] { self->deliver(sampleBuffer, connection, *gate, generation); });
}

void AVCaptureVideoDataOutput::deliver(const coremedia::CMSampleBufferRef& sampleBuffer,
                                       const std::shared_ptr<AVCaptureConnection>& connection,
                                       DeliveryGate& gate, std::uint64_t generation) {
  // A frame of a run that has ended is discarded with the run; it was never late, so not counted.
  const bool runStillOn = gate.enter(generation);
  std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
  if (runStillOn) {
    std::lock_guard lock(mutex_);
    delegate = delegate_.lock();
    // A delegate released between offer and deliver counts as a dropped frame.
    if (!delegate) ++droppedFrames_;
  }
  if (delegate) delegate->captureOutput(shared_from_this(), sampleBuffer, connection);
  {
    // Counted delivered and no longer pending at once: whoever sees the count may offer the next
    // frame, which must not find this one still pending and be dropped as late.
    std::lock_guard lock(mutex_);
    if (delegate) ++deliveredFrames_;
    // Runs for every offered frame, discarded ones included, balancing the increment in offer.
    --framesPending_;
  }
  // Leaves only when enter succeeded, so each leave pairs with an accepted enter.
  if (runStillOn) gate.leave();
}

}  // namespace avfoundation
