/*
 * Writes and restores account backups for the simulated core. A backup seals the store's snapshot
 * under a fresh random key and splits that key into three shares through the host's divide hook.
 * The sealed state, a JSON manifest and the first share go into a new owner-only directory, and
 * the network keeps the other two shares under the backup id. Restoring reverses this: it checks
 * the manifest against this core and environment, fetches the network's shares, joins them with
 * the local one through the combine hook, opens the state and replaces the store with it.
 */
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/ovra_mobile_kmp/BackupFormat.hpp"
#include "platform/ovra_mobile_kmp/Jpeg.hpp"
#include "platform/ovra_mobile_kmp/Network.hpp"
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* backupFormat = "ovra-core-backup";
constexpr int backupVersion = 1;

void writePrivateFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Permissions are replaced right after the stream creates the file and before any content is
  // written.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // Checked after close so that a failed flush also counts as a failed write.
  if (!out) fail(Errors::STORAGE_FAILED, "cannot write " + path.filename().string());
}

std::string writeBackup(AccountState& impl, const std::string& rootDir) {
  auto identity = requireIdentity(impl);
  auto divide = OvraSdkKMP::companion().divideBackupKeys();
  if (!divide) fail(Errors::HOOK_FAILED, "no divide hook is installed");

  crypto::Bytes backupKey = crypto::randomBytes(crypto::boxKeySize);
  std::vector<std::string> shares = divide(toByteArray(backupKey));
  // All three shares must be present and non-empty; the key is wiped before failing so that it
  // does not outlive the error.
  if (shares.size() != 3 || shares[0].empty() || shares[1].empty() || shares[2].empty()) {
    crypto::wipe(backupKey);
    fail(Errors::HOOK_FAILED, "the divide hook did not give three shares");
  }
  std::string state = serialiseBackupState(storeOf(impl).snapshot());
  crypto::Bytes plain(state.begin(), state.end());
  crypto::Bytes sealed = crypto::seal(plain, backupKey);
  // The plaintext state and the key are wiped as soon as the sealed bytes exist; only the sealed
  // form reaches disk.
  crypto::wipe(state);
  crypto::wipe(plain);
  crypto::wipe(backupKey);

  std::string backupId = crypto::randomHex(8);
  fs::path directory = fs::path(rootDir) / ("ovra_backup_" + backupId);
  std::error_code error;
  // Errors here are ignored: create_directory below fails when the root is still missing. It also
  // returns false when the random directory already exists, so an existing backup is not written
  // over.
  fs::create_directories(rootDir, error);
  if (!fs::create_directory(directory, error))
    fail(Errors::STORAGE_FAILED, "cannot create the backup directory");
  try {
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace);
    json manifest{{"format", backupFormat},
                  {"version", backupVersion},
                  {"environment", environmentName(impl.environment)},
                  {"identifier", identity.identifier},
                  {"backupId", backupId}};
    writePrivateFile(directory / "manifest.json", manifest.dump(2));
    writePrivateFile(directory / "state.bin", std::string(sealed.begin(), sealed.end()));
    writePrivateFile(directory / "share.txt", shares[0]);
  } catch (...) {
    fs::remove_all(directory, error);
    throw;
  }
  // The network receives its shares only after every file is written, so a failed write leaves
  // none registered under this backup id.
  impl.network->keepShares(backupId, identity.identifier, shares[1], shares[2]);
  for (auto& share : shares) crypto::wipe(share);
  logDebug("Backup written");
  return directory.string();
}

void readBackup(AccountState& impl, const std::string& backupDir, const crypto::Bytes& selfie) {
  ensureCreated(impl);
  if (!jpeg::isDecodable(selfie)) fail(Errors::INVALID_SELFIE, "the selfie is not a decodable JPEG");
  fs::path directory(backupDir);
  const BackupManifest manifest = readBackupManifest(directory);
  // Format and version must match exactly; a backup of another version is refused, not migrated.
  if (manifest.format != backupFormat || manifest.version != backupVersion) {
    fail(Errors::BACKUP_FAILED, "not a backup of this core");
  }
  if (manifest.environment != environmentName(impl.environment)) {
    fail(Errors::BACKUP_FAILED, "the backup belongs to another environment");
  }
  const std::string& identifier = manifest.identifier;
  const std::string& backupId = manifest.backupId;
  const auto& network = impl.network;
  auto kept = network->shares(backupId, identifier);
  if (!kept) fail(Errors::BACKUP_FAILED, "the network keeps no shares for this backup");
  auto combine = OvraSdkKMP::companion().combineBackupKeys();
  if (!combine) fail(Errors::HOOK_FAILED, "no combine hook is installed");
  std::string share = readBackupFile(directory / "share.txt");
  // The local share comes first, followed by the network's two shares in the order they were kept.
  crypto::Bytes backupKey = bytesOf(combine(share, kept->first, kept->second));
  crypto::wipe(share);
  std::string sealedText = readBackupFile(directory / "state.bin");
  auto plain = crypto::open(crypto::Bytes(sealedText.begin(), sealedText.end()), backupKey);
  crypto::wipe(backupKey);
  // A wrong joined key and damaged sealed bytes both end here as the same BACKUP_FAILED.
  if (!plain) fail(Errors::BACKUP_FAILED, "the backup key could not be joined, or the state is damaged");
  std::string state(plain->begin(), plain->end());
  crypto::wipe(*plain);
  Snapshot snapshot = parseBackupState(state);
  crypto::wipe(state);
  // State whose identity differs from the manifest's is refused before the store or the network is
  // touched.
  if (snapshot.identity.identifier != identifier) fail(Errors::BACKUP_FAILED, "the backup state is foreign");

  // The store is replaced first; then the account leaves its old network attachment, announces the
  // restored key and attaches under the restored identifier, so messages route to the restored
  // identity.
  storeOf(impl).replaceWith(snapshot);
  network->detach(&impl);
  network->announceKey(crypto::publicKeyOf(snapshot.identity.secretKey));
  network->attach(identifier, snapshot.identity.selfieFingerprint, impl.weak_from_this());
  crypto::wipe(snapshot.identity.secretKey);
  logDebug("Backup restored");
}

}  // namespace

dispatch::Future<std::string> SimulatedCore::backup(const AccountPointer& account, std::string rootDir) {
  // rootDir is moved into the operation because the operation runs later, on the account's work
  // queue.
  return runOperation<std::string>(account, "backup", [rootDir = std::move(rootDir)](AccountState& impl) {
    return writeBackup(impl, rootDir);
  });
}

dispatch::Future<void> SimulatedCore::restore(const AccountPointer& account, std::string backupDir,
                                              std::shared_ptr<ByteArray> selfieImage) {
  return runOperation<void>(account, "restore",
                            [backupDir = std::move(backupDir), selfie = bytesOf(selfieImage)](
                                AccountState& impl) { readBackup(impl, backupDir, selfie); });
}

}  // namespace ovra_mobile_kmp::detail
