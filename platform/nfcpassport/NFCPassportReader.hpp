// Reads an electronic passport's chip: selects the passport application, runs Basic Access
// Control with the MRZ key, and reads the files under secure messaging.
//
// Threads: a reader may be made and asked to read on any thread. Each read runs as its own task on
// the global executor and completes its future there; the reader may be released while a read runs.
// Log lines at or above the reader's level go to standard error through the process console. The
// verbose level shows each APDU in hex as it crosses to the chip, the mutual authentication's
// cryptograms masked; no level shows the MRZ key, a key derived from it or a protected response's
// plain data.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Future.hpp"
#include "platform/nfcpassport/ApduTransport.hpp"
#include "platform/nfcpassport/NFCPassportModel.hpp"
#include "platform/nfcpassport/NFCPassportReaderError.hpp"

namespace nfcpassport {

enum class LogLevel { verbose, debug, warning, error, none };

// What the reader would show the user at each stage of a read.
struct NFCViewDisplayMessage {
  enum class Kind {
    requestPresentPassport,
    authenticatingWithPassport,
    readingDataGroup,
    error,
    successfulRead
  };
  Kind kind = Kind::requestPresentPassport;
  std::optional<DataGroupId> dataGroup;                // readingDataGroup
  std::optional<NFCPassportReaderError> readingError;  // error

  // The reader's own English text for the message.
  std::string defaultText() const;
};

// Gives the text for a message, or nullopt for the reader's own text.
using DisplayMessageProvider = std::function<std::optional<std::string>(const NFCViewDisplayMessage&)>;

// The random bytes of the reader's side of authentication (RND.IFD, then K.IFD); the system's
// generator unless a test replays an exchange.
using RandomSource = std::function<Bytes(std::size_t count)>;

class NFCPassportReader {
 public:
  // A reader of the default transport (see setDefaultTransportFactory). `masterList` holds trusted
  // country signing certificates (DER); with one, each read also checks the passport's document
  // security object against it (see NFCPassportModel::passiveAuthenticationPassed).
  explicit NFCPassportReader(LogLevel logLevel = LogLevel::warning,
                             std::optional<std::vector<Bytes>> masterList = std::nullopt);
  NFCPassportReader(LogLevel logLevel, std::optional<std::vector<Bytes>> masterList,
                    TransportFactory transport, RandomSource random = {});

  // Reads the passport whose MRZ information is `mrzKey` (document number, date of birth and date
  // of expiry, each with its check digit).
  //
  // `tags`: the files to read; empty reads EF.COM, EF.SOD, DG1 and DG2 (and, with
  //   `readOptionalDataGroups`, every other group EF.COM lists).
  // `skipProtectedDataGroups`: a file the chip guards beyond Basic Access Control (it answers
  //   "security status not satisfied") is left out; otherwise the read fails with accessDenied.
  // `requireAllDataGroups`: a file the chip does not hold fails the read with dataGroupNotFound;
  //   otherwise it is absent from the model.
  // `customDisplayMessage`: the texts shown to the user during the read; absent for the reader's own.
  //
  // The future gives the model of every file read, or fails with one NFCPassportReaderError (never
  // a partly read model).
  dispatch::Future<std::shared_ptr<NFCPassportModel>> readPassport(
      std::string mrzKey, std::vector<DataGroupId> tags = {}, bool skipProtectedDataGroups = true,
      bool readOptionalDataGroups = false, bool requireAllDataGroups = false,
      DisplayMessageProvider customDisplayMessage = {});

 private:
  LogLevel logLevel_;
  std::optional<std::vector<Bytes>> masterList_;
  TransportFactory transport_;
  RandomSource random_;
};

}  // namespace nfcpassport
