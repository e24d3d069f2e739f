/*
 * Wraps a shared core fact whose name, source and value are read anew on each call, and builds new
 * facts with Fact::Builder.
 */
#include "ovra_ios_sdk/Fact.hpp"

#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra {

Fact::Fact(const internal::ModelKey&, std::shared_ptr<ovra_mobile_kmp::Fact> fact) : fact_(std::move(fact)) {}

std::string Fact::name() const { return fact_->name(); }
std::string Fact::source() const { return fact_->source(); }
std::string Fact::value() const { return fact_->value(); }

Fact::Builder& Fact::Builder::withSource(std::string source) {
  source_ = std::move(source);
  return *this;
}

Fact::Builder& Fact::Builder::withName(std::string name) {
  name_ = std::move(name);
  return *this;
}

Fact::Builder& Fact::Builder::withValue(std::string value) {
  value_ = std::move(value);
  return *this;
}

std::shared_ptr<Fact> Fact::Builder::build() const {
  if (name_.empty()) preconditionFailure("name are required");
  // The core constructor takes source, name, value in that order, not the getters' order; swapping
  // the arguments would store a name as a source.
  return internal::ModelAccess::make<Fact>(std::make_shared<ovra_mobile_kmp::Fact>(source_, name_, value_));
}

}  // namespace ovra
