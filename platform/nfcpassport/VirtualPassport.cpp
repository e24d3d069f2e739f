/*
 * Issues virtual passports and plays their chips. A process-wide TestIssuer makes a self-signed
 * country signing CA and one document signer at first use, and signs EF.SOD as CMS SignedData over
 * SHA-256 hashes of DG1 and DG2. issue checks the details, builds EF.COM, DG1, DG2 and EF.SOD, and
 * keys the chip by the MRZ access key. Each VirtualChip answers plain commands until Basic Access
 * Control succeeds. After that it takes only secure-messaging commands that select and read files,
 * and it drops the session at the first plain or unreadable protected command.
 */
#include "platform/nfcpassport/VirtualPassport.hpp"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "platform/nfcpassport/Crypto.hpp"
#include "platform/nfcpassport/Mrz.hpp"
#include "platform/nfcpassport/NFCPassportReaderError.hpp"
#include "platform/nfcpassport/OpenSsl.hpp"
#include "platform/nfcpassport/SecurityObject.hpp"
#include "platform/nfcpassport/TestIssuer.hpp"
#include "platform/nfcpassport/Tlv.hpp"

namespace nfcpassport {
namespace {

using openssl::Bio;
using openssl::Certificate;
using openssl::Cms;
using openssl::Key;

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("virtual passport issuer: ") + what);
}

void require(bool condition, const char* what) {
  if (!condition) fail(what);
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension && X509_add_ext(certificate, extension, -1) == 1, "extension");
  X509_EXTENSION_free(extension);
}

