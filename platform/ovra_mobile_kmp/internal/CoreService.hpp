// Internal: the one interface every call into the core goes through. The simulated core
// (SimulatedCore.hpp) is the service unless another is installed; a test double replaces it to
// script one call's outcome or to record calls, and forwards the rest to the simulated core.
//
// Each operation receives the object called (the account's state or the preference store) and the
// call's arguments as the public call got them; it runs on the caller's thread and may be called
// from any thread, also concurrently.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Future.hpp"
#include "platform/ovra_mobile_kmp/Account.hpp"

namespace ovra_mobile_kmp::detail {

// The relay an incoming message goes to.
enum class Channel { message, request, response };
// The three ways an outgoing message leaves.
enum class Transmission { send, accept, reject };

using AccountState = Account::Impl;
using AccountPointer = std::shared_ptr<AccountState>;
using Attestations = std::vector<std::shared_ptr<Attestation>>;

class CoreService {
 public:
  virtual ~CoreService() = default;

  // The installed service.
  static CoreService& current();
  // Installs `service` for every later call; null installs the simulated core again. The service
  // is not owned and must outlive every call (in practice: never be destroyed).
  static void install(CoreService* service);

  // --- Objects made and bytes converted: nothing to do but note them. ---
  virtual void preferenceManagerMade(const PreferenceManager& target, const std::string& name) = 0;
  virtual void accountMade(const Account& target, const std::shared_ptr<PreferenceManager>& preference,
                           Environment environment, const std::string& storagePath) = 0;
  virtual void byteArrayMade(std::int32_t size) = 0;
  virtual void bytesConverted(const std::vector<std::uint8_t>& bytes) = 0;

  // --- The preference store ---
  virtual std::optional<std::string> getDeviceId(PreferenceManager& target) = 0;
  virtual void saveDeviceId(PreferenceManager& target, const std::string& deviceId) = 0;

  // --- Identity and registration ---
  virtual dispatch::Future<void> createAccount(const AccountPointer& account) = 0;
  virtual void setRelay(const AccountPointer& account, Channel channel, Account::Relay relay) = 0;
  virtual void setBackground(const AccountPointer& account, bool background) = 0;
  virtual void setDevMode(const AccountPointer& account, DevMode mode) = 0;
  virtual dispatch::Future<void> close(const AccountPointer& account) = 0;
  virtual std::optional<std::string> identifier(const AccountPointer& account) = 0;
  virtual dispatch::Future<std::optional<std::string>> registerWithSelfie(
      const AccountPointer& account, std::shared_ptr<ByteArray> selfieImage, Attestations attestations) = 0;
  virtual dispatch::Future<std::optional<std::string>> registerWithOvraId(const AccountPointer& account,
                                                                          std::string ovraId,
                                                                          std::string selfieBase64) = 0;
  virtual dispatch::Future<Attestations> verifySelfieImage(const AccountPointer& account,
                                                           std::shared_ptr<ByteArray> selfieImage) = 0;
  virtual dispatch::Future<bool> handleSignInRequestForSDK(const AccountPointer& account,
                                                           std::string deviceId,
                                                           std::string publicKeyBase64) = 0;

  // --- Messaging ---
  virtual dispatch::Future<void> transmit(const AccountPointer& account, Transmission transmission,
                                          std::shared_ptr<Message> message,
                                          Account::Acknowledgement acknowledgement) = 0;

  // --- Credentials, records and settings ---
  virtual Attestations attestations(const AccountPointer& account) = 0;
  virtual std::shared_ptr<Signable> sign(const AccountPointer& account, const std::string& payload) = 0;
  virtual bool verify(const AccountPointer& account, const std::shared_ptr<Signable>& signable) = 0;
  virtual bool store(const AccountPointer& account, const std::shared_ptr<KeyValue>& keyValue) = 0;
  virtual std::shared_ptr<KeyValue> get(const AccountPointer& account, const std::string& key,
                                        const Attestations& attestations) = 0;
  virtual std::shared_ptr<Attestation> makeOvraSignedAttestation(const AccountPointer& account,
                                                                 const std::string& source,
                                                                 const std::string& name,
                                                                 const std::string& value) = 0;
  virtual std::optional<std::string> getSetting(const AccountPointer& account, const std::string& key) = 0;
  virtual void saveSetting(const AccountPointer& account, const std::string& key,
                           const std::string& value) = 0;

  // --- Uploads ---
  virtual dispatch::Future<std::shared_ptr<DataObjectLink>> upload(
      const AccountPointer& account, std::shared_ptr<DataObject> dataObject) = 0;
  virtual dispatch::Future<std::shared_ptr<DataObject>> download(
      const AccountPointer& account, std::shared_ptr<DataObjectLink> dataLink) = 0;

  // --- Backup ---
  virtual dispatch::Future<std::string> backup(const AccountPointer& account, std::string rootDir) = 0;
  virtual dispatch::Future<void> restore(const AccountPointer& account, std::string backupDir,
                                         std::shared_ptr<ByteArray> selfieImage) = 0;

  // --- Location ---
  virtual dispatch::Future<Attestations> verifyLocation(const AccountPointer& account,
                                                        std::shared_ptr<LocationData> locationData) = 0;
};

// CoreService::current(), for short.
inline CoreService& service() { return CoreService::current(); }

}  // namespace ovra_mobile_kmp::detail
