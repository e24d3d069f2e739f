// The SDK's error type: the failures that some account operations give (each operation says which).
// Hosts catch it by name (catch (const ovra::OvraError&)) and tell the cases apart with errorCase();
// it is also a std::exception whose what() is the message.
#pragma once

#include <exception>
#include <string>

namespace ovra {

class OvraError : public std::exception {
 public:
  enum class Case { InvalidAccountError, InvalidAttestationError, InvalidParameterError, PermissionRequired, UnknownError };

  static OvraError InvalidAccountError(std::string message) { return {Case::InvalidAccountError, std::move(message)}; }
  static OvraError InvalidAttestationError(std::string message) {
    return {Case::InvalidAttestationError, std::move(message)};
  }
  static OvraError InvalidParameterError(std::string message) {
    return {Case::InvalidParameterError, std::move(message)};
  }
  static OvraError PermissionRequired(std::string message) { return {Case::PermissionRequired, std::move(message)}; }
  static OvraError UnknownError(std::string message) { return {Case::UnknownError, std::move(message)}; }

  Case errorCase() const { return case_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const OvraError& other) const { return case_ == other.case_ && message_ == other.message_; }

 private:
  OvraError(Case errorCase, std::string message) : case_(errorCase), message_(std::move(message)) {}

  Case case_;
  std::string message_;
};

}  // namespace ovra
