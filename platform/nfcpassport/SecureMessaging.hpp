// Secure messaging after Basic Access Control: commands and responses wrapped in the data objects
// '85'/'87' (encrypted data), '97' (expected length), '99' (status) and '8E' (MAC), with the send
// sequence counter incremented before each command and each response is wrapped or checked.
//
// One object serves one session on one side (the reader, or a chip); it is not safe to share
// between threads.
#pragma once

#include <optional>

#include "platform/nfcpassport/Apdu.hpp"
#include "platform/nfcpassport/BasicAccessControl.hpp"

namespace nfcpassport {

class SecureMessaging {
 public:
  explicit SecureMessaging(bac::SessionKeys keys);

  // Reader side: the protected form of a plain command.
  Bytes protect(const CommandApdu& command);
  // Reader side: the plain response of a protected one. The MAC is checked before anything of the
  // response is used. A response of status words only (a chip ends secure messaging that way) is
  // given as it is. Throws NFCPassportReaderError: missingMandatoryFields without the status or MAC
  // object, invalidResponseChecksum for a wrong MAC, invalidResponse for malformed objects.
  ResponseApdu unprotect(ByteView response);

  // Chip side: the plain command of a protected one; nullopt when its objects are missing or
  // malformed or its MAC is wrong (the chip then answers 6987 or 6988 and ends the session).
  std::optional<CommandApdu> unprotectCommand(ByteView command);
  // Chip side: the protected form of a plain response to a command with instruction `ins`.
  Bytes protectResponse(const ResponseApdu& response, std::uint8_t ins);

  const Bytes& sendSequenceCounter() const { return counter_; }

 private:
  void increment();
  Bytes macOver(ByteView data) const;

  bac::SessionKeys keys_;
  Bytes counter_;
};

}  // namespace nfcpassport
