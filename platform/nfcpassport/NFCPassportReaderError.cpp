/*
 * Builds the text of each error. A case without payload gets a fixed English sentence, chosen once
 * in the constructor. A response error gets the step's name and its two status words in hex.
 * indexWithoutPayload relies on the enumeration having no explicit values, so each case counts
 * from zero in its declared order.
 */
#include "platform/nfcpassport/NFCPassportReaderError.hpp"

#include "platform/nfcpassport/Bytes.hpp"

namespace nfcpassport {
namespace {

// The switch names every enumerator, so each case without payload has exactly one sentence here.
std::string describe(NFCPassportReaderError::Case errorCase) {
  using Case = NFCPassportReaderError::Case;
  switch (errorCase) {
    case Case::unexpectedError:
      return "An unexpected error occurred.";
    case Case::nfcNotSupported:
      return "No smart-card service is available (is pcscd running?).";
    case Case::noReaderAvailable:
      return "No contactless reader is attached.";
    case Case::noConnectedTag:
      return "No passport chip is on the reader.";
    case Case::moreThanOneTagFound:
      return "More than one passport chip was found.";
    case Case::tagNotValid:
      return "The chip is not a passport chip.";
    case Case::connectionError:
      return "The connection to the passport chip was lost.";
    case Case::timeOutError:
      return "The passport chip did not answer in time.";
    case Case::invalidMRZKey:
      return "The MRZ key is not valid for this passport.";
    case Case::basicAccessControlFailed:
      return "The passport chip failed to authenticate.";
    case Case::invalidResponseChecksum:
      return "A response of the passport chip failed its MAC check.";
    case Case::missingMandatoryFields:
      return "A response of the passport chip lacks required fields.";
    case Case::invalidResponse:
      return "A response of the passport chip is malformed.";
    case Case::cannotDecodeASN1Length:
      return "A file on the passport chip has no readable length.";
    case Case::fileTooLarge:
      return "A file on the passport chip is too large.";
    case Case::secureMessagingRefused:
      return "The passport chip refused the secure messaging.";
    case Case::accessDenied:
      return "The passport chip denied access to a file.";
    case Case::dataGroupNotFound:
      return "A required data group is not on the passport chip.";
    case Case::userCanceled:
      return "The user canceled the read.";
  }
  // Reached only for a value outside the named enumerators, for example one cast from an integer.
  return "An unexpected error occurred.";
}

}  // namespace

NFCPassportReaderError::NFCPassportReaderError(Case errorCase)
    : case_(errorCase), description_(describe(errorCase)) {}

// Goes through the private default constructor, so case_ stays empty and isResponseError() is
// true. For example, reason "SELECT EF.COM" with sw1 0x6A and sw2 0x82 gives "ResponseError:
// SELECT EF.COM (6A82)".
NFCPassportReaderError NFCPassportReaderError::responseError(std::string reason, std::uint8_t sw1,
                                                             std::uint8_t sw2) {
  NFCPassportReaderError error;
  // The description is built before `reason` is moved into reason_; reversing these two lines
  // would leave the description without the step's name.
  error.description_ = "ResponseError: " + reason + " (" + toHex(Bytes{sw1, sw2}) + ")";
  error.reason_ = std::move(reason);
  error.sw1_ = sw1;
  error.sw2_ = sw2;
  return error;
}

std::optional<std::size_t> NFCPassportReaderError::indexWithoutPayload() const {
  // A response error has no position among the cases without payload.
  if (!case_) return std::nullopt;
  // The cast gives the declared position, since no enumerator has an explicit value:
  // unexpectedError is 0 and accessDenied is 16.
  return static_cast<std::size_t>(*case_);
}

}  // namespace nfcpassport
