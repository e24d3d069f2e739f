// Passive authentication of the document security object: a genuine one passes, and every forged,
// broken or hostile one fails with its reason, without a crash.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>

#include "platform/nfcpassport/SecurityObject.hpp"
#include "platform/nfcpassport/Tlv.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"
#include "tests/platform/nfcpassport/Passports.hpp"

namespace nfcpassport {
namespace {

using sod::Failure;

// Another authority's self-signed certificate and key, to forge with.
struct Forger {
  // Generated when a Forger is made; members are initialised before the constructor body, so the
  // key exists when the certificate is signed.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();

  // Builds a self-signed certificate: the subject name also serves as the issuer, it is valid from
  // an hour before now until an hour after, and it is signed with SHA-256 by its own key. Version
  // value 2 means X.509 v3, since the field counts from zero.
  Forger() {
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Forger"), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_sign(certificate, key, EVP_sha256());
  }
  // Frees what the members own; a Forger must not be copied, or both copies would free the same
  // objects.
  ~Forger() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }

  // The first i2d_X509 call only measures the encoding; the second writes it and advances at.
  Bytes der() const {
    Bytes out(static_cast<std::size_t>(i2d_X509(certificate, nullptr)));
    unsigned char* at = out.data();
    i2d_X509(certificate, &at);
    return out;
  }

  // EF.SOD over `content` signed by this forger, with the given content type.
  Bytes sign(const Bytes& content, const char* contentType) const {
    // The memory BIO reads straight from content without copying it, so content must outlive the
    // call.
    BIO* data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    // CMS_PARTIAL defers signing so the content type can be changed before CMS_final; CMS_BINARY
    // keeps the content bytes unaltered.
    int flags = CMS_BINARY | CMS_PARTIAL;
    CMS_ContentInfo* cms = CMS_sign(certificate, key, nullptr, nullptr, flags);
    // With no_name set to 1, only the dotted numeric form is accepted.
    ASN1_OBJECT* type = OBJ_txt2obj(contentType, 1);
    // Must come before CMS_final, which computes the signature over the content type as well.
    CMS_set1_eContentType(cms, type);
    ASN1_OBJECT_free(type);
    CMS_final(cms, data, nullptr, flags);
    // Two-pass encoding, as in der().
    Bytes der(static_cast<std::size_t>(i2d_CMS_ContentInfo(cms, nullptr)));
    unsigned char* at = der.data();
    i2d_CMS_ContentInfo(cms, &at);
    CMS_ContentInfo_free(cms);
    BIO_free(data);
    // Wrapped in the same outer tag as a genuine file, so a rejection must come from the signature
    // or the content.
    return tlv::encode(0x77, der);
  }
};

// Each test issues a virtual passport with a 3000-byte face and checks its SOD against DG1, DG2
// and the test certificate.
class SecurityObject : public ::testing::Test {
 protected:
  std::shared_ptr<const VirtualPassport> passport = VirtualPassport::issue(testdata::details(3000));
  Bytes sod = passport->files().at(DataGroupId::SOD);
  std::map<int, Bytes> groups{{1, passport->files().at(DataGroupId::DG1)},
                              {2, passport->files().at(DataGroupId::DG2)}};
  // The test country-signing certificate, which issued the fixture's passport.
  std::vector<Bytes> trusted{testCountrySigningCertificate()};

