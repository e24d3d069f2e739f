// Signable: a payload signed with an identity's key, and Signer, who signed it and when. Hosts never
// build signables: the account's sign(payload) gives them, and verify(signable) checks them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ovra_mobile_kmp {
class Signable;
}  // namespace ovra_mobile_kmp

namespace ovra {
namespace internal {
class ModelKey;
class ModelAccess;
}  // namespace internal

// Who signed, with which key, and when, as the core states it. The SDK does not interpret the values.
struct Signer {
  std::string ovraIdentifier;
  std::string keyIdentifier;
  std::int64_t signedAt = 0;

  bool operator==(const Signer&) const = default;
};

class Signable {
 public:
  // SDK-internal: wraps a core signable, which the new object holds for its whole life.
  Signable(const internal::ModelKey& key, std::shared_ptr<ovra_mobile_kmp::Signable> signable);
  virtual ~Signable();
  Signable(const Signable&) = delete;
  Signable& operator=(const Signable&) = delete;

  // A new record of the core signer's three values at each call. A core signable without a signer
  // gives an empty record.
  Signer signer() const;
  // The signature text.
  std::string signedValue() const;
  std::string payload() const;

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<ovra_mobile_kmp::Signable>& coreObject() const { return signable_; }

  const std::shared_ptr<ovra_mobile_kmp::Signable> signable_;
};

}  // namespace ovra
