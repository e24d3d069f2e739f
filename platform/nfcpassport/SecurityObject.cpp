/*
 * Reads and checks a passport's document security object. signedDataOf unwraps the '77' file into
 * a CMS SignedData whose content type is the LDS security object. parseLdsSecurityObject strictly
 * decodes that content into a hash algorithm and a map from data group number to hash. verify
 * chains these steps: it checks the signature, then the signer against the trusted certificates,
 * then hashes each given data group and compares. readUnverified returns the same content with no
 * signature check, and encodeLdsSecurityObject writes the matching structure.
 */
#include "platform/nfcpassport/SecurityObject.hpp"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/nfcpassport/OpenSsl.hpp"
#include "platform/nfcpassport/Tlv.hpp"

namespace nfcpassport::sod {
namespace {

// The DER contents of the hash algorithms' object identifiers.
struct Algorithm {
  HashAlgorithm algorithm;
  // The identifier's DER contents, without tag or length; they are compared byte for byte.
  Bytes oid;
  const EVP_MD* (*digest)();
};
// Built once, on the first call.
const std::vector<Algorithm>& algorithms() {
  static const std::vector<Algorithm> table{
      {HashAlgorithm::sha1, fromHex("2B0E03021A"), EVP_sha1},
      {HashAlgorithm::sha224, fromHex("608648016503040204"), EVP_sha224},
      {HashAlgorithm::sha256, fromHex("608648016503040201"), EVP_sha256},
      {HashAlgorithm::sha384, fromHex("608648016503040202"), EVP_sha384},
      {HashAlgorithm::sha512, fromHex("608648016503040203"), EVP_sha512},
  };
  return table;
}
// Linear lookup; a value missing from the table falls back to the third entry, SHA-256.
const Algorithm& algorithmOf(HashAlgorithm algorithm) {
  for (const auto& entry : algorithms()) {
    if (entry.algorithm == algorithm) return entry;
  }
  return algorithms()[2];
}

constexpr std::uint32_t sequence = 0x30, integer = 0x02, octetString = 0x04, objectIdentifier = 0x06,
                        null = 0x05;
constexpr std::uint32_t efSodTag = 0x77;
// A real EF.SOD is a few kilobytes; this leaves room for long certificate chains.
constexpr std::size_t largestSecurityObject = 256 * 1024;
const char* const ldsSecurityObjectOid = "2.23.136.1.1.1";

// A small non-negative INTEGER's value; nullopt when it is none.
std::optional<int> smallInteger(const tlv::Object& object) {
  // Accepts one or two content bytes with the top bit clear, so values 0 to 32767. For example, 02
  // 01 05 gives 5, while 02 01 80 is refused as negative.
  if (object.tag != integer || object.value.empty() || object.value.size() > 2 || (object.value[0] & 0x80)) {
    return std::nullopt;
  }
  int value = 0;
  for (auto byte : object.value) value = value << 8 | byte;
  return value;
}

using openssl::Bio;
using openssl::Certificate;
using openssl::Cms;
using openssl::Store;

// The CMS SignedData inside EF.SOD, when it is one whose content is an LDS security object.
Cms signedDataOf(ByteView efSod) {
  // Oversized input is refused before any parsing.
  if (efSod.size() > largestSecurityObject) return nullptr;
  auto outer = tlv::readTagged(efSod, efSodTag);
  if (!outer) return nullptr;
  const unsigned char* at = outer->value.data();
  Cms cms(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(outer->value.size())));
  // d2i advances `at`, so any bytes left after the CMS structure inside the '77' value are
  // refused.
  if (!cms || at != outer->value.data() + outer->value.size()) return nullptr;
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return nullptr;
  const ASN1_OBJECT* contentType = CMS_get0_eContentType(cms.get());
  char text[64] = {};
  // The 1 flag makes OpenSSL write the identifier in dotted numeric form rather than as a name, so
  // it can be compared with the constant.
  if (!contentType || OBJ_obj2txt(text, sizeof text, contentType, 1) <= 0 ||
      std::string(text) != ldsSecurityObjectOid) {
    return nullptr;
  }
  return cms;
}

std::optional<Bytes> contentOf(CMS_ContentInfo* cms) {
  ASN1_OCTET_STRING** content = CMS_get0_content(cms);
  // Absent or detached content gives nullopt.
  if (!content || !*content) return std::nullopt;
  const unsigned char* data = ASN1_STRING_get0_data(*content);
  return Bytes(data, data + ASN1_STRING_length(*content));
}

Store storeOf(const std::vector<Bytes>& certificates) {
  Store store(X509_STORE_new());
  if (!store) return nullptr;
  for (const auto& der : certificates) {
    const unsigned char* at = der.data();
    Certificate certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
    // Certificates that fail to decode are skipped; X509_STORE_add_cert takes its own reference,
    // so freeing `certificate` here leaves the store intact.
    if (certificate) X509_STORE_add_cert(store.get(), certificate.get());
  }
  return store;
}

}  // namespace

