// Where a capture device sits on the phone; the raw values are the platform's.
// (`AVCaptureDevice::Position` is this type.)
#pragma once

namespace avfoundation {

enum class AVCaptureDevicePosition : int {
  unspecified = 0,
  back = 1,
  front = 2,
};

}  // namespace avfoundation
