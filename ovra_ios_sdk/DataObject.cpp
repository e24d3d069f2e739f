/*
 * Wraps a shared core data object whose bytes and content type are read through the getters, and
 * builds new ones from a host's bytes. The builder makes an empty core object first, then sets its
 * content type and its data.
 */
#include "ovra_ios_sdk/DataObject.hpp"

#include "ovra_ios_sdk/ModelExtensions.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra {

DataObject::DataObject(const internal::ModelKey&, std::shared_ptr<ovra_mobile_kmp::DataObject> dataObject)
    : dataObject_(std::move(dataObject)) {}

// Defined here, out of the class, so the virtual table of DataObject is emitted in this file.
DataObject::~DataObject() = default;

Data DataObject::content() const { return toData(dataObject_->content()); }

std::string DataObject::contentType() const { return dataObject_->contentType(); }

DataObject::Builder& DataObject::Builder::withData(Data data) {
  data_ = std::move(data);
  return *this;
}

DataObject::Builder& DataObject::Builder::withContentType(std::string contentType) {
  contentType_ = std::move(contentType);
  return *this;
}

std::shared_ptr<DataObject> DataObject::Builder::build() const {
  if (data_.empty()) preconditionFailure("data required");
  auto core = std::make_shared<ovra_mobile_kmp::DataObject>();
  // Called even when the content type is empty, so a built data object always has one set, unlike
  // a Document.
  core->setContentType(contentType_);
  core->setData(toCoreByteArray(data_));
  return internal::ModelAccess::make<DataObject>(std::move(core));
}

}  // namespace ovra
