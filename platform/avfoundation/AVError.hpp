// Why a capture device cannot be used. Thrown by AVCaptureDeviceInput::create and reported by frame
// sources; a value type, safe to copy between threads.
#pragma once

#include <exception>
#include <string>

#include "platform/foundation/Error.hpp"

namespace avfoundation {

inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";

class AVError : public std::exception {
 public:
  enum class Code : long {
    deviceInUseByAnotherApplication = -11804,
    deviceNotConnected = -11814,
    applicationIsNotAuthorizedToUseDevice = -11852,
  };

  // An error of `code` about the device named `deviceName`; the description names the device and
  // says why it cannot be used.
  AVError(Code code, const std::string& deviceName);

  Code code() const { return code_; }
  const std::string& localizedDescription() const { return description_; }
  // The same error as a Foundation error value (AVFoundationErrorDomain, the code's number).
  foundation::Error error() const;
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  Code code_;
  std::string description_;
};

}  // namespace avfoundation
