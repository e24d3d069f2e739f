// The APDU transport of a contactless reader through PC/SC (pcsc-lite and its service pcscd).
//
// connect() takes the one reader that holds a chip. Failures (NFCPassportReaderError):
// nfcNotSupported when pcscd cannot be reached, noReaderAvailable when no reader is attached,
// noConnectedTag when no reader holds a chip, moreThanOneTagFound when several do. During the
// read, a chip taken off the reader gives connectionError.
#pragma once

#include <memory>

#include "platform/nfcpassport/ApduTransport.hpp"

namespace nfcpassport {

class PcscTransport : public ApduTransport {
 public:
  PcscTransport();
  ~PcscTransport() override;

  void connect() override;
  Bytes transmit(const Bytes& command) override;
  void disconnect() noexcept override;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

}  // namespace nfcpassport
