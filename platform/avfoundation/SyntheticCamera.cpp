/*
 * Feeds frames that the host or a test supplies to a capturing session. play() stores the frames
 * and the rate, and start() stores the session's handler; whenever both are present, the pacer is
 * restarted with a LoopingRun that cycles through the frames. stop() clears the handler and stops
 * the pacer. deliverFrame() goes around the pacer and calls the handler at once. mutex_ guards the
 * frames, the rate and the handler.
 */
#include "platform/avfoundation/SyntheticCamera.hpp"

#include <chrono>

#include "platform/avfoundation/FramePacer.hpp"
#include "platform/avfoundation/SensorLayout.hpp"

namespace avfoundation {

namespace {

// Cycles through its frames without end and never reports running out, so a run lasts until the
// pacer stops it; it needs at least one frame.
class LoopingRun final : public FramePacer::Run {
 public:
  // For example, 25 frames per second gives 1/25 s, which is 40,000,000 ns.
  LoopingRun(std::vector<coremedia::CVImageBufferRef> frames, double framesPerSecond)
      : frames_(std::move(frames)),
        interval_(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(1.0 / framesPerSecond))) {}

  std::optional<coremedia::CVImageBufferRef> nextFrame() override {
    auto frame = frames_[next_];
    // With three frames, next_ goes 0, 1, 2, 0, and so on.
    next_ = (next_ + 1) % frames_.size();
    return frame;
  }
  std::chrono::nanoseconds interval() const override { return interval_; }

 private:
  const std::vector<coremedia::CVImageBufferRef> frames_;
  const std::chrono::nanoseconds interval_;
  std::size_t next_ = 0;
};

}  // namespace

SyntheticCamera::SyntheticCamera() : pacer_(std::make_unique<FramePacer>("avfoundation.synthetic-camera")) {}

SyntheticCamera::~SyntheticCamera() = default;

std::shared_ptr<SyntheticCamera> SyntheticCamera::create() { return std::make_shared<SyntheticCamera>(); }

std::shared_ptr<AVCaptureDevice> SyntheticCamera::makeDevice(std::string uniqueID,
                                                             AVCaptureDevice::Position position) {
  std::string name = "Synthetic camera " + uniqueID;
  return AVCaptureDevice::create(std::move(uniqueID), std::move(name),
                                 AVCaptureDeviceTypeBuiltInWideAngleCamera, position, create());
}

std::shared_ptr<SyntheticCamera> SyntheticCamera::of(const std::shared_ptr<AVCaptureDevice>& device) {
  return device ? std::dynamic_pointer_cast<SyntheticCamera>(device->source()) : nullptr;
}

coremedia::CVImageBufferRef SyntheticCamera::sensorFrame(const coremedia::CVImageBufferRef& uprightPicture,
                                                         const CaptureFormat& format) {
  if (!uprightPicture) return nullptr;
  // The lock stays held until the conversion has copied the pixels into a new buffer.
  uprightPicture->lock(coremedia::kCVPixelBufferLock_ReadOnly);
  // A view over the locked bytes; the conversion only reads them.
  const cv::Mat picture(uprightPicture->height(), uprightPicture->width(), CV_8UC4,
                        uprightPicture->baseAddress(), uprightPicture->bytesPerRow());
  auto frame = sensorLayoutFrame(picture, format);
  uprightPicture->unlock(coremedia::kCVPixelBufferLock_ReadOnly);
  return frame;
}

void SyntheticCamera::play(std::vector<coremedia::CVImageBufferRef> frames, double framesPerSecond) {
  std::lock_guard lock(mutex_);
  frames_ = std::move(frames);
  framesPerSecond_ = framesPerSecond;
  // While capturing, the pacer is restarted so that the new frames take effect now; otherwise they
  // wait for the next start().
  if (handler_) restartPlayingLocked();
}

bool SyntheticCamera::deliverFrame(coremedia::CVImageBufferRef frame) {
  FrameHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called outside it, so a handler that calls stop()
    // or play() does not lock mutex_ a second time.
    handler = handler_;
  }
  if (!handler) return false;
  handler(std::move(frame));
  return true;
}

// Always available, so the device name is not needed for any error text.
std::optional<AVError> SyntheticCamera::check(const std::string&) { return std::nullopt; }

// The format is ignored: frames go out as given.
void SyntheticCamera::start(const CaptureFormat&, FrameHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  restartPlayingLocked();
}

void SyntheticCamera::stop() {
  std::lock_guard lock(mutex_);
  handler_ = nullptr;
  pacer_->stop();
}

// The caller holds mutex_. With no frames or a rate of zero or less, the pacer is stopped instead,
// so a LoopingRun never gets an empty list or a non-positive rate.
void SyntheticCamera::restartPlayingLocked() {
  if (frames_.empty() || framesPerSecond_ <= 0) {
    pacer_->stop();
    return;
  }
  // The factory copies the frames and the rate, so a later play() does not change a run that is
  // already made.
  pacer_->start(
      [frames = frames_, rate = framesPerSecond_] { return std::make_unique<LoopingRun>(frames, rate); },
      handler_);
}

}  // namespace avfoundation