  // The SHA-256 of DG1 appears as raw bytes inside the signed content. Flipping one bit of it
  // leaves the signature bytes untouched, so the row using this expects invalidSignature rather
  // than hashMismatch.
  Bytes withHashOfDG1Changed() const {
    Bytes hash = sod::hash(sod::HashAlgorithm::sha256, groups.at(1));
    Bytes changed = sod;
    auto at = std::search(changed.begin(), changed.end(), hash.begin(), hash.end());
    EXPECT_NE(at, changed.end());
    *at ^= 0x01;
    return changed;
  }
};

TEST_F(SecurityObject, AGenuineObjectPasses) {
  auto verification = sod::verify(sod, groups, trusted);
  EXPECT_TRUE(verification.passed());
  EXPECT_EQ(verification.content.hashAlgorithm, sod::HashAlgorithm::sha256);
  EXPECT_EQ(verification.content.dataGroupHashes.at(2), sod::hash(sod::HashAlgorithm::sha256, groups.at(2)));
  // readUnverified parses the content without checking the signature; it holds one hash each for
  // DG1 and DG2.
  EXPECT_EQ(sod::readUnverified(sod)->dataGroupHashes.size(), 2u);
}

TEST_F(SecurityObject, ForgedOrBrokenObjectsFailWithTheirReason) {
  Forger forger;
  // Genuine hashes of both groups under the default algorithm, so the only flaw in the forged
  // objects is who signed them.
  Bytes ldsContent = *[&] {
    sod::LdsSecurityObject object;
    for (const auto& [number, file] : groups)
      object.dataGroupHashes[number] = sod::hash(object.hashAlgorithm, file);
    return std::optional<Bytes>(sod::encodeLdsSecurityObject(object));
  }();
  // The row expects this flip to show up as invalidSignature.
  Bytes lastByteFlipped = sod;
  lastByteFlipped.back() ^= 0x01;
  // DG2 holds the 3000-byte face, so offset 100 is inside it.
  Bytes alteredDG2 = groups.at(2);
  alteredDG2[100] ^= 0x01;
  // Each 0x30 0x80 pair opens a SEQUENCE of indefinite BER length, 5000 deep and never closed. The
  // row expects malformed, not a crash from deep recursion.
  Bytes nested;
  for (int depth = 0; depth < 5000; ++depth) nested.insert(nested.end(), {0x30, 0x80});
  Bytes deeplyNested = tlv::encode(0x77, nested);

  struct Row {
    const char* name;
    Bytes sod;
    std::map<int, Bytes> groups;
    std::vector<Bytes> trusted;
    Failure expected;
  };
  // The first three rows keep genuine data groups, so only trust decides. With the forger trusted,
  // the foreign content type still makes the object malformed. The last seven rows damage the
  // encoding itself.
  const Row rows[] = {
      {"no trusted authority", sod, groups, {}, Failure::untrustedSigner},
      {"another authority trusted", sod, groups, {forger.der()}, Failure::untrustedSigner},
      {"signed by a forger",
       forger.sign(ldsContent, "2.23.136.1.1.1"),
       groups,
       {testCountrySigningCertificate()},
       Failure::untrustedSigner},
      {"forger trusts itself, wrong content type",
       forger.sign(ldsContent, "1.2.840.113549.1.7.1"),
       groups,
       {forger.der()},
       Failure::malformed},
      {"signature changed", lastByteFlipped, groups, trusted, Failure::invalidSignature},
      {"signed hash changed", withHashOfDG1Changed(), groups, trusted, Failure::invalidSignature},
      {"data group changed", sod, {{1, groups.at(1)}, {2, alteredDG2}}, trusted, Failure::hashMismatch},
      {"a data group without hash",
       sod,
       {{1, groups.at(1)}, {3, groups.at(2)}},
       trusted,
       Failure::missingHash},
      {"truncated", Bytes(sod.begin(), sod.begin() + static_cast<std::ptrdiff_t>(sod.size() / 2)), groups,
       trusted, Failure::malformed},
      {"one byte", Bytes{0x00}, groups, trusted, Failure::malformed},
      {"empty", Bytes{}, groups, trusted, Failure::malformed},
      {"not wrapped in its file tag", Bytes(sod.begin() + 4, sod.end()), groups, trusted, Failure::malformed},
      {"trailing bytes inside the file",
       [&] {
         // Unwraps the outer tag, adds one byte inside it and wraps again, so the outer length
         // stays consistent and only the content has excess bytes.
         auto object = tlv::read(sod);
         Bytes inner(object->value.begin(), object->value.end());
         inner.push_back(0x00);
         return tlv::encode(0x77, inner);
       }(),
       groups, trusted, Failure::malformed},
      {"huge", tlv::encode(0x77, Bytes(300 * 1024, 0x30)), groups, trusted, Failure::malformed},
      {"deeply nested", deeplyNested, groups, trusted, Failure::malformed},
  };
  // Only the failure reason is compared, so each row must fail for exactly its stated cause.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sod::verify(row.sod, row.groups, row.trusted).failure, row.expected);
  }
}

TEST(LdsSecurityObject, HostileEncodingsAreRejected) {
  Bytes hash32(32, 0xAB);
  // One hash entry: a SEQUENCE of the group number as a one-byte INTEGER and the hash as an OCTET
  // STRING.
  auto entry = [](int number, const Bytes& hash) {
    return tlv::encode(
        0x30, concat({tlv::encode(0x02, Bytes{static_cast<std::uint8_t>(number)}), tlv::encode(0x04, hash)}));
  };
  // A SEQUENCE of the version INTEGER, an algorithm identifier with an OID and a NULL parameter,
  // and the SEQUENCE of entries.
  auto object = [](const Bytes& version, const Bytes& algorithmOid, const Bytes& hashes) {
    Bytes algorithm =
        tlv::encode(0x30, concat({tlv::encode(0x06, algorithmOid), tlv::encode(0x05, Bytes{})}));
    return tlv::encode(0x30, concat({tlv::encode(0x02, version), algorithm, tlv::encode(0x30, hashes)}));
  };
  Bytes sha256 = fromHex("608648016503040201"), md5 = fromHex("2A864886F70D0205");
  // good parses, so each row below differs from an accepted object in a single way.
  Bytes good = object({0x00}, sha256, concat({entry(1, hash32), entry(2, hash32)}));
  ASSERT_TRUE(sod::parseLdsSecurityObject(good));

  // One extra byte after the complete outer SEQUENCE.
  Bytes withTrailing = good;
  withTrailing.push_back(0x00);
  struct Row {
    const char* name;
    Bytes der;
  } rows[] = {
      {"unknown hash algorithm", object({0x00}, md5, entry(1, Bytes(16, 0xAB)))},
      {"version 2", object({0x02}, sha256, entry(1, hash32))},
      {"negative version", object({0xFF}, sha256, entry(1, hash32))},
      {"hash of the wrong length", object({0x00}, sha256, entry(1, Bytes(20, 0xAB)))},
      {"data group 0", object({0x00}, sha256, entry(0, hash32))},
      {"data group 17", object({0x00}, sha256, entry(17, hash32))},
      {"the same group twice", object({0x00}, sha256, concat({entry(1, hash32), entry(1, hash32)}))},
      {"no hashes", object({0x00}, sha256, {})},
      {"trailing bytes", withTrailing},
      {"cut off", Bytes(good.begin(), good.end() - 1)},
  };
  // Every hostile encoding must give nullopt rather than a partial object.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sod::parseLdsSecurityObject(row.der), std::nullopt);
  }
}

}  // namespace
}  // namespace nfcpassport
