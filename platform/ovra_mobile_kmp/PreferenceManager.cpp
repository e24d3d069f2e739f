/*
 * Backs the preference store with a detail::Store opened under the manager's name, and falls back
 * to a private in-memory store when opening throws. The public device-identifier calls go through
 * the installed core service, which calls back into the private readDeviceId and writeDeviceId;
 * settings go straight to the store. Every store access is wrapped so that an exception is logged
 * and becomes an empty result instead of reaching the caller.
 */
#include "platform/ovra_mobile_kmp/PreferenceManager.hpp"

#include "platform/ovra_mobile_kmp/Log.hpp"
#include "platform/ovra_mobile_kmp/Store.hpp"
#include "platform/ovra_mobile_kmp/internal/CoreService.hpp"

namespace ovra_mobile_kmp {
namespace {

constexpr const char* deviceIdName = "deviceId";

// Any exception from opening, whatever its type, is logged and replaced by a private memory store,
// so a path that cannot be used does not stop construction.
std::shared_ptr<detail::Store> openOrFallBack(const std::string& name) {
  try {
    return detail::Store::open(name);
  } catch (...) {
    detail::logError("The preference store cannot use its storage path; it keeps its values in memory",
                     std::current_exception());
    return detail::Store::openPrivateMemory();
  }
}

// The preference store reports no failures: a failed read gives nothing, a failed write is logged.
template <class Fn>
auto quietly(const char* what, Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (...) {
    detail::logError(what, std::current_exception());
    // For a void fn this is an empty void expression; for an optional result it gives nullopt, the
    // "nothing" a failed read reports.
    return decltype(fn())();
  }
}

}  // namespace

// store_ is opened from name_ and not from the parameter, which has already been moved from; this
// relies on name_ being declared before store_.
PreferenceManager::PreferenceManager(std::string name)
    : name_(std::move(name)), store_(openOrFallBack(name_)) {
  detail::service().preferenceManagerMade(*this, name_);
}

PreferenceManager::~PreferenceManager() = default;

std::optional<std::string> PreferenceManager::getDeviceId() { return detail::service().getDeviceId(*this); }

void PreferenceManager::saveDeviceId(const std::string& deviceId) {
  detail::service().saveDeviceId(*this, deviceId);
}

std::optional<std::string> PreferenceManager::readDeviceId() {
  return quietly("Reading the device identifier failed", [&] { return store_->deviceValue(deviceIdName); });
}

void PreferenceManager::writeDeviceId(const std::string& deviceId) {
  quietly("Saving the device identifier failed", [&] { store_->setDeviceValue(deviceIdName, deviceId); });
}

std::optional<std::string> PreferenceManager::getSetting(const std::string& key) {
  return quietly("Reading a setting failed", [&] { return store_->setting(key); });
}

void PreferenceManager::saveSetting(const std::string& key, const std::string& value) {
  quietly("Saving a setting failed", [&] { store_->setSetting(key, value); });
}

}  // namespace ovra_mobile_kmp
