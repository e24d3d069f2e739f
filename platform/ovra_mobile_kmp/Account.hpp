// The core account: one identity in one environment's network, with its key, storage, messaging
// and credentials.
//
// Threads and callbacks:
// - Every operation may be called from any thread, also concurrently with others.
// - Synchronous operations run on the caller's thread.
// - Asynchronous operations return at once; their future completes on a core thread (never the
//   main thread). An account's network operations run one at a time in call order; those that need
//   the account's key create the account first when createAccount() has not done so yet.
// - Relays, acknowledgements and hooks are called on core threads, never inside the caller's call
//   and never on the main thread. One account's relays are called one at a time, from its delivery
//   thread, in the order the network routed the messages; messages of one sender keep their order.
//
// Storage: the account keeps its key, identity, records and attestations in the database of its
// preference store (see PreferenceManager): the SQLite file "ovra_core.sqlite" in the storage path,
// mode 0600, WAL journal; the empty path keeps everything in memory for the process.
//
// Identity: the identity identifier is "ovra:" followed by 32 lower-case hexadecimal digits, the
// BLAKE2b-128 hash of the account's Ed25519 public key. A key identifier is 16 lower-case
// hexadecimal digits, the first 8 bytes of the BLAKE2b-256 hash of the public key.
//
// Failures: futures fail with OvraException (see Errors) for the outcomes listed per operation;
// after close() every network operation fails with ACCOUNT_CLOSED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Future.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Enums.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"
#include "platform/ovra_mobile_kmp/PreferenceManager.hpp"

namespace ovra_mobile_kmp {

class Account {
 public:
  // Receives one incoming message. Installed relays are kept until close().
  using Relay = std::function<void(std::shared_ptr<Message>)>;
  // Receives the outcome of a send, accept or reject: null on success, else the failure.
  using Acknowledgement = std::function<void(std::exception_ptr)>;

  // Makes the account object; nothing is created or loaded until createAccount().
  Account(std::shared_ptr<PreferenceManager> preference, Environment environment, std::string storagePath);
  // Ends delivery and leaves the network, like close(); nothing waits.
  ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  Environment environment() const;
  const std::string& storagePath() const;

  // Creates the account's Ed25519 key, or loads the stored one with its identity, and announces the
  // key (and a stored identity) to the network. Calls the attestation information hook when one is
  // installed. Fails with STORAGE_FAILED when the storage path cannot be created or written.
  // Calling it again on a created account loads nothing new and succeeds.
  dispatch::Future<void> createAccount();

  // Incoming chat messages go to the message relay; attestation and verification requests to the
  // request relay; attestation and verification responses to the response relay. An empty relay
  // drops the messages of its channel.
  void setOnMessage(Relay relay);
  void setOnRequest(Relay relay);
  void setOnResponse(Relay relay);

  // Background holds incoming messages back; foreground releases them in order. At most
  // largestHeldBackMessages messages of largestHeldBackBytes bytes in all are held back: past either,
  // the account takes no more messages until it is in the foreground again, and a sender that
  // reaches no other account of the identity fails with UNKNOWN_RECIPIENT, as for an account that
  // is not there.
  static constexpr std::size_t largestHeldBackMessages = 1024;
  static constexpr std::size_t largestHeldBackBytes = 64u << 20;
  void onBackground();
  void onForeground();
  // `enabled` makes the passport verifier answer this account's requests with `verified`.
  void setDevMode(DevMode mode);

  // Ends delivery (messages not yet delivered are dropped), leaves the network's routing and drops
  // the relays. Later network operations fail with ACCOUNT_CLOSED. Closing again succeeds. The
  // future completes only once a relay running meanwhile has returned (unless close() is called
  // from a relay of this account): after it, no relay is called, nor the acknowledgement of an
  // operation called before close(), so what they write to may go.
  dispatch::Future<void> close();

  // The identity identifier, or nothing before registration.
  std::optional<std::string> identifier();

  // Registers the identity. The attestations must be liveness attestations that this environment's
  // network issued for exactly this selfie (verifySelfieImage); an empty list or any other
  // attestation fails with INVALID_ATTESTATION. Gives the identifier; an account that is already
  // registered gives its identifier without checking.
  dispatch::Future<std::optional<std::string>> register_(
      std::shared_ptr<ByteArray> selfieImage, std::vector<std::shared_ptr<Attestation>> attestations);
  // Adopts an existing identity of this network. The selfie (standard base64 of the JPEG) must be
  // the one the identity registered with; otherwise, or for an identifier the network does not
  // know, fails with UNKNOWN_IDENTITY. The account's key becomes a key of that identity.
  dispatch::Future<std::optional<std::string>> register_(std::string ovraId, std::string selfieBase64);
  // Gives one liveness attestation bound to this selfie, issued by the environment's service key,
  // and keeps it in attestations(). Bytes that are not a decodable JPEG fail with INVALID_SELFIE.
  dispatch::Future<std::vector<std::shared_ptr<Attestation>>> verifySelfieImage(
      std::shared_ptr<ByteArray> selfieImage);
  // Authorises another device's Ed25519 key (standard base64 of 32 bytes) for this identity, so
  // the network knows it. Gives false for an empty device identifier or a key that is not 32
  // bytes; fails with NOT_REGISTERED when the account has no identity.
  dispatch::Future<bool> handleSignInRequestForSDK(std::string deviceId, std::string publicKeyBase64);

