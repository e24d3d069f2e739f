// One process of the two-process backup test, as a host of the core:
//   core_backup_helper backup NETWORK STORAGE BACKUPS   registers an account kept in STORAGE, stores
//                                                       a record and backs it up below BACKUPS;
//                                                       prints the backup folder and the identifier
//   core_backup_helper restore NETWORK STORAGE BACKUP   restores BACKUP into a new account kept in
//                                                       STORAGE; prints the identifier and the record
// The simulated network keeps its state in NETWORK. Exits with 0 on success; on failure prints the
// error to standard error and exits with 1.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dispatch/Future.hpp"
#include "platform/ovra_mobile_kmp/Crypto.hpp"
#include "platform/ovra_mobile_kmp/Jpeg.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/SimulatedNetwork.hpp"

namespace kmp = ovra_mobile_kmp;

namespace {

std::shared_ptr<kmp::ByteArray> selfie() { return kmp::toByteArray(kmp::jpeg::encodeGrey(24, 24)); }

std::shared_ptr<kmp::Account> account(const std::string& storage) {
  auto made = std::make_shared<kmp::Account>(std::make_shared<kmp::PreferenceManager>(storage),
                                             kmp::Environment::sandbox, storage);
  dispatch::awaitResult(made->createAccount());
  return made;
}

// The key whole in the first share: the test follows where the shares are kept, not how they split.
void installBackupHooks() {
  kmp::OvraSdkKMP::companion().setOnDivideBackupKeys([](const std::shared_ptr<kmp::ByteArray>& key) {
    return std::vector<std::string>{kmp::crypto::toBase64(key->toNSData()), "second", "third"};
  });
  kmp::OvraSdkKMP::companion().setOnCombineBackupKeys(
      [](const std::string& first, const std::string&, const std::string&) {
        return kmp::toByteArray(kmp::crypto::fromBase64(first).value_or(kmp::crypto::Bytes()));
      });
}

void backup(const std::string& storage, const std::string& backups) {
  auto alice = account(storage);
  auto liveness = dispatch::awaitResult(alice->verifySelfieImage(selfie()));
  auto identifier = dispatch::awaitResult(alice->register_(selfie(), liveness));
  alice->store(std::make_shared<kmp::KeyValue>("email", "alice@example.org", "text/plain", false));
  std::cout << dispatch::awaitResult(alice->backup(backups)) << "\n" << identifier.value_or("") << "\n";
  dispatch::awaitResult(alice->close());
}

void restore(const std::string& storage, const std::string& backup) {
  auto device = account(storage);
  dispatch::awaitResult(device->restore(backup, selfie()));
  auto record = device->get("email", {});
  std::cout << device->identifier().value_or("") << "\n" << (record ? record->value() : "") << "\n";
  dispatch::awaitResult(device->close());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: core_backup_helper backup|restore NETWORK STORAGE BACKUPS|BACKUP\n";
    return 2;
  }
  const std::string mode = argv[1];
  try {
    kmp::SimulatedNetwork::setDirectory(argv[2]);
    installBackupHooks();
    if (mode == "backup") {
      backup(argv[3], argv[4]);
    } else if (mode == "restore") {
      restore(argv[3], argv[4]);
    } else {
      std::cerr << "unknown mode " << mode << "\n";
      return 2;
    }
  } catch (const kmp::OvraException& error) {
    std::cerr << error.toString() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
