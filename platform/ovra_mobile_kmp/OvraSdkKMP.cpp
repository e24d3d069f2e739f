/*
 * Keeps the process's hook functions in one Hooks block behind a single mutex. Each setter
 * replaces its hook under the lock, and each getter returns a copy of the std::function taken
 * under the lock. The caller therefore runs the hook after the lock is released, so a setter
 * called meanwhile never waits for a running hook.
 */
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"

#include <mutex>

namespace ovra_mobile_kmp {

struct OvraSdkKMP::Hooks {
  mutable std::mutex mutex;
  DebugLog debug;
  ErrorLog error;
  AttestationInfo attestationInfo;
  DivideBackupKeys divide;
  CombineBackupKeys combine;
};

OvraSdkKMP::OvraSdkKMP() : hooks_(std::make_shared<Hooks>()) {}

// Function-local static initialization is thread-safe, so concurrent first callers get the same
// instance.
OvraSdkKMP& OvraSdkKMP::companion() {
  // Never destroyed: core threads may still ask for a hook while the process exits.
  static auto* instance = new OvraSdkKMP();
  return *instance;
}

void OvraSdkKMP::setupLog(DebugLog d, ErrorLog e) {
  std::lock_guard lock(hooks_->mutex);
  hooks_->debug = std::move(d);
  hooks_->error = std::move(e);
}

void OvraSdkKMP::setOnAttatestationInfo(AttestationInfo hook) {
  std::lock_guard lock(hooks_->mutex);
  hooks_->attestationInfo = std::move(hook);
}

void OvraSdkKMP::setOnDivideBackupKeys(DivideBackupKeys hook) {
  std::lock_guard lock(hooks_->mutex);
  hooks_->divide = std::move(hook);
}

void OvraSdkKMP::setOnCombineBackupKeys(CombineBackupKeys hook) {
  std::lock_guard lock(hooks_->mutex);
  hooks_->combine = std::move(hook);
}

// Returned by value: an empty function when none is installed, which callers must test before
// calling.
OvraSdkKMP::DebugLog OvraSdkKMP::debugLog() const {
  std::lock_guard lock(hooks_->mutex);
  return hooks_->debug;
}

OvraSdkKMP::ErrorLog OvraSdkKMP::errorLog() const {
  std::lock_guard lock(hooks_->mutex);
  return hooks_->error;
}

OvraSdkKMP::AttestationInfo OvraSdkKMP::attestationInfo() const {
  std::lock_guard lock(hooks_->mutex);
  return hooks_->attestationInfo;
}

OvraSdkKMP::DivideBackupKeys OvraSdkKMP::divideBackupKeys() const {
  std::lock_guard lock(hooks_->mutex);
  return hooks_->divide;
}

OvraSdkKMP::CombineBackupKeys OvraSdkKMP::combineBackupKeys() const {
  std::lock_guard lock(hooks_->mutex);
  return hooks_->combine;
}

}  // namespace ovra_mobile_kmp
