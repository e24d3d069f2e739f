// The errors of a passport chip read: one enumeration of cases, most without payload, one with.
//
// A read fails with exactly one NFCPassportReaderError (thrown through the read's future). Code that
// must tell a case apart asks caseWithoutPayload() or indexWithoutPayload(): the cases without
// payload keep their order, so a case's index among them is stable (userCanceled is index 18).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace nfcpassport {

class NFCPassportReaderError : public std::exception {
 public:
  // The cases without payload, in their fixed order.
  enum class Case {
    unexpectedError,           // an internal failure (a cryptographic library call failed)
    nfcNotSupported,           // no smart-card service to reach a reader through (pcscd not running)
    noReaderAvailable,         // the service runs but no contactless reader is attached
    noConnectedTag,            // a reader is there but no chip is on it
    moreThanOneTagFound,       // more than one reader holds a chip: which one to read is unclear
    tagNotValid,               // the chip holds no passport application
    connectionError,           // the chip was lost during the read
    timeOutError,              // the chip or reader did not answer in time
    invalidMRZKey,             // the MRZ key is malformed, or the chip refused it (authentication refused)
    basicAccessControlFailed,  // the chip's own authentication answer did not check out
    invalidResponseChecksum,   // a protected response's MAC is wrong
    missingMandatoryFields,    // a protected response lacks its status or MAC object
    invalidResponse,           // a response is malformed (too short, bad padding, bad objects)
    cannotDecodeASN1Length,    // a file's header does not give a length
    fileTooLarge,              // a file declares a length beyond what the reader accepts
    secureMessagingRefused,    // the chip rejected the secure messaging of a command
    accessDenied,              // the chip refused to let a requested file be read
    dataGroupNotFound,         // a required data group is not on the chip
    userCanceled,              // the user ended the read
  };

  explicit NFCPassportReaderError(Case errorCase);
  // The case with payload: the chip answered a command with a status the reader cannot go on
  // from; `reason` names the step.
  static NFCPassportReaderError responseError(std::string reason, std::uint8_t sw1, std::uint8_t sw2);

  // The case when it is one without payload; nullopt for responseError.
  std::optional<Case> caseWithoutPayload() const { return case_; }
  // The case's position among the cases without payload; nullopt for responseError.
  std::optional<std::size_t> indexWithoutPayload() const;
  bool isResponseError() const { return !case_.has_value(); }
  // responseError's payload (zero otherwise).
  const std::string& reason() const { return reason_; }
  std::uint8_t sw1() const { return sw1_; }
  std::uint8_t sw2() const { return sw2_; }

  // A text for people, e.g. "The user canceled the read." or "ResponseError: SELECT EF.COM (6A82)".
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const NFCPassportReaderError& other) const {
    return case_ == other.case_ && reason_ == other.reason_ && sw1_ == other.sw1_ && sw2_ == other.sw2_;
  }

 private:
  NFCPassportReaderError() = default;

  std::optional<Case> case_;
  std::string reason_;
  std::uint8_t sw1_ = 0, sw2_ = 0;
  std::string description_;
};

}  // namespace nfcpassport
