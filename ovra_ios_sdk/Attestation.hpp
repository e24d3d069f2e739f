// Attestation: a signed fact with an identifier. Hosts never build attestations: the account, the
// liveness check and received responses give them. An attestation is a Signable of the same core
// object, so it may be passed wherever a Signable is taken.
#pragma once

#include <memory>
#include <string>

#include "ovra_ios_sdk/Fact.hpp"
#include "ovra_ios_sdk/Signable.hpp"

namespace ovra_mobile_kmp {
class Attestation;
}  // namespace ovra_mobile_kmp

namespace ovra {

class Attestation : public Signable {
 public:
  // SDK-internal: wraps a core attestation, held both as the signable and as the attestation.
  Attestation(const internal::ModelKey& key, std::shared_ptr<ovra_mobile_kmp::Attestation> attestation);

  std::string id() const;
  // A new Fact at each call, around the core attestation's fact; null when the core has none.
  std::shared_ptr<Fact> fact() const;

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<ovra_mobile_kmp::Attestation>& coreObject() const { return attestation_; }

  const std::shared_ptr<ovra_mobile_kmp::Attestation> attestation_;
};

}  // namespace ovra
