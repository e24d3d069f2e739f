// The document security object (EF.SOD): a CMS SignedData over the LDS security object, which holds
// the hash of each data group. Parsing and checking take untrusted bytes: anything malformed,
// oversized or of an unknown algorithm is reported as such, never read past its end.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/nfcpassport/Bytes.hpp"

namespace nfcpassport::sod {

// The hash algorithms the LDS security object may name.
enum class HashAlgorithm { sha1, sha224, sha256, sha384, sha512 };

struct LdsSecurityObject {
  HashAlgorithm hashAlgorithm = HashAlgorithm::sha256;
  std::map<int, Bytes> dataGroupHashes;  // by data group number (1-16)
};

// The LDS security object of its DER encoding; nullopt when malformed or of an unknown algorithm.
std::optional<LdsSecurityObject> parseLdsSecurityObject(ByteView der);
Bytes encodeLdsSecurityObject(const LdsSecurityObject& object);

Bytes hash(HashAlgorithm algorithm, ByteView data);

// Why a document security object does not pass.
enum class Failure {
  malformed,         // not an EF.SOD holding a CMS SignedData of an LDS security object
  untrustedSigner,   // the document signer does not chain to a trusted country signing CA
  invalidSignature,  // the signature or the signed attributes do not check
  missingHash,       // a data group to check has no hash in the object
  hashMismatch,      // a data group's hash differs from the signed one
};
std::string describe(Failure failure);

struct Verification {
  std::optional<Failure> failure;  // none: the object passes
  LdsSecurityObject content;       // what the signed object holds, when it could be read
  bool passed() const { return !failure; }
};

// Passive authentication of one passport: EF.SOD's signature by its document signer certificate,
// that certificate's chain to one of `trustedCountrySigningCertificates` (DER), and the hash of
// each data group in `dataGroups` (by number, the files as read). Safe from any thread.
Verification verify(ByteView efSod, const std::map<int, Bytes>& dataGroups,
                    const std::vector<Bytes>& trustedCountrySigningCertificates);

// The signed LDS security object inside EF.SOD without any check (nullopt when malformed).
std::optional<LdsSecurityObject> readUnverified(ByteView efSod);

}  // namespace nfcpassport::sod
