// The simulated network's passport verifier: passive authentication of the chip data that a
// passport verification request carries.
//
// Outside development mode a request is `verified` only when its proofs hold
// - "sod": a CMS SignedData of an LDS security object whose document signer certificate chains to
//   a country signing CA the environment trusts, and whose signature checks;
// - "dg1" and "dg2": files whose hashes match the signed ones, DG1 holding a TD3 MRZ with valid
//   check digits;
// - "selfie_image": a JPEG whose header decodes.
// Anything else (a missing proof, a one-byte placeholder, a hostile SOD) is `rejected`. Every
// operation is safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ovra_mobile_kmp/Enums.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra_mobile_kmp::passport {

using Certificate = std::vector<std::uint8_t>;  // DER
using Proofs = std::map<std::string, std::shared_ptr<DataObject>>;

// The verifier's answer to the proofs: `verified` or `rejected`. In development mode every request
// is `verified`.
ResponseStatus verifyProofs(const Proofs& proofs,
                            const std::vector<Certificate>& trustedCountrySigningCertificates,
                            bool developmentMode);

// The country signing CAs the environment's verifier trusts, kept with the environment's network
// state: for production the list set below, empty until a host sets one; review, staging and
// sandbox trust the stand-in's test CA besides.
std::vector<Certificate> trustedCountrySigningCertificates(Environment environment);
// Replaces production's trusted country signing CAs; kept across restarts as the network's state
// is. Throws OvraException STORAGE_FAILED when the network's database cannot keep them.
void setProductionCountrySigningCertificates(std::vector<Certificate> certificates);

}  // namespace ovra_mobile_kmp::passport
