/*
 * Builds an AVError's readable text once, at construction, from its code and the device's name,
 * and turns the error into a Foundation error value that carries the AVFoundation domain, the
 * code's number and that same text.
 */
#include "platform/avfoundation/AVError.hpp"

namespace avfoundation {

namespace {

std::string describe(AVError::Code code, const std::string& deviceName) {
  const std::string camera = "The camera \"" + deviceName + "\"";
  switch (code) {
    case AVError::Code::deviceInUseByAnotherApplication:
      return camera + " is busy: another application is using it.";
    case AVError::Code::deviceNotConnected:
      return camera + " is not connected.";
    case AVError::Code::applicationIsNotAuthorizedToUseDevice:
      return camera + " may not be used: this application has no permission to open it.";
  }
  // A code outside the three named cases, such as a number cast into Code, falls out of the switch
  // and gets this general text.
  return camera + " cannot be used.";
}

}  // namespace

AVError::AVError(Code code, const std::string& deviceName)
    : code_(code), description_(describe(code, deviceName)) {}

foundation::Error AVError::error() const {
  return {AVFoundationErrorDomain, static_cast<long>(code_), description_};
}

}  // namespace avfoundation
