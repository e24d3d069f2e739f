/*
 * Wraps a shared core key-value record, forwarding its key, value, mime and sensitive flag, and
 * builds new records with KeyValue::Builder, which checks only the key.
 */
#include "ovra_ios_sdk/KeyValue.hpp"

#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra {

// The ModelKey is not read; the core record is moved in and held for the object's life.
KeyValue::KeyValue(const internal::ModelKey&, std::shared_ptr<ovra_mobile_kmp::KeyValue> keyValue)
    : keyValue_(std::move(keyValue)) {}

std::string KeyValue::key() const { return keyValue_->key(); }
std::string KeyValue::value() const { return keyValue_->value(); }
std::string KeyValue::mime() const { return keyValue_->mime(); }
bool KeyValue::isSensitive() const { return keyValue_->isSensitive(); }

KeyValue::Builder& KeyValue::Builder::withKey(std::string key) {
  key_ = std::move(key);
  return *this;
}

KeyValue::Builder& KeyValue::Builder::withValue(std::string value) {
  value_ = std::move(value);
  return *this;
}

KeyValue::Builder& KeyValue::Builder::withMime(std::string mime) {
  mime_ = std::move(mime);
  return *this;
}

KeyValue::Builder& KeyValue::Builder::withSensitive(bool sensitive) {
  sensitive_ = sensitive;
  return *this;
}

std::shared_ptr<KeyValue> KeyValue::Builder::build() const {
  if (key_.empty()) preconditionFailure("key are required");
  // Arguments follow the core constructor's order: key, value, mime, sensitive. A builder keeps
  // its values after build(), so a second call gives a second, separate record with the same
  // contents.
  return internal::ModelAccess::make<KeyValue>(
      std::make_shared<ovra_mobile_kmp::KeyValue>(key_, value_, mime_, sensitive_));
}

}  // namespace ovra
