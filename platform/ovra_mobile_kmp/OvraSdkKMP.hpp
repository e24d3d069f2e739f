// The SDK-wide hooks through which the core logs and asks the device side for what only it can do.
//
// The core calls every hook on one of its own threads, never on the main thread and never inside a
// call that the caller is making into the core. A hook runs synchronously on that thread; the
// attestation information hook may block it. Installing a hook replaces the previous one; an empty
// function removes it. Installing is safe from any thread, also while a hook runs.
//
// Log lines name operations and outcomes only: never a key, a share, a selfie or message content.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Errors.hpp"

namespace ovra_mobile_kmp {

class OvraSdkKMP {
 public:
  using DebugLog = std::function<void(const std::string& message)>;
  using ErrorLog = std::function<void(const std::string& message, const std::shared_ptr<Throwable>& error)>;
  // Gives the device attestation information map ("keyId", "challenge", "appattest").
  using AttestationInfo = std::function<std::map<std::string, std::string>()>;
  // Divides a 32-byte backup key into share texts (three expected); an empty list means failure.
  using DivideBackupKeys = std::function<std::vector<std::string>(const std::shared_ptr<ByteArray>& key)>;
  // Joins three share texts into the backup key; an array that is not 32 bytes means failure.
  using CombineBackupKeys =
      std::function<std::shared_ptr<ByteArray>(const std::string&, const std::string&, const std::string&)>;

  // The one hook object of the process.
  static OvraSdkKMP& companion();

  // `d` receives debug lines, `e` error lines with the failure. Without hooks the core logs nothing.
  void setupLog(DebugLog d, ErrorLog e);
  // Called once per successful createAccount(); the map is kept by the network with the account's
  // key. Not called when no hook is installed.
  void setOnAttatestationInfo(AttestationInfo hook);
  // Called by Account::backup; without it a backup fails.
  void setOnDivideBackupKeys(DivideBackupKeys hook);
  // Called by Account::restore; without it a restore fails.
  void setOnCombineBackupKeys(CombineBackupKeys hook);

  // The installed hooks (empty functions when none); the core and the test controls call these.
  DebugLog debugLog() const;
  ErrorLog errorLog() const;
  AttestationInfo attestationInfo() const;
  DivideBackupKeys divideBackupKeys() const;
  CombineBackupKeys combineBackupKeys() const;

  struct Hooks;

 private:
  OvraSdkKMP();
  std::shared_ptr<Hooks> hooks_;
};

}  // namespace ovra_mobile_kmp
