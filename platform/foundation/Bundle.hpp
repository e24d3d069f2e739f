// The application's main bundle: its Info dictionary and where its store receipt lives.
//
// There is no bundle on disk here: the host describes its application once at start-up, before it
// uses the SDK, and every later read sees that description. Reads and writes are safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/foundation/URL.hpp"

namespace foundation {

class Bundle {
 public:
  // The main bundle: the same object on every call, alive for the whole process.
  static std::shared_ptr<Bundle> main();

  // A copy of the Info dictionary: a JSON object whose values may be of any JSON type ("CFBundleName",
  // "CFBundleShortVersionString", "CFBundleVersion", ...). An empty object until the host sets one.
  nlohmann::json infoDictionary() const;
  // The Info dictionary's "CFBundleIdentifier" when it is a text, else absent.
  std::optional<std::string> bundleIdentifier() const;
  // Where the application's store receipt is kept, absent when the host named none.
  std::optional<URL> appStoreReceiptURL() const;

  // Host start-up: replaces the Info dictionary. Throws std::invalid_argument when `info` is not a
  // JSON object, and leaves the dictionary as it was.
  void setInfoDictionary(nlohmann::json info);
  void setAppStoreReceiptURL(std::optional<URL> url);

  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

 private:
  Bundle() = default;

  mutable std::mutex mutex_;
  nlohmann::json info_ = nlohmann::json::object();
  std::optional<URL> receiptURL_;
};

}  // namespace foundation
