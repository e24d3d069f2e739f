// Virtual passports: software eMRTDs that a host without a contactless reader can read.
//
// A virtual passport is issued from the holder's details and a face JPEG: EF.COM, DG1 with the TD3
// MRZ and its check digits, DG2 with the face in the biometric template, and EF.SOD signed by a
// document signer certificate of the test country signing CA. The CA's and the document signer's
// keys are made once per process, at first use; no private key leaves this module.
//
// A passport is immutable once issued and may be shared between threads. Each read gets a chip of
// its own (VirtualChip), as a chip powers up afresh when laid on a reader.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/nfcpassport/ApduTransport.hpp"
#include "platform/nfcpassport/BasicAccessControl.hpp"
#include "platform/nfcpassport/LogicalDataStructure.hpp"
#include "platform/nfcpassport/SecureMessaging.hpp"

namespace nfcpassport {

struct PassportDetails {
  std::string surname;
  std::string givenNames;
  std::string documentNumber;
  std::string issuingState = "UTO";
  std::string nationality = "UTO";
  std::string dateOfBirth;   // YYMMDD
  std::string sex = "<";     // "M", "F" or "<"
  std::string dateOfExpiry;  // YYMMDD
  Bytes faceJpeg;
};

// The test country signing CA's certificate (DER): what a verifier must trust to accept virtual
// passports. The same for the whole process.
const Bytes& testCountrySigningCertificate();

class VirtualPassport : public std::enable_shared_from_this<VirtualPassport> {
 public:
  // Issues a passport. Throws std::invalid_argument when a detail cannot be written in an MRZ
  // (dates not of six digits, an empty document number or surname) or the face is empty.
  static std::shared_ptr<const VirtualPassport> issue(const PassportDetails& details);

  // A passport holding exactly these files, chip access by `mrzKey` (the stand-in's controls make
  // altered passports this way).
  VirtualPassport(std::map<DataGroupId, Bytes> files, std::string mrzKey);

  // The 88 MRZ characters.
  std::string mrz() const;
  // The MRZ information its chip accepts for Basic Access Control.
  const std::string& mrzKey() const { return mrzKey_; }
  const std::map<DataGroupId, Bytes>& files() const { return files_; }

  // A factory of transports to fresh chips of this passport, for NFCPassportReader. The passport
  // must be owned by a shared_ptr (as issue() gives it).
  TransportFactory transport() const;

 private:
  std::map<DataGroupId, Bytes> files_;
  std::string mrzKey_;
};

// The chip of a virtual passport: answers APDUs as an eMRTD with Basic Access Control does (DG3
// and DG4, which need Extended Access Control, are refused). Used on one thread at a time.
class VirtualChip : public ApduTransport {
 public:
  explicit VirtualChip(std::shared_ptr<const VirtualPassport> passport);

  void connect() override {}
  Bytes transmit(const Bytes& command) override;

 private:
  ResponseApdu answerPlain(const CommandApdu& command);
  ResponseApdu answerSecured(const CommandApdu& command);
  ResponseApdu readBinary(const CommandApdu& command);

  std::shared_ptr<const VirtualPassport> passport_;
  bac::DocumentKeys keys_;
  bool applicationSelected_ = false;
  Bytes challenge_;
  std::optional<SecureMessaging> messaging_;
  const Bytes* selected_ = nullptr;
  DataGroupId selectedId_ = DataGroupId::COM;
};

}  // namespace nfcpassport
