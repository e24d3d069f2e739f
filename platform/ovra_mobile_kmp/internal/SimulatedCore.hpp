// Internal: the simulated core, the default CoreService: accounts over the simulated identity
// network of their environment, kept in SQLite stores. Its operations are split by concern over
// SimulatedIdentity.cpp, SimulatedMessaging.cpp, SimulatedCredentials.cpp, SimulatedUploads.cpp,
// SimulatedBackup.cpp and SimulatedLocation.cpp; the helpers below are shared by them.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/ovra_mobile_kmp/AccountImpl.hpp"
#include "platform/ovra_mobile_kmp/Crypto.hpp"
#include "platform/ovra_mobile_kmp/Errors.hpp"
#include "platform/ovra_mobile_kmp/Log.hpp"
#include "platform/ovra_mobile_kmp/internal/CoreService.hpp"

namespace ovra_mobile_kmp::detail {

class SimulatedCore : public CoreService {
 public:
  // The one simulated core of the process; never destroyed.
  static SimulatedCore& shared();

  // --- Objects made and bytes converted: nothing to do but note them. ---
  void preferenceManagerMade(const PreferenceManager& target, const std::string& name) override;
  void accountMade(const Account& target, const std::shared_ptr<PreferenceManager>& preference,
                   Environment environment, const std::string& storagePath) override;
  void byteArrayMade(std::int32_t size) override;
  void bytesConverted(const std::vector<std::uint8_t>& bytes) override;

  // --- The preference store ---
  std::optional<std::string> getDeviceId(PreferenceManager& target) override;
  void saveDeviceId(PreferenceManager& target, const std::string& deviceId) override;

  // --- Identity and registration ---
  dispatch::Future<void> createAccount(const AccountPointer& account) override;
  void setRelay(const AccountPointer& account, Channel channel, Account::Relay relay) override;
  void setBackground(const AccountPointer& account, bool background) override;
  void setDevMode(const AccountPointer& account, DevMode mode) override;
  dispatch::Future<void> close(const AccountPointer& account) override;
  std::optional<std::string> identifier(const AccountPointer& account) override;
  dispatch::Future<std::optional<std::string>> registerWithSelfie(const AccountPointer& account,
                                                                  std::shared_ptr<ByteArray> selfieImage,
                                                                  Attestations attestations) override;
  dispatch::Future<std::optional<std::string>> registerWithOvraId(const AccountPointer& account,
                                                                  std::string ovraId,
                                                                  std::string selfieBase64) override;
  dispatch::Future<Attestations> verifySelfieImage(const AccountPointer& account,
                                                   std::shared_ptr<ByteArray> selfieImage) override;
  dispatch::Future<bool> handleSignInRequestForSDK(const AccountPointer& account, std::string deviceId,
                                                   std::string publicKeyBase64) override;

  // --- Messaging ---
  dispatch::Future<void> transmit(const AccountPointer& account, Transmission transmission,
                                  std::shared_ptr<Message> message,
                                  Account::Acknowledgement acknowledgement) override;

  // --- Credentials, records and settings ---
  Attestations attestations(const AccountPointer& account) override;
  std::shared_ptr<Signable> sign(const AccountPointer& account, const std::string& payload) override;
  bool verify(const AccountPointer& account, const std::shared_ptr<Signable>& signable) override;
  bool store(const AccountPointer& account, const std::shared_ptr<KeyValue>& keyValue) override;
  std::shared_ptr<KeyValue> get(const AccountPointer& account, const std::string& key,
                                const Attestations& attestations) override;
  std::shared_ptr<Attestation> makeOvraSignedAttestation(const AccountPointer& account,
                                                         const std::string& source, const std::string& name,
                                                         const std::string& value) override;
  std::optional<std::string> getSetting(const AccountPointer& account, const std::string& key) override;
  void saveSetting(const AccountPointer& account, const std::string& key, const std::string& value) override;

  // --- Uploads ---
  dispatch::Future<std::shared_ptr<DataObjectLink>> upload(const AccountPointer& account,
                                                           std::shared_ptr<DataObject> dataObject) override;
  dispatch::Future<std::shared_ptr<DataObject>> download(const AccountPointer& account,
                                                         std::shared_ptr<DataObjectLink> dataLink) override;

  // --- Backup ---
  dispatch::Future<std::string> backup(const AccountPointer& account, std::string rootDir) override;
  dispatch::Future<void> restore(const AccountPointer& account, std::string backupDir,
                                 std::shared_ptr<ByteArray> selfieImage) override;

  // --- Location ---
  dispatch::Future<Attestations> verifyLocation(const AccountPointer& account,
                                                std::shared_ptr<LocationData> locationData) override;
};

// --- Helpers of the simulated operations; those taking the state run on the account's work queue.

[[noreturn]] void fail(const std::string& type, const std::string& message);
crypto::Bytes bytesOf(const std::shared_ptr<ByteArray>& array);

void requireOpen(const AccountState& account);
Store& storeOf(const AccountState& account);
// Makes or loads the key and tells the network about it; the first operation that needs the key
// does this when createAccount() has not.
void ensureCreated(AccountState& account);
// The account's identity with its key, creating the account first when needed.
IdentityRecord createdIdentity(AccountState& account);
// The same, failing with NOT_REGISTERED when the account has no identity yet.
IdentityRecord requireIdentity(AccountState& account);
// The account's identity identifier, empty when it has none.
std::string subjectOf(AccountState& account);
// Takes the identity as the account's own in the network and the store.
void adoptIdentity(AccountState& account, const IdentityRecord& identity, const std::string& identifier,
                   const std::string& selfieFingerprint);
// Calls the acknowledgement, when there is one, with the outcome; a failure it throws is logged.
void acknowledge(const Account::Acknowledgement& acknowledgement, std::exception_ptr error);
// An attestation the network issues about the account, kept among its attestations.
std::shared_ptr<Attestation> keepIssued(AccountState& account, const std::string& name,
                                        const std::string& value);

// Whether an operation fails with ACCOUNT_CLOSED on a closed account, or runs all the same.
enum class OnClosedAccount { fail, run };

// Runs `work` on the account's queue and completes the future with its result or failure; a
// failure is also logged as "<operation> failed".
template <class T, class Work>
dispatch::Future<T> runOperation(const AccountPointer& account, const char* operation, Work work,
                                 OnClosedAccount onClosed = OnClosedAccount::fail) {
  dispatch::Promise<T> promise;
  account->work->async([account, promise, operation, onClosed, work = std::move(work)]() mutable {
    try {
      if (onClosed == OnClosedAccount::fail) requireOpen(*account);
      if constexpr (std::is_void_v<T>) {
        work(*account);
        promise.setValue();
      } else {
        promise.setValue(work(*account));
      }
    } catch (...) {
      logError(std::string(operation) + " failed", std::current_exception());
      promise.setException(std::current_exception());
    }
  });
  return promise.future();
}

}  // namespace ovra_mobile_kmp::detail
