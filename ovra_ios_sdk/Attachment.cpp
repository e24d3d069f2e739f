/*
 * Wraps a core attachment for the SDK and builds new ones: the builder collects name, data and
 * content type, and build() checks them, converts the data with toCoreByteArray and wraps the new
 * core attachment through ModelAccess.
 */
#include "ovra_ios_sdk/Attachment.hpp"

#include "ovra_ios_sdk/ModelExtensions.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra {

// The base is initialised first, so DataObject takes its copy of the pointer before it is moved
// into attachment_.
Attachment::Attachment(const internal::ModelKey& key, std::shared_ptr<ovra_mobile_kmp::Attachment> attachment)
    : DataObject(key, attachment), attachment_(std::move(attachment)) {}

std::string Attachment::name() const { return attachment_->name(); }

Attachment::Builder& Attachment::Builder::withName(std::string name) {
  name_ = std::move(name);
  return *this;
}

Attachment::Builder& Attachment::Builder::withData(Data data) {
  data_ = std::move(data);
  return *this;
}

Attachment::Builder& Attachment::Builder::withContentType(std::string contentType) {
  contentType_ = std::move(contentType);
  return *this;
}

std::shared_ptr<Attachment> Attachment::Builder::build() const {
  // Checked before any core object is made, so a refused build creates nothing.
  if (data_.empty() || name_.empty()) preconditionFailure("data, name required");
  auto core = std::make_shared<ovra_mobile_kmp::Attachment>(toCoreByteArray(data_), contentType_, name_);
  return internal::ModelAccess::make<Attachment>(std::move(core));
}

}  // namespace ovra
