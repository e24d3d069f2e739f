// KeyValue: a record that the account stores under its key and reads back. A read-only view of one
// core record; hosts make records through KeyValue::Builder.
#pragma once

#include <memory>
#include <string>

namespace ovra_mobile_kmp {
class KeyValue;
}  // namespace ovra_mobile_kmp

namespace ovra {
namespace internal {
class ModelKey;
class ModelAccess;
}  // namespace internal

class KeyValue {
 public:
  class Builder {
   public:
    Builder() = default;
    // Each setter replaces its value and returns this builder.
    Builder& withKey(std::string key);
    Builder& withValue(std::string value);
    Builder& withMime(std::string mime);
    Builder& withSensitive(bool sensitive);
    // A new record with a new core record. An empty key stops the process with "key are required";
    // value and mime may be empty, and the record is not sensitive unless set. The builder is not
    // changed.
    std::shared_ptr<KeyValue> build() const;

   private:
    std::string key_;
    std::string value_;
    std::string mime_;
    bool sensitive_ = false;
  };

  // SDK-internal: wraps a core record, which the new object holds for its whole life.
  KeyValue(const internal::ModelKey& key, std::shared_ptr<ovra_mobile_kmp::KeyValue> keyValue);
  KeyValue(const KeyValue&) = delete;
  KeyValue& operator=(const KeyValue&) = delete;

  std::string key() const;
  std::string value() const;
  std::string mime() const;
  bool isSensitive() const;

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<ovra_mobile_kmp::KeyValue>& coreObject() const { return keyValue_; }

  const std::shared_ptr<ovra_mobile_kmp::KeyValue> keyValue_;
};

}  // namespace ovra
