#include "platform/ovra_mobile_kmp/PassiveAuthentication.hpp"

#include <mutex>

#include "platform/nfcpassport/LogicalDataStructure.hpp"
#include "platform/nfcpassport/Mrz.hpp"
#include "platform/nfcpassport/SecurityObject.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Log.hpp"
#include "platform/ovra_mobile_kmp/Jpeg.hpp"

namespace ovra_mobile_kmp::passport {
namespace {

struct ProductionTrust {
  std::mutex mutex;
  std::vector<Certificate> certificates;
};

ProductionTrust& productionTrust() {
  // Never destroyed: the verifier may run on the core's threads while the process exits.
  static auto* trust = new ProductionTrust;
  return *trust;
}

std::optional<std::vector<std::uint8_t>> bytesOf(const Proofs& proofs, const std::string& key) {
  auto proof = proofs.find(key);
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
  if (developmentMode) return ResponseStatus::verified;
  auto sod = bytesOf(proofs, "sod"), dg1 = bytesOf(proofs, "dg1"), dg2 = bytesOf(proofs, "dg2");
  auto selfie = bytesOf(proofs, "selfie_image");
  if (!sod || !dg1 || !dg2 || !selfie) return rejected("a proof is missing");

  auto verification =
      nfcpassport::sod::verify(*sod, {{1, *dg1}, {2, *dg2}}, trustedCountrySigningCertificates);
  if (!verification.passed()) return rejected(nfcpassport::sod::describe(*verification.failure));
  auto mrzText = nfcpassport::lds::parseDG1(*dg1);
  auto mrz = mrzText ? nfcpassport::TD3::parse(*mrzText) : std::nullopt;
  if (!mrz || !mrz->checkDigitsValid) return rejected("DG1 holds no MRZ with valid check digits");
  if (!jpeg::isDecodable(*selfie)) return rejected("the selfie is not a JPEG");
  return ResponseStatus::verified;
}

std::vector<Certificate> trustedCountrySigningCertificates(Environment environment) {
  if (environment != Environment::production) return {nfcpassport::testCountrySigningCertificate()};
  auto& trust = productionTrust();
  std::lock_guard lock(trust.mutex);
  return trust.certificates;
}

void setProductionCountrySigningCertificates(std::vector<Certificate> certificates) {
  auto& trust = productionTrust();
  std::lock_guard lock(trust.mutex);
  trust.certificates = std::move(certificates);
}

}  // namespace ovra_mobile_kmp::passport
