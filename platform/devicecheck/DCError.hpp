// The error value of the app attestation service.
#pragma once

#include <optional>
#include <string>

namespace devicecheck {

inline constexpr const char* DCErrorDomain = "com.apple.devicecheck.error";

class DCError {
 public:
  enum class Code {
    unknownSystemFailure = 0,
    featureUnsupported = 1,
    invalidInput = 2,
    invalidKey = 3,
    serverUnavailable = 4
  };

  explicit DCError(Code code, std::optional<std::string> localizedDescription = std::nullopt)
      : code_(code), localizedDescription_(std::move(localizedDescription)) {}

  Code code() const { return code_; }
  std::string domain() const { return DCErrorDomain; }
  const std::optional<std::string>& localizedDescription() const { return localizedDescription_; }

  // The text form: Error Domain=<domain> Code=<number> "<localized description>", with (null) in the
  // quotes when there is no description.
  std::string description() const;

  bool operator==(const DCError&) const = default;

 private:
  Code code_;
  std::optional<std::string> localizedDescription_;
};

}  // namespace devicecheck