// Requires an outer SEQUENCE that fills the input exactly and 3 or 4 fields; the version must be 0
// or 1.
std::optional<LdsSecurityObject> parseLdsSecurityObject(ByteView der) {
  auto outer = tlv::readTagged(der, sequence);
  if (!outer || outer->totalLength != der.size()) return std::nullopt;
  auto fields = tlv::readAll(outer->value);
  if (!fields || fields->size() < 3 || fields->size() > 4) return std::nullopt;
  auto version = smallInteger((*fields)[0]);
  if (!version || *version > 1) return std::nullopt;

  const auto& algorithmField = (*fields)[1];
  auto algorithmParts = algorithmField.tag == sequence ? tlv::readAll(algorithmField.value) : std::nullopt;
  // The algorithm must be an OID, optionally followed by an empty NULL; anything else fails the
  // parse.
  if (!algorithmParts || algorithmParts->empty() || algorithmParts->size() > 2 ||
      (*algorithmParts)[0].tag != objectIdentifier ||
      (algorithmParts->size() == 2 &&
       ((*algorithmParts)[1].tag != null || !(*algorithmParts)[1].value.empty()))) {
    return std::nullopt;
  }
  LdsSecurityObject object;
  bool known = false;
  for (const auto& entry : algorithms()) {
    ByteView oid = (*algorithmParts)[0].value;
    if (Bytes(oid.begin(), oid.end()) == entry.oid) {
      object.hashAlgorithm = entry.algorithm;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  // Each hash must have this digest's length, for example 32 bytes for SHA-256.
  std::size_t hashLength =
      static_cast<std::size_t>(EVP_MD_get_size(algorithmOf(object.hashAlgorithm).digest()));

  if ((*fields)[2].tag != sequence) return std::nullopt;
  auto hashes = tlv::readAll((*fields)[2].value);
  // Allows 1 to 16 entries, numbered 1 to 16. A repeated number fails the whole parse.
  if (!hashes || hashes->empty() || hashes->size() > 16) return std::nullopt;
  for (const auto& entry : *hashes) {
    auto pair = entry.tag == sequence ? tlv::readAll(entry.value) : std::nullopt;
    if (!pair || pair->size() != 2) return std::nullopt;
    auto number = smallInteger((*pair)[0]);
    const auto& value = (*pair)[1];
    if (!number || *number < 1 || *number > 16 || value.tag != octetString ||
        value.value.size() != hashLength || object.dataGroupHashes.count(*number)) {
      return std::nullopt;
    }
    object.dataGroupHashes.emplace(*number, Bytes(value.value.begin(), value.value.end()));
  }
  // An optional fourth field must be a SEQUENCE; its contents are not read.
  if (fields->size() == 4 && (*fields)[3].tag != sequence) return std::nullopt;
  return object;
}

// Entries are written in ascending number, the iteration order of std::map.
Bytes encodeLdsSecurityObject(const LdsSecurityObject& object) {
  Bytes hashes;
  for (const auto& [number, value] : object.dataGroupHashes) {
    auto entry = tlv::encode(sequence, concat({tlv::encode(integer, Bytes{static_cast<std::uint8_t>(number)}),
                                               tlv::encode(octetString, value)}));
    hashes.insert(hashes.end(), entry.begin(), entry.end());
  }
  Bytes algorithm =
      tlv::encode(sequence, concat({tlv::encode(objectIdentifier, algorithmOf(object.hashAlgorithm).oid),
                                    tlv::encode(null, Bytes{})}));
  // The version written is always 0, and no fourth field is written.
  return tlv::encode(sequence,
                     concat({tlv::encode(integer, Bytes{0x00}), algorithm, tlv::encode(sequence, hashes)}));
}

// Returns empty if the digest fails; an empty result never matches a signed hash, since parsing
// makes those nonempty.
Bytes hash(HashAlgorithm algorithm, ByteView data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, algorithmOf(algorithm).digest(), nullptr) !=
      1) {
    return {};
  }
  out.resize(length);
  return out;
}