Certificate makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                            long serial, bool authority) {
  Certificate certificate(X509_new());
  require(certificate != nullptr, "certificate");
  X509* raw = certificate.get();
  // The version value 2 means X.509 v3, which the extensions below need.
  X509_set_version(raw, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(raw), serial);
  X509_NAME* name = X509_get_subject_name(raw);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("UT"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Test Passport Authority"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  // With no issuer, the certificate names itself as issuer and is signed below by its own key,
  // which makes it the self-signed CA.
  X509_set_issuer_name(raw, issuer ? X509_get_subject_name(issuer) : name);
  X509_gmtime_adj(X509_getm_notBefore(raw), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(raw), 20L * 365 * 24 * 3600);
  X509_set_pubkey(raw, key);
  X509* signer = issuer ? issuer : raw;
  if (authority) {
    addExtension(raw, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(raw, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(raw, signer, NID_key_usage, "critical,digitalSignature");
  }
  addExtension(raw, signer, NID_subject_key_identifier, "hash");
  // Only an issued certificate gets an authority key identifier, which ties it to its issuer's
  // subject key identifier when a chain is built.
  if (issuer) addExtension(raw, signer, NID_authority_key_identifier, "keyid:always");
  require(X509_sign(raw, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing a certificate");
  return certificate;
}

// The test country signing CA and its one document signer, made at first use.
class TestIssuer {
 public:
  // A function-local static: the keys are generated once, on the first call, and the
  // initialisation is thread-safe.
  static const TestIssuer& shared() {
    static const TestIssuer issuer;
    return issuer;
  }

  const Bytes& authorityCertificate() const { return authorityDer_; }

  // EF.SOD over the given data groups.
  Bytes sign(const std::map<int, Bytes>& dataGroups) const {
    sod::LdsSecurityObject object;
    object.hashAlgorithm = sod::HashAlgorithm::sha256;
    for (const auto& [number, file] : dataGroups)
      object.dataGroupHashes[number] = sod::hash(object.hashAlgorithm, file);
    Bytes content = sod::encodeLdsSecurityObject(object);

    Bio data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // CMS_PARTIAL leaves the structure open so the eContentType can be set before CMS_final;
    // CMS_BINARY signs the bytes without MIME canonicalisation.
    int flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    Cms cms(CMS_sign(signerCertificate_.get(), signerKey_.get(), nullptr, nullptr, flags));
    require(cms != nullptr, "CMS_sign");
    openssl::Object contentType(OBJ_txt2obj("2.23.136.1.1.1", 1));
    require(contentType && CMS_set1_eContentType(cms.get(), contentType.get()) == 1, "content type");
    require(CMS_final(cms.get(), data.get(), nullptr, flags) == 1, "CMS_final");
    // The first call only measures the encoding; the second writes it into a buffer of that size.
    int length = i2d_CMS_ContentInfo(cms.get(), nullptr);
    require(length > 0, "encoding");
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* at = der.data();
    i2d_CMS_ContentInfo(cms.get(), &at);
    // The DER ContentInfo becomes the value of one outer TLV object, which is the EF.SOD file's
    // content.
    return tlv::encode(0x77, der);
  }

 private:
  TestIssuer() {
    // Both keys are fresh P-256 keys in each process, so the signatures and the CA certificate
    // differ between runs.
    authorityKey_.reset(EVP_EC_gen("P-256"));
    signerKey_.reset(EVP_EC_gen("P-256"));
    require(authorityKey_ && signerKey_, "key generation");
    authority_ = makeCertificate(authorityKey_.get(), "Test Country Signing CA", nullptr, nullptr, 1, true);
    signerCertificate_ = makeCertificate(signerKey_.get(), "Test Document Signer", authority_.get(),
                                         authorityKey_.get(), 2, false);
    int length = i2d_X509(authority_.get(), nullptr);
    require(length > 0, "encoding");
    authorityDer_.resize(static_cast<std::size_t>(length));
    unsigned char* at = authorityDer_.data();
    i2d_X509(authority_.get(), &at);
  }

  Key authorityKey_, signerKey_;
  Certificate authority_, signerCertificate_;
  Bytes authorityDer_;
};

bool isDate(const std::string& text) {
  return text.size() == 6 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

const Bytes& testCountrySigningCertificate() { return TestIssuer::shared().authorityCertificate(); }

Bytes signWithTestDocumentSigner(const std::map<int, Bytes>& dataGroups) {
  return TestIssuer::shared().sign(dataGroups);
}

std::shared_ptr<const VirtualPassport> VirtualPassport::issue(const PassportDetails& details) {
  // Only presence and the shape of the dates are checked; the other fields go into the MRZ as
  // given.
  if (details.surname.empty() || details.documentNumber.empty() || !isDate(details.dateOfBirth) ||
      !isDate(details.dateOfExpiry) || details.faceJpeg.empty()) {
    throw std::invalid_argument(
        "a virtual passport needs a surname, a document number, two YYMMDD dates and a face");
  }
  TD3 fields;
  fields.documentCode = "P<";
  fields.issuingState = details.issuingState;
  fields.surname = details.surname;
  fields.givenNames = details.givenNames;
  fields.documentNumber = details.documentNumber;
  fields.nationality = details.nationality;
  fields.dateOfBirth = details.dateOfBirth;
  fields.sex = details.sex;
  fields.dateOfExpiry = details.dateOfExpiry;

  std::map<DataGroupId, Bytes> files;
  // EF.COM lists just DG1 and DG2, the only data groups this passport holds.
  files[DataGroupId::COM] = lds::buildCom({DataGroupId::DG1, DataGroupId::DG2});
  files[DataGroupId::DG1] = lds::buildDG1(fields.compose());
  files[DataGroupId::DG2] = lds::buildDG2(details.faceJpeg);
  // EF.SOD hashes the files as built, under data group numbers 1 and 2, so a reader that hashes
  // what it reads gets matching values.
  files[DataGroupId::SOD] =
      TestIssuer::shared().sign({{1, files[DataGroupId::DG1]}, {2, files[DataGroupId::DG2]}});
  // The chip's access key comes from the composed MRZ fields, so it matches what DG1 shows.
  return std::make_shared<const VirtualPassport>(std::move(files), fields.accessKey());
}

VirtualPassport::VirtualPassport(std::map<DataGroupId, Bytes> files, std::string mrzKey)
    : files_(std::move(files)), mrzKey_(std::move(mrzKey)) {}

std::string VirtualPassport::mrz() const {
  auto dg1 = files_.find(DataGroupId::DG1);
  if (dg1 == files_.end()) return {};
  return lds::parseDG1(dg1->second).value_or("");
}

TransportFactory VirtualPassport::transport() const {
  // The passport must be owned by a shared_ptr. Each call of the factory gives a new chip with its
  // own session state, and all of them share the passport.
  auto self = shared_from_this();
  return [self] { return std::make_unique<VirtualChip>(self); };
}

// keys_ is declared after passport_, so it is initialised after it, and passport_ is already set
// when documentKeys reads it.
VirtualChip::VirtualChip(std::shared_ptr<const VirtualPassport> passport)
    : passport_(std::move(passport)), keys_(bac::documentKeys(passport_->mrzKey())) {}

Bytes VirtualChip::transmit(const Bytes& bytes) {
  auto command = CommandApdu::parse(bytes);
  if (!command) return statusOnly(status::wrongLength).encode();
  if (!messaging_) return answerPlain(*command).encode();
  // Once a session is open, every command must carry the secure-messaging class bits; a plain one
  // drops the session, and the reader must authenticate again.
  if ((command->cla & 0x0C) != 0x0C) {
    // A plain command ends the secure messaging session.
    messaging_.reset();
    return statusOnly(status::secureMessagingObjectsMissing).encode();
  }
  auto plain = messaging_->unprotectCommand(bytes);
  if (!plain) {
    messaging_.reset();
    return statusOnly(status::secureMessagingObjectsIncorrect).encode();
  }
  return messaging_->protectResponse(answerSecured(*plain), plain->ins);
}

ResponseApdu VirtualChip::answerPlain(const CommandApdu& command) {
  static const Bytes application{0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  switch (command.ins) {
    case 0xA4:
      if (command.p1 == 0x04) {
        // Only an exact match of the application identifier counts; any other AID clears the
        // selection.
        applicationSelected_ = command.data == application;
        return statusOnly(applicationSelected_ ? status::success : status::fileNotFound);
      }
      return statusOnly(status::securityStatusNotSatisfied);
    case 0x84:
      // GET CHALLENGE needs the application selected and exactly eight expected bytes; the
      // challenge is kept for the authentication that follows.
      if (!applicationSelected_ || command.expectedLength != 8)
        return statusOnly(status::conditionsNotSatisfied);
      challenge_ = crypto::randomBytes(8);
      return ResponseApdu{challenge_, 0x90, 0x00};
    case 0x82: {
      if (challenge_.empty()) return statusOnly(status::conditionsNotSatisfied);
      auto answer = bac::answerReader(keys_, command.data, challenge_, crypto::randomBytes(16));
      // Cleared whatever the outcome, so each EXTERNAL AUTHENTICATE needs a fresh GET CHALLENGE.
      challenge_.clear();
      if (!answer) return statusOnly(status::authenticationFailed);
      // Success opens the session: from here on, transmit routes every command through messaging_.
      messaging_.emplace(std::move(answer->session));
      return ResponseApdu{answer->answer, 0x90, 0x00};
    }
    case 0xB0:
    case 0xB1:
      return statusOnly(status::securityStatusNotSatisfied);
    default:
      return statusOnly(status::instructionNotSupported);
  }
}

ResponseApdu VirtualChip::answerSecured(const CommandApdu& command) {
  if (command.ins == 0xA4 && command.p1 == 0x02 && command.data.size() == 2) {
    std::uint16_t identifier = static_cast<std::uint16_t>(command.data[0] << 8 | command.data[1]);
    // Cleared first so a failed select leaves no file selected; the pointer stays valid because
    // passport_ keeps the immutable file map alive.
    selected_ = nullptr;
    for (const auto& [id, file] : passport_->files()) {
      if (fileIdentifierOf(id) == identifier) {
        selected_ = &file;
        selectedId_ = id;
      }
    }
    return statusOnly(selected_ ? status::success : status::fileNotFound);
  }
  if (command.ins == 0xB0 || command.ins == 0xB1) return readBinary(command);
  return statusOnly(status::instructionNotSupported);
}

ResponseApdu VirtualChip::readBinary(const CommandApdu& command) {
  if (!selected_) return statusOnly(status::conditionsNotSatisfied);
  // Fingerprints and irises need Extended Access Control, which this chip does not offer.
  if (selectedId_ == DataGroupId::DG3 || selectedId_ == DataGroupId::DG4) {
    return statusOnly(status::securityStatusNotSatisfied);
  }
  if (!command.expectedLength) return statusOnly(status::wrongLength);
  std::size_t offset = 0, wanted = *command.expectedLength;
  bool odd = command.ins == 0xB1;
  if (odd) {
    auto position = tlv::readTagged(command.data, 0x54);
    // The offset comes from a 0x54 object of one to three bytes, and Le must leave room beyond the
    // four bytes kept for the wrapping header.
    if (!position || position->value.empty() || position->value.size() > 3 || wanted <= 4) {
      return statusOnly(status::wrongData);
    }
    for (auto byte : position->value) offset = offset << 8 | byte;
    // Example: Le 224 leaves 220 data bytes, and encode(0x53) then writes 53 81 DC plus 220 bytes,
    // 223 in all.
    wanted -= 4;  // room for the '53' object's header
  } else {
    // A set high bit in P1 is refused; otherwise P1 and P2 form a 15-bit offset of at most 32767.
    if (command.p1 & 0x80) return statusOnly(status::wrongParameters);
    offset = static_cast<std::size_t>((command.p1 << 8) | command.p2);
  }
  const Bytes& file = *selected_;
  // An offset equal to the file size is accepted and yields no data with endOfFileReached.
  if (offset > file.size()) return statusOnly(status::wrongParameters);
  std::size_t count = std::min(wanted, file.size() - offset);
  Bytes data(file.begin() + static_cast<std::ptrdiff_t>(offset),
             file.begin() + static_cast<std::ptrdiff_t>(offset + count));
  if (odd) data = tlv::encode(0x53, data);
  // Example: a 100-byte file read at offset 96 with Le 8 gives 4 bytes and endOfFileReached.
  std::uint16_t sw = count < wanted ? status::endOfFileReached : status::success;
  return ResponseApdu{data, static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw & 0xFF)};
}

}  // namespace nfcpassport
