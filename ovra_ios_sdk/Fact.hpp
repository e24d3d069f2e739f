// Fact: a named value with its source, the unit that attestation requests ask for and attestations
// carry. A read-only view of one core fact; hosts make facts through Fact::Builder.
#pragma once

#include <memory>
#include <string>

namespace ovra_mobile_kmp {
class Fact;
}  // namespace ovra_mobile_kmp

namespace ovra {
namespace internal {
class ModelKey;
class ModelAccess;
}  // namespace internal

class Fact {
 public:
  class Builder {
   public:
    Builder() = default;
    // Each setter replaces its value and returns this builder.
    Builder& withSource(std::string source);
    Builder& withName(std::string name);
    Builder& withValue(std::string value);
    // A new fact with a new core fact. An empty name stops the process with "name are required";
    // source and value may be empty. The builder is not changed.
    std::shared_ptr<Fact> build() const;

   private:
    std::string source_;
    std::string name_;
    std::string value_;
  };

  // SDK-internal: wraps a core fact, which the new object holds for its whole life.
  Fact(const internal::ModelKey& key, std::shared_ptr<ovra_mobile_kmp::Fact> fact);
  Fact(const Fact&) = delete;
  Fact& operator=(const Fact&) = delete;

  std::string name() const;
  std::string source() const;
  std::string value() const;

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<ovra_mobile_kmp::Fact>& coreObject() const { return fact_; }

  const std::shared_ptr<ovra_mobile_kmp::Fact> fact_;
};

}  // namespace ovra
