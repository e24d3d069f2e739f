// The narrow interface between the passport reader and a chip: one connection, one APDU at a time.
//
// Implementations: the virtual chip (VirtualPassport.hpp) in the process, and PC/SC through
// pcsc-lite (PcscTransport.hpp) for a contactless reader. A test double overrides transmit() to
// replay or alter an exchange.
//
// A transport that throws anything other than the NFCPassportReaderError cases below (another
// exception, or something that is no std::exception) fails the read with unexpectedError.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/nfcpassport/Bytes.hpp"

namespace nfcpassport {

class ApduTransport {
 public:
  virtual ~ApduTransport() = default;

  // Opens the connection to a chip. Throws NFCPassportReaderError: nfcNotSupported (no service to
  // reach a reader), noReaderAvailable, noConnectedTag, moreThanOneTagFound, userCanceled.
  virtual void connect() = 0;

  // Sends one command APDU and gives the chip's whole response, status words included. Throws
  // NFCPassportReaderError: connectionError when the chip is gone, timeOutError, userCanceled.
  virtual Bytes transmit(const Bytes& command) = 0;

  // Shows a text to the user while the chip is read (a phone's reading sheet); nothing by default.
  virtual void display(std::string_view /*text*/) {}

  // Ends the connection. Called once after connect(), whether the read succeeded or not.
  virtual void disconnect() noexcept {}
};

// Makes the transport of one read; called on the read's task.
using TransportFactory = std::function<std::unique_ptr<ApduTransport>()>;

// The transport that readers made without one use: PC/SC unless a host (one without a reader, for
// instance) set another. Safe from any thread; a read uses the factory set when it starts.
void setDefaultTransportFactory(TransportFactory factory);
TransportFactory defaultTransportFactory();

}  // namespace nfcpassport
