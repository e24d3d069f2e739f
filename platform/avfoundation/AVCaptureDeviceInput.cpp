/*
 * Builds an input only for a device that is still connected and whose frame source's check returns
 * no error; otherwise throws deviceNotConnected or the error that check returned.
 */
#include "platform/avfoundation/AVCaptureDeviceInput.hpp"

#include "platform/foundation/Precondition.hpp"

namespace avfoundation {

std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::create(
    const std::shared_ptr<AVCaptureDevice>& device) {
  foundation::precondition(device != nullptr, "AVCaptureDeviceInput needs a device");
  if (!device->isConnected()) throw AVError(AVError::Code::deviceNotConnected, device->localizedName());
  if (auto error = device->source()->check(device->localizedName())) throw *error;
  return std::make_shared<AVCaptureDeviceInput>(Passkey{}, device);
}

}  // namespace avfoundation