std::string describe(Failure failure) {
  switch (failure) {
    case Failure::malformed:
      return "the document security object is malformed";
    case Failure::untrustedSigner:
      return "the document signer is not trusted";
    case Failure::invalidSignature:
      return "the document security object's signature is invalid";
    case Failure::missingHash:
      return "a data group has no hash in the document security object";
    case Failure::hashMismatch:
      return "a data group does not match its signed hash";
  }
  return "unknown";
}

std::optional<LdsSecurityObject> readUnverified(ByteView efSod) {
  // No signature or certificate is checked.
  Cms cms = signedDataOf(efSod);
  if (!cms) return std::nullopt;
  auto content = contentOf(cms.get());
  return content ? parseLdsSecurityObject(*content) : std::nullopt;
}

// Checks run in a fixed order and stop at the first failure: structure, then signature and chain,
// then each data group's hash. Exactly one signer is required.
Verification verify(ByteView efSod, const std::map<int, Bytes>& dataGroups,
                    const std::vector<Bytes>& trustedCountrySigningCertificates) {
  Verification result;
  Cms cms = signedDataOf(efSod);
  auto content = cms ? contentOf(cms.get()) : std::nullopt;
  auto object = content ? parseLdsSecurityObject(*content) : std::nullopt;
  if (!object || !CMS_get0_SignerInfos(cms.get()) ||
      sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
    result.failure = Failure::malformed;
    return result;
  }
  // content is set once parsing succeeds, so a later failure still reports what the object claims.
  result.content = *object;

  Store store = storeOf(trustedCountrySigningCertificates);
  Bio out(BIO_new(BIO_s_mem()));
  if (!store || !out) {
    result.failure = Failure::malformed;
    return result;
  }
  // CMS_BINARY keeps the content bytes exactly as stored, with no text translation, during
  // verification.
  if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY) != 1) {
    // Tell a broken signature from an untrusted signer: the signature alone, without the chain.
    bool signatureHolds = CMS_verify(cms.get(), nullptr, nullptr, nullptr, nullptr,
                                     CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
    result.failure = signatureHolds ? Failure::untrustedSigner : Failure::invalidSignature;
    // Clears the error queue left by the failed verifications, so later OpenSSL calls on this
    // thread do not see those errors.
    ERR_clear_error();
    return result;
  }
  // Only the groups passed in are checked. A signed hash with no matching group is accepted, but a
  // group with no signed hash fails.
  for (const auto& [number, file] : dataGroups) {
    auto signedHash = object->dataGroupHashes.find(number);
    if (signedHash == object->dataGroupHashes.end()) {
      result.failure = Failure::missingHash;
      return result;
    }
    Bytes actual = hash(object->hashAlgorithm, file);
    // The lengths are compared first, then the bytes with a constant-time comparison.
    if (actual.size() != signedHash->second.size() ||
        CRYPTO_memcmp(actual.data(), signedHash->second.data(), actual.size()) != 0) {
      result.failure = Failure::hashMismatch;
      return result;
    }
  }
  return result;
}

}  // namespace nfcpassport::sod
