// Attachment: a data object with a name, for chat messages. It holds one core attachment, through
// which content(), contentType() and name() all read.
#pragma once

#include <memory>
#include <string>

#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/core/Data.hpp"

namespace ovra_mobile_kmp {
class Attachment;
}  // namespace ovra_mobile_kmp

namespace ovra {

class Attachment : public DataObject {
 public:
  class Builder {
   public:
    Builder() = default;
    // Each setter keeps its own copy of the value (a later call replaces it) and returns this builder.
    Builder& withName(std::string name);
    Builder& withData(Data data);
    Builder& withContentType(std::string contentType);
    // A new attachment with a new core attachment holding a copy of the data, the content type (which
    // may be empty) and the name. Empty data or an empty name stops the process with
    // "data, name required". The builder is not changed.
    std::shared_ptr<Attachment> build() const;

   private:
    std::string name_;
    Data data_;
    std::string contentType_;
  };

  // SDK-internal: wraps a core attachment, held both as the data object and as the attachment.
  Attachment(const internal::ModelKey& key, std::shared_ptr<ovra_mobile_kmp::Attachment> attachment);

  // The core attachment's name.
  std::string name() const;

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<ovra_mobile_kmp::Attachment>& coreObject() const { return attachment_; }

  const std::shared_ptr<ovra_mobile_kmp::Attachment> attachment_;
};

}  // namespace ovra
