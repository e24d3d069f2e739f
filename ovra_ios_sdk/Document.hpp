// Document: a data object of bytes only. Its content type is never set, so contentType() gives the
// core's default. Hosts make documents only through Document::Builder.
#pragma once

#include <memory>

#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/core/Data.hpp"

namespace ovra {

class Document : public DataObject {
 public:
  class Builder {
   public:
    Builder() = default;
    // Keeps its own copy of the bytes (a later call replaces them); returns this builder.
    Builder& withData(Data document);
    // A new document with a new core object holding a copy of the bytes. Empty bytes stop the
    // process with "document required". The builder is not changed.
    std::shared_ptr<Document> build() const;

   private:
    Data document_;
  };

  // SDK-internal: a document holding the bytes in a new core data object. Empty bytes stop the
  // process with "document is required".
  Document(const internal::ModelKey& key, const Data& document);
};

}  // namespace ovra
