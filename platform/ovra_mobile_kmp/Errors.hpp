// The core's failures.
//
// Every failure the core reports is a Throwable (the core's general exception, with a text form
// for logs) or, for expected outcomes of its operations, an OvraException whose `type()` names the
// kind. Futures of the core fail with these (as std::exception_ptr); test controls may also make an
// operation fail with any other exception.
#pragma once

#include <exception>
#include <string>

namespace ovra_mobile_kmp {

// The type texts of OvraException. Compare with `exception.type() == Errors::INVALID_ATTESTATION`.
struct Errors {
  // Registration: the liveness attestations are not ones the network issued for this selfie.
  inline static const std::string INVALID_ATTESTATION{"INVALID_ATTESTATION"};
  // The account was closed; network operations are refused.
  inline static const std::string ACCOUNT_CLOSED{"ACCOUNT_CLOSED"};
  // The operation needs an identity identifier: the account is not registered.
  inline static const std::string NOT_REGISTERED{"NOT_REGISTERED"};
  // No account is registered under the message's recipient in this environment.
  inline static const std::string UNKNOWN_RECIPIENT{"UNKNOWN_RECIPIENT"};
  // The network knows no identity under that identifier, or the selfie does not match it.
  inline static const std::string UNKNOWN_IDENTITY{"UNKNOWN_IDENTITY"};
  // The message, link, record or argument is not acceptable for the operation.
  inline static const std::string INVALID_ARGUMENT{"INVALID_ARGUMENT"};
  // The bytes are not a decodable JPEG image.
  inline static const std::string INVALID_SELFIE{"INVALID_SELFIE"};
  // The network holds nothing under the link.
  inline static const std::string UNKNOWN_LINK{"UNKNOWN_LINK"};
  // The link's expiry time has passed.
  inline static const std::string LINK_EXPIRED{"LINK_EXPIRED"};
  // The content does not open with the given key (wrong key, or damaged content).
  inline static const std::string DECRYPTION_FAILED{"DECRYPTION_FAILED"};
  // The location record is not plausible.
  inline static const std::string INVALID_LOCATION{"INVALID_LOCATION"};
  // A hook the operation needs is not installed, or it gave an unusable answer.
  inline static const std::string HOOK_FAILED{"HOOK_FAILED"};
  // The backup directory is missing, damaged, foreign, or its key cannot be joined.
  inline static const std::string BACKUP_FAILED{"BACKUP_FAILED"};
  // The account's storage cannot be created, read or written.
  inline static const std::string STORAGE_FAILED{"STORAGE_FAILED"};
};

// The core's general exception.
class Throwable : public std::exception {
 public:
  explicit Throwable(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // The text form for logs: "Throwable: <message>".
  virtual std::string toString() const;

 private:
  std::string message_;
};

class OvraException : public Throwable {
 public:
  OvraException(std::string type, std::string message)
      : Throwable(std::move(message)), type_(std::move(type)) {}

  // One of the Errors texts.
  const std::string& type() const { return type_; }
  // "OvraException(<type>): <message>".
  std::string toString() const override;

 private:
  std::string type_;
};

}  // namespace ovra_mobile_kmp
