// Test controls of camera capture. Host code never calls these.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/avfoundation/AVCaptureVideoDataOutput.hpp"
#include "platform/avfoundation/FrameSource.hpp"

namespace avfoundation::testing {

struct FrameCounts {
  // Frames whose delegate call has returned.
  std::uint64_t delivered = 0;
  // Frames captured but not handed to a delegate: late (the delegate still busy with an earlier
  // one), or no delegate (none set, or gone).
  std::uint64_t dropped = 0;
  friend bool operator==(const FrameCounts&, const FrameCounts&) = default;
};

// The output's counts so far. Safe from any thread.
FrameCounts frameCounts(const std::shared_ptr<AVCaptureVideoDataOutput>& output);

// A source that cannot be used: creating an input of a device over it fails with `code`.
std::shared_ptr<FrameSource> unavailableSource(AVError::Code code);

}  // namespace avfoundation::testing