  // The most a message may hold (see send()).
  static constexpr std::size_t largestMessageBytes = 16u << 20;
  // Sends a message to the account registered under its recipient in this environment. A message
  // holding more than largestMessageBytes (texts, attachments, proofs, attestations) fails with
  // INVALID_ARGUMENT. An empty id
  // and an empty sender are filled in before the call returns; a sender other than this account's
  // identity fails with INVALID_ARGUMENT. A verification request without recipient goes to the
  // environment's verifier, whose VerificationResponse (requestId = the request's id) reaches the
  // response relay after this send has completed: `verified` in development mode, otherwise
  // `verified` exactly when the proofs "sod", "dg1", "dg2" and "selfie_image" each hold more than
  // one byte, else `rejected`. Fails with NOT_REGISTERED, UNKNOWN_RECIPIENT or ACCOUNT_CLOSED. The
  // acknowledgement is called once, on a core thread, before the future completes, with null or
  // the same failure.
  dispatch::Future<void> send(std::shared_ptr<Message> message, Acknowledgement onAcknowledgement);
  // Sends a response (AttestationResponse or VerificationResponse) as it is, like send(). Any other
  // kind fails with INVALID_ARGUMENT.
  dispatch::Future<void> accept(std::shared_ptr<Message> message, Acknowledgement onAcknowledgement);
  // Like accept(), but what arrives says no: its status is `rejected` and it carries no
  // attestations, whatever the given response held. The given object is not changed.
  dispatch::Future<void> reject(std::shared_ptr<Message> message, Acknowledgement onAcknowledgement);

  // What the account holds, in order of receipt: liveness attestations (verifySelfieImage),
  // location attestations (verifyLocation) and the attestations of responses it received to
  // requests it sent in this process (those of a response nobody asked for reach the relay only).
  std::vector<std::shared_ptr<Attestation>> attestations();
  // Signs the payload with the account's key; null before createAccount() has succeeded.
  std::shared_ptr<Signable> sign(const std::string& payload);
  // True exactly when the signable's signature checks against the key its signer names and the
  // network knows that key (accounts' keys, authorised device keys, the service keys).
  bool verify(const std::shared_ptr<Signable>& signable);
  // Keeps the record (the latest one under a key wins); false when it was not stored (null record,
  // empty key, or no storage).
  bool store(const std::shared_ptr<KeyValue>& keyValue);
  // The latest record under the key, or null. The attestation list must hold only attestations that
  // verify(); one that does not makes the answer null. A sensitive record is given only when the
  // list holds a liveness attestation that this account holds (proof that its user is present).
  std::shared_ptr<KeyValue> get(const std::string& key,
                                const std::vector<std::shared_ptr<Attestation>>& attestations);
  // An attestation of the fact signed by the account's own key (not kept in attestations()); null
  // before createAccount() has succeeded.
  std::shared_ptr<Attestation> makeOvraSignedAttestation(const std::string& source, const std::string& name,
                                                         const std::string& value);

  // Encrypts the content and content type with a fresh key (XSalsa20-Poly1305) and leaves them with
  // the network. The link expires 24 hours after the upload on the dispatch clock. A null data
  // object fails with INVALID_ARGUMENT.
  dispatch::Future<std::shared_ptr<DataObjectLink>> upload(std::shared_ptr<DataObject> dataObject);
  // The uploaded data object (a plain DataObject with its content type). Fails with UNKNOWN_LINK,
  // LINK_EXPIRED (the dispatch clock has passed `expires`), or DECRYPTION_FAILED (wrong key).
  dispatch::Future<std::shared_ptr<DataObject>> download(std::shared_ptr<DataObjectLink> dataLink);

  // Writes the account's state into a new directory below `rootDir` (both created as needed) and
  // gives its path. Layout: "manifest.json" (format, environment, identifier, backup id; no secret),
  // "state.bin" (key, identity, records, attestations and settings, encrypted with a fresh 32-byte
  // backup key) and "share.txt" (one of the three shares of that key from the divide hook; the
  // network keeps the other two for this identity). Fails with NOT_REGISTERED, HOOK_FAILED (no
  // divide hook, or not three shares) or STORAGE_FAILED.
  dispatch::Future<std::string> backup(std::string rootDir);
  // Restores identity, key, records, attestations and settings from a backup directory of this
  // environment. The selfie must be a decodable JPEG (INVALID_SELFIE); the key is joined from the
  // directory's share and the network's two through the combine hook. A missing hook, a damaged or
  // foreign directory or a failed join fails (HOOK_FAILED, BACKUP_FAILED) and leaves the account as
  // it was.
  dispatch::Future<void> restore(std::string backupDir, std::shared_ptr<ByteArray> selfieImage);

  // Gives one location attestation for a plausible record: finite values, latitude within ±90,
  // longitude within ±180, accuracies from 0 to 20,000 km (a fix less precise than half the globe
  // says nothing), a time from 1 second after 1970 to the end of the year 9999; kept in
  // attestations(). Otherwise, or for a null record, fails with INVALID_LOCATION.
  dispatch::Future<std::vector<std::shared_ptr<Attestation>>> verifyLocation(
      std::shared_ptr<LocationData> locationData);

  // The settings of the account's preference store.
  std::optional<std::string> getSetting(const std::string& key);
  void saveSetting(const std::string& key, const std::string& value);

  struct Impl;

 private:
  friend class AccountAccess;
  std::shared_ptr<Impl> impl_;
};

}  // namespace ovra_mobile_kmp
