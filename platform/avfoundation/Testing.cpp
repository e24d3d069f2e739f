/*
 * Gives tests two things: the output's delivered and dropped counts, and a frame source whose
 * check always fails. OutputCounters, a friend of the output, reads the private counters under the
 * output's mutex, so both numbers come from the same moment.
 */
#include "platform/avfoundation/Testing.hpp"

namespace avfoundation {

struct OutputCounters {
  static testing::FrameCounts read(AVCaptureVideoDataOutput& output) {
    std::lock_guard lock(output.mutex_);
    return {output.deliveredFrames_, output.droppedFrames_};
  }
};

namespace testing {

namespace {

class UnavailableSource final : public FrameSource {
 public:
  explicit UnavailableSource(AVError::Code code) : code_(code) {}
  // Every check fails with the stored code, in a message that names the device.
  std::optional<AVError> check(const std::string& deviceName) override { return AVError(code_, deviceName); }
  void start(const CaptureFormat&, FrameHandler) override {}
  void stop() override {}

 private:
  const AVError::Code code_;
};

}  // namespace

// `output` must not be null; it is dereferenced without a check.
FrameCounts frameCounts(const std::shared_ptr<AVCaptureVideoDataOutput>& output) {
  return OutputCounters::read(*output);
}

std::shared_ptr<FrameSource> unavailableSource(AVError::Code code) {
  return std::make_shared<UnavailableSource>(code);
}

}  // namespace testing
}  // namespace avfoundation
