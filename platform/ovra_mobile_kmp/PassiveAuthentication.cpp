/*
 * Decides whether passport NFC proofs pass passive authentication. The security object must verify
 * data groups 1 and 2 against the trusted country signing certificates, DG1 must hold an MRZ with
 * valid check digits, and the selfie must decode as a JPEG. The trusted certificates come from the
 * environment's Network, and every environment other than production also trusts the test
 * certificate.
 */
#include "platform/ovra_mobile_kmp/PassiveAuthentication.hpp"

#include "platform/nfcpassport/LogicalDataStructure.hpp"
#include "platform/nfcpassport/Mrz.hpp"
#include "platform/nfcpassport/SecurityObject.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Jpeg.hpp"
#include "platform/ovra_mobile_kmp/Log.hpp"
#include "platform/ovra_mobile_kmp/Network.hpp"

namespace ovra_mobile_kmp::passport {
namespace {

std::optional<std::vector<std::uint8_t>> bytesOf(const Proofs& proofs, const std::string& key) {
  auto proof = proofs.find(key);
  // A missing key and a null entry both count as a missing proof.
  if (proof == proofs.end() || !proof->second) return std::nullopt;
  return proof->second->content()->toNSData();
}

ResponseStatus rejected(const std::string& reason) {
  detail::logDebug("Passport rejected: " + reason);
  return ResponseStatus::rejected;
}

}  // namespace

ResponseStatus verifyProofs(const Proofs& proofs,
                            const std::vector<Certificate>& trustedCountrySigningCertificates,
                            bool developmentMode) {
  // Development mode skips every check, even whether the proofs are present.
  if (developmentMode) return ResponseStatus::verified;
  auto sod = bytesOf(proofs, "sod"), dg1 = bytesOf(proofs, "dg1"), dg2 = bytesOf(proofs, "dg2");
  auto selfie = bytesOf(proofs, "selfie_image");
  if (!sod || !dg1 || !dg2 || !selfie) return rejected("a proof is missing");

  // Only the hashes of groups 1 and 2 are checked, each keyed by its data group number.
  auto verification =
      nfcpassport::sod::verify(*sod, {{1, *dg1}, {2, *dg2}}, trustedCountrySigningCertificates);
  if (!verification.passed()) return rejected(nfcpassport::sod::describe(*verification.failure));
  auto mrzText = nfcpassport::lds::parseDG1(*dg1);
  // Either parse step failing leaves mrz empty, and that is rejected with the same reason.
  auto mrz = mrzText ? nfcpassport::TD3::parse(*mrzText) : std::nullopt;
  if (!mrz || !mrz->checkDigitsValid) return rejected("DG1 holds no MRZ with valid check digits");
  if (!jpeg::isDecodable(*selfie)) return rejected("the selfie is not a JPEG");
  return ResponseStatus::verified;
}

std::vector<Certificate> trustedCountrySigningCertificates(Environment environment) {
  auto trusted = detail::Network::of(environment)->trustedCountrySigningCertificates();
  // The test certificate is appended after the stored ones, so the stored order is kept.
  if (environment != Environment::production) trusted.push_back(nfcpassport::testCountrySigningCertificate());
  return trusted;
}

void setProductionCountrySigningCertificates(std::vector<Certificate> certificates) {
  // Replaces the stored list of the production network only; the other environments keep theirs.
  detail::Network::of(Environment::production)->setTrustedCountrySigningCertificates(certificates);
}

}  // namespace ovra_mobile_kmp::passport
