// A capture device as an input of a session.
#pragma once

#include <memory>

#include "platform/avfoundation/AVCaptureDevice.hpp"

namespace avfoundation {

class AVCaptureDeviceInput {
 public:
  // An input of `device` (not null). Throws AVError when the device cannot be used: it is gone
  // (disconnected, or its webcam or file is missing), busy, or the process may not open it; the
  // error's localizedDescription names the device and says why. Any thread.
  static std::shared_ptr<AVCaptureDeviceInput> create(const std::shared_ptr<AVCaptureDevice>& device);

  const std::shared_ptr<AVCaptureDevice>& device() const { return device_; }

 private:
  struct Passkey {};

 public:
  AVCaptureDeviceInput(Passkey, std::shared_ptr<AVCaptureDevice> device) : device_(std::move(device)) {}

 private:
  const std::shared_ptr<AVCaptureDevice> device_;
};

}  // namespace avfoundation
