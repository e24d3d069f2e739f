// Account: the host's identity account in one environment of the identity network.
//
// A host makes an account only through Account::Builder, installs its listeners, registers, and then
// exchanges messages, signs, stores records, uploads and downloads through it.
//
// Threads: every operation may be called from any thread. Listeners, acknowledgements and
// per-request callbacks run synchronously on the core's delivery threads, never on the main thread;
// a host that updates its screens from them moves to the main thread itself. Asynchronous
// operations return a dispatch::Future that completes on a core thread (location() also on the main
// thread, see there): never block the main thread on one.
#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/core/Data.hpp"
#include "ovra_ios_sdk/core/Environment.hpp"
#include "platform/corelocation/CLLocationManager.hpp"
#include "platform/dispatch/Future.hpp"
#include "platform/foundation/URL.hpp"

namespace ovra_mobile_kmp {
class Account;
class PreferenceManager;
class Message;
}  // namespace ovra_mobile_kmp

namespace ovra {

class Message;
class Attestation;
class Signable;
class KeyValue;
class AccountInternals;

class Account : public std::enable_shared_from_this<Account>, public corelocation::CLLocationManagerDelegate {
 public:
  class Builder {
   public:
    Builder() = default;
    Builder& withEnvironment(Environment environment);
    Builder& withStoragePath(std::string storagePath);
    // A new account with its own core account on the storage path (an empty path keeps the account in
    // memory). The environment and the storage path must have been set: otherwise the process stops
    // with a precondition failure. The builder keeps its values and can build again.
    std::shared_ptr<Account> build() const;

   private:
    std::optional<Environment> environment_;
    std::optional<std::string> storagePath_;
  };

  using Listener = std::function<void(std::shared_ptr<Message>)>;
  // Receives the outcome of a send, accept or reject: null on success, else the error.
  using Acknowledgement = std::function<void(std::exception_ptr error)>;

  ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  Environment environment() const { return environment_; }
  const std::string& storagePath() const { return storagePath_; }

  // --- Listeners ----------------------------------------------------------------------------------
  // Incoming chat messages, incoming requests (attestation and verification), incoming responses.
  // An empty listener removes the previous one; without a message or request listener those
  // messages are dropped. Nothing already delivered is replayed.
  void setOnMessageListener(Listener listener);
  void setOnRequestListener(Listener listener);
  void setOnResponseListener(Listener listener);

  // --- Registration -------------------------------------------------------------------------------
  // Registers with a selfie JPEG and the liveness attestations made for it. An account that already
  // has an identifier gives it without registering again. Fails with an error whose text is "The
  // liveness attestation is invalid" when the network refuses the attestations, "Unknown error" for
  // an unexpected failure; other refusals give no identifier and no error.
  dispatch::Future<std::optional<std::string>> register_(
      const Data& selfieImage, const std::vector<std::shared_ptr<Attestation>>& attestations);
  // Adopts an existing identity with its selfie as base64 text. An account that already has an
  // identifier gives it; any failure gives no identifier. Never fails.
  dispatch::Future<std::optional<std::string>> register_(const std::string& ovraId,
                                                         const std::string& selfieBase64);
  // Authorises another device's key for this identity; false on any failure. Never fails.
  dispatch::Future<bool> handleSignInRequestForSDK(const std::string& deviceId,
                                                   const std::string& publicKeyBase64);
  // The identity identifier, or nothing before registration.
  std::optional<std::string> identifier();

  // --- Messaging ----------------------------------------------------------------------------------
  // Each passes the message and the acknowledgement to the core; a failure of the core reaches the
  // future unchanged, and the acknowledgement gets whatever the core reports. A message of a type
  // other than the five models stops the process ("invalid type").
  dispatch::Future<void> send(const std::shared_ptr<Message>& message, Acknowledgement onAcknowledgement);
  dispatch::Future<void> accept(const std::shared_ptr<Message>& message, Acknowledgement onAcknowledgement);
  dispatch::Future<void> reject(const std::shared_ptr<Message>& message, Acknowledgement onAcknowledgement);

  // --- Credentials (synchronous; absent or false on failure) ------------------------------------------
  std::vector<std::shared_ptr<Attestation>> attestations();
  std::shared_ptr<Attestation> makeOvraSignedAttestation(const std::string& source, const std::string& name,
                                                         const std::string& value);
  std::shared_ptr<Signable> sign(const std::string& payload);
  bool verify(const std::shared_ptr<Signable>& signable);
  void store(const std::shared_ptr<KeyValue>& keyValue);
  std::shared_ptr<KeyValue> get(const std::string& key,
                                const std::vector<std::shared_ptr<Attestation>>& attestations);

