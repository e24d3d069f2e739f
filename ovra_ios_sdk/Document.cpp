/*
 * Builds documents: data objects whose core object gets bytes but never a content type.
 */
#include "ovra_ios_sdk/Document.hpp"

#include "ovra_ios_sdk/ModelExtensions.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra {
namespace {

// Runs inside the constructor's initializer list, because the DataObject base needs its core
// object before the Document body runs.
std::shared_ptr<ovra_mobile_kmp::DataObject> coreDocument(const Data& document) {
  if (document.empty()) preconditionFailure("document is required");
  auto core = std::make_shared<ovra_mobile_kmp::DataObject>();
  core->setData(toCoreByteArray(document));
  return core;
}

}  // namespace

Document::Document(const internal::ModelKey& key, const Data& document)
    : DataObject(key, coreDocument(document)) {}

Document::Builder& Document::Builder::withData(Data document) {
  document_ = std::move(document);
  return *this;
}

std::shared_ptr<Document> Document::Builder::build() const {
  // The builder's own check runs first, so on this path empty bytes stop with "document required"
  // and never reach the constructor's "document is required".
  if (document_.empty()) preconditionFailure("document required");
  return internal::ModelAccess::make<Document>(document_);
}

}  // namespace ovra
