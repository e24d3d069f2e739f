// The core's preference store: the device identifier and the account settings, kept under a name.
//
// The name is a storage path: the store lives in the SQLite database "ovra_core.sqlite" of that
// directory (created with mode 0700 when missing; the file has mode 0600) and survives the process.
// The empty name keeps the store in memory for the life of the process. Stores made with the same
// name see the same values. A directory that cannot be created or written leaves the store in
// memory; the failure goes to the error log hook.
//
// Threads: every operation may be called from any thread; each runs on the caller's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ovra_mobile_kmp {

namespace detail {
class SimulatedCore;
class Store;
}  // namespace detail

class PreferenceManager {
 public:
  explicit PreferenceManager(std::string name);
  ~PreferenceManager();

  const std::string& name() const { return name_; }

  // The stored device identifier, or nothing when none was saved.
  std::optional<std::string> getDeviceId();
  // Saves the device identifier, replacing an earlier one.
  void saveDeviceId(const std::string& deviceId);

  // The setting stored under the key, or nothing.
  std::optional<std::string> getSetting(const std::string& key);
  void saveSetting(const std::string& key, const std::string& value);

  // The store behind this manager; the account keeps its state in the same database.
  const std::shared_ptr<detail::Store>& store() const { return store_; }

 private:
  friend class detail::SimulatedCore;
  std::optional<std::string> readDeviceId();
  void writeDeviceId(const std::string& deviceId);

  std::string name_;
  std::shared_ptr<detail::Store> store_;
};

}  // namespace ovra_mobile_kmp