  // --- Uploads --------------------------------------------------------------------------------------
  // The link of the uploaded object, or nothing when the core gives none; a core failure unchanged.
  dispatch::Future<std::optional<DataObject::Link>> upload(const std::shared_ptr<DataObject>& dataObject);
  // The downloaded object. A refusal of the network (unknown or expired link, wrong key) fails with
  // an invalid-parameter error; any other failure with "Unknown error".
  dispatch::Future<std::shared_ptr<DataObject>> download(const DataObject::Link& dataLink);

  // --- Backup and restore -------------------------------------------------------------------------
  // Lets the core write a backup below the Documents folder's "backup" folder and packs it into the
  // archive "<backup directory name>.ovra_backup" in the Documents folder. Gives the archive's file
  // URL, or nothing on failure. Never fails. Without a Documents folder (see
  // foundation::FileManager::setDocumentsDirectory) it gives nothing and prints nothing; every other
  // failure is printed.
  dispatch::Future<std::optional<foundation::URL>> backup();
  // Unpacks the archive the user picked (a security-scoped file URL) into the Documents folder and
  // lets the core restore the account from it with the user's selfie JPEG. Without a Documents folder
  // nothing is restored and nothing printed; every other failure is printed; a damaged or hostile
  // archive never reaches the core. Never fails.
  // An archive that holds more than 16 entries, more than 65 MiB in all, or an entry compressed more
  // than 100 to 1 is no backup: it is refused before anything is unpacked. When the restore fails
  // after unpacking, the unpacked folder is removed again; what an interrupted restore left in the
  // Documents folder (temporary copies, unfinished folders) is removed by the next one. The
  // temporary copy and the unpacked folder are open to their owner only.
  dispatch::Future<void> restore(const foundation::URL& backupFile, const Data& selfieImage);

  // --- Location -------------------------------------------------------------------------------------
  // Takes one location fix and gives the location attestations the network makes from it. Fails
  // with a PermissionRequired error ("Location permission required, authorizationStatus=<status>")
  // when location is not authorised (nothing is requested then), with the location service's
  // CLError, or with the core's failure unchanged. A second call while one is pending ends the
  // earlier one with an UnknownError ("The location request was replaced by a newer one"). The
  // location manager works on the main queue: a caller on the main thread keeps it running and
  // never blocks on the future.
  dispatch::Future<std::vector<std::shared_ptr<Attestation>>> location();

  // The location manager's delegate operations (called on the main thread).
  void locationManagerDidChangeAuthorization(
      const std::shared_ptr<corelocation::CLLocationManager>& manager) override;
  void locationManager(const std::shared_ptr<corelocation::CLLocationManager>& manager,
                       const std::vector<corelocation::CLLocation>& locations) override;
  void locationManager(const std::shared_ptr<corelocation::CLLocationManager>& manager,
                       const corelocation::CLError& error) override;

  // --- Life cycle -----------------------------------------------------------------------------------
  // Switches development mode on for the core account; false does nothing (an earlier true stays).
  void setDevMode(bool enabled);
  // Closes the core account; its failure reaches the caller unchanged. Once the future is done, no
  // listener of this account is called any more, nor the acknowledgement of a message passed before
  // close(): what they write to may go (a listener that closes its own account is not waited for).
  // Also drops the SDK's per-request response callbacks (no response arrives after closing), which
  // ends the reference cycles they form through the SDK's flows.
  dispatch::Future<void> close();

 private:
  friend class AccountInternals;
  using ResponseCallback = std::function<void(std::any response)>;

  Account(Environment environment, std::string storagePath);
  void installRelays();
  void setup();
  void appMovedToBackground();
  void appMovedToForeground();
  void relayMessage(const std::shared_ptr<ovra_mobile_kmp::Message>& coreMessage);
  void relayRequest(const std::shared_ptr<ovra_mobile_kmp::Message>& coreMessage);
  void relayResponse(const std::shared_ptr<ovra_mobile_kmp::Message>& coreMessage);
  Listener listener(const Listener& field) const;

  const Environment environment_;
  const std::string storagePath_;
  std::shared_ptr<ovra_mobile_kmp::PreferenceManager> preferenceManager_;
  std::shared_ptr<ovra_mobile_kmp::Account> account_;

  // Written by the host's thread (and the SDK's per-request callbacks), read by the core's delivery
  // thread.
  mutable std::mutex listenersMutex_;
  Listener onMessage_;
  Listener onRequest_;
  Listener onResponse_;
  std::map<std::string, ResponseCallback> callbacks_;

  // The pending location request (see AccountLocation.cpp).
  struct LocationRequest;
  std::mutex locationMutex_;
  std::shared_ptr<LocationRequest> pendingLocation_;
};

}  // namespace ovra
