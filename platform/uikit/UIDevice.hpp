// The device: which way it is held.
//
// There is no motion sensor here: the device reports `portrait` until a test sets another
// orientation (through the test controls). Reads are safe from any thread, as the
// camera's frame handling reads the orientation on its own queue.
#pragma once

#include <atomic>
#include <memory>

namespace uikit {

enum class UIDeviceOrientation : int {
  unknown = 0,
  portrait = 1,
  portraitUpsideDown = 2,
  landscapeLeft = 3,
  landscapeRight = 4,
  faceUp = 5,
  faceDown = 6,
};

class UIDevice;
namespace internal {
// The seam behind the test control that turns the device; nothing in a host calls it.
void setDeviceOrientation(UIDeviceOrientation orientation);
}  // namespace internal

class UIDevice {
 public:
  // The current device: the same object on every call, alive for the whole process.
  static std::shared_ptr<UIDevice> current();

  UIDeviceOrientation orientation() const { return orientation_.load(); }

  UIDevice(const UIDevice&) = delete;
  UIDevice& operator=(const UIDevice&) = delete;

 private:
  UIDevice() = default;
  friend void internal::setDeviceOrientation(UIDeviceOrientation orientation);

  std::atomic<UIDeviceOrientation> orientation_{UIDeviceOrientation::portrait};
};

}  // namespace uikit
