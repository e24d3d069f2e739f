/*
 * Keeps one process-wide bundle whose Info dictionary and receipt location are read and replaced
 * under one mutex; readers get copies.
 */
#include "platform/foundation/Bundle.hpp"

#include <stdexcept>

namespace foundation {

std::shared_ptr<Bundle> Bundle::main() {
  static const auto* bundle =
      new std::shared_ptr<Bundle>(new Bundle);  // outlives threads still reading at exit
  return *bundle;
}

nlohmann::json Bundle::infoDictionary() const {
  std::lock_guard lock(mutex_);
  return info_;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  std::lock_guard lock(mutex_);
  const auto found = info_.find("CFBundleIdentifier");
  // A missing key, or one holding another JSON type such as a number, gives absent rather than an
  // error.
  if (found == info_.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<URL> Bundle::appStoreReceiptURL() const {
  std::lock_guard lock(mutex_);
  return receiptURL_;
}

void Bundle::setInfoDictionary(nlohmann::json info) {
  // Checked before the lock is taken, so a rejected value leaves the stored dictionary untouched.
  if (!info.is_object()) throw std::invalid_argument("Bundle: the Info dictionary must be a JSON object");
  std::lock_guard lock(mutex_);
  info_ = std::move(info);
}

void Bundle::setAppStoreReceiptURL(std::optional<URL> url) {
  std::lock_guard lock(mutex_);
  receiptURL_ = std::move(url);
}

}  // namespace foundation
