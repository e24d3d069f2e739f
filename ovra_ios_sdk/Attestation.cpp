/*
 * Wraps a core attestation as a Signable; id() reads from the core, and fact() wraps the core fact
 * anew at each call.
 */
#include "ovra_ios_sdk/Attestation.hpp"

#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra {

Attestation::Attestation(const internal::ModelKey& key,
                         std::shared_ptr<ovra_mobile_kmp::Attestation> attestation)
    : Signable(key, attestation), attestation_(std::move(attestation)) {}

std::string Attestation::id() const { return attestation_->id(); }

std::shared_ptr<Fact> Attestation::fact() const {
  const auto& core = attestation_->fact();
  // A missing core fact gives null, never a Fact around nothing.
  if (!core) return nullptr;
  return internal::ModelAccess::make<Fact>(core);
}

}  // namespace ovra
