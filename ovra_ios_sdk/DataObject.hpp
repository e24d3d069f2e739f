// DataObject: bytes with a content type, as uploads, verification proofs and chat attachments carry
// them. Document and Attachment are its two kinds.
//
// A data object is a read-only view of one core data object: each getter asks that object at every
// call and keeps nothing. Hosts make data objects only through DataObject::Builder (or the builders
// of the kinds); the account's download and received verification requests give them too.
//
// Threads: a data object may be read from any thread. A builder is a plain value for one thread at
// a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ovra_ios_sdk/core/Data.hpp"

namespace ovra_mobile_kmp {
class DataObject;
}  // namespace ovra_mobile_kmp

namespace ovra {
namespace internal {
class ModelKey;
class ModelAccess;
}  // namespace internal

class DataObject {
 public:
  // Names an uploaded data object, as the account's upload gives it and its download takes it. The
  // SDK does not interpret the three values.
  struct Link {
    std::string link;          // where the uploaded object can be fetched
    std::int64_t expires = 0;  // expiry of the link, as the core gives it
    std::string key;           // the key of the uploaded content
  };

  class Builder {
   public:
    Builder() = default;
    // Each setter keeps its own copy of the value (a later call replaces it) and returns this builder.
    Builder& withData(Data data);
    Builder& withContentType(std::string contentType);
    // A new data object with a new core object holding a copy of the data and the content type (which
    // may be empty). Empty data stops the process with "data required". The builder is not changed.
    std::shared_ptr<DataObject> build() const;

   private:
    Data data_;
    std::string contentType_;
  };

  // SDK-internal: wraps a core data object, which the new object holds for its whole life.
  DataObject(const internal::ModelKey& key, std::shared_ptr<ovra_mobile_kmp::DataObject> dataObject);
  virtual ~DataObject();
  DataObject(const DataObject&) = delete;
  DataObject& operator=(const DataObject&) = delete;

  // The core object's bytes.
  Data content() const;
  // The core object's content type; the core's default when none was ever set.
  std::string contentType() const;

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<ovra_mobile_kmp::DataObject>& coreObject() const { return dataObject_; }

  const std::shared_ptr<ovra_mobile_kmp::DataObject> dataObject_;
};

}  // namespace ovra
