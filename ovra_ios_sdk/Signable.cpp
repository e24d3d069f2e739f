/*
 * Bridges a core signable to the SDK's Signable. The constructor keeps the core object, and each
 * getter forwards to it at call time. signer() copies the core signer's three values into a plain
 * record.
 */
#include "ovra_ios_sdk/Signable.hpp"

#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra {

Signable::Signable(const internal::ModelKey&, std::shared_ptr<ovra_mobile_kmp::Signable> signable)
    : signable_(std::move(signable)) {}

Signable::~Signable() = default;

Signer Signable::signer() const {
  const auto& core = signable_->signer();
  if (!core) return {};
  return Signer{core->ovraIdentifier(), core->keyIdentifier(), core->signedAt()};
}

std::string Signable::signedValue() const { return signable_->signedValue(); }
std::string Signable::payload() const { return signable_->payload(); }

}  // namespace ovra
