#include "platform/ovra_mobile_kmp/Account.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/ovra_mobile_kmp/AccountImpl.hpp"
#include "platform/ovra_mobile_kmp/Attestations.hpp"
#include "platform/ovra_mobile_kmp/BackupFormat.hpp"
#include "platform/ovra_mobile_kmp/Controls.hpp"
#include "platform/ovra_mobile_kmp/Jpeg.hpp"
#include "platform/ovra_mobile_kmp/MessageAccess.hpp"
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"

namespace ovra_mobile_kmp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Channel;
using testing::Operation;

[[noreturn]] void fail(const std::string& type, const std::string& message) {
  throw OvraException(type, message);
}

std::size_t channelIndex(Channel channel) { return static_cast<std::size_t>(channel); }

Channel channelOf(const Message& message) {
  if (dynamic_cast<const ChatMessage*>(&message)) return Channel::message;
  if (MessageAccess::isRequest(message)) return Channel::request;
  return Channel::response;
}

crypto::Bytes bytesOf(const std::shared_ptr<ByteArray>& array) {
  return array ? array->toNSData() : crypto::Bytes();
}

// Completes a promise from a scripted outcome.
template <class T>
void complete(const dispatch::Promise<T>& promise, Operation operation, const testing::Outcome& outcome) {
  if (outcome.kind() == testing::Outcome::Kind::failure) {
    promise.setException(outcome.failure());
  } else if constexpr (std::is_void_v<T>) {
    promise.setValue();
  } else {
    promise.setValue(detail::scriptedValue<T>(operation, outcome));
  }
}

constexpr const char* backupFormat = "ovra-core-backup";
constexpr int backupVersion = 1;

void writePrivateFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) fail(Errors::STORAGE_FAILED, "cannot write " + path.filename().string());
}

constexpr double largestLocationAccuracy = 2e7;            // metres
constexpr std::int64_t latestLocationTime = 253402300799;  // 9999-12-31T23:59:59Z

bool plausibleAccuracy(double accuracy) { return accuracy >= 0 && accuracy <= largestLocationAccuracy; }

bool plausible(const LocationData& location) {
  double latitude = location.latitude(), longitude = location.longitude();
  return std::isfinite(latitude) && std::isfinite(longitude) && std::isfinite(location.altitude()) &&
         latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180 &&
         plausibleAccuracy(location.coordinateAccuracy()) && plausibleAccuracy(location.altitudeAccuracy()) &&
         location.time() >= 1 && location.time() <= latestLocationTime;
}

std::string coordinates(const LocationData& location) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f,%.6f", location.latitude(), location.longitude());
  return text;
}

}  // namespace

// ---- the state behind an account ----

Account::Impl::Impl(const Account* owner, std::shared_ptr<PreferenceManager> preference,
                    Environment environment, std::string storagePath)
    : owner(owner),
      preference(std::move(preference)),
      environment(environment),
      storagePath(std::move(storagePath)),
      work(dispatch::makeSerialQueue("ovra_mobile_kmp.account")),
      delivery(dispatch::makeSerialQueue("ovra_mobile_kmp.delivery")) {
  try {
    store = detail::Store::open(this->storagePath);
  } catch (...) {
    storeFailure = std::current_exception();
  }
}

void Account::Impl::awaitResponseTo(const std::string& requestId) {
  std::lock_guard lock(awaitedMutex);
  awaitedRequests.insert(requestId);
}

// Keeps the attestations of a response to a request this account sent; those of any other
// message (a response nobody asked for) only pass through to the relay.
void Account::Impl::keepAttestationsOf(const Message& message) {
  const auto* response = dynamic_cast<const ResponseContent*>(&message);
  if (!store || !response) return;
  {
    std::lock_guard lock(awaitedMutex);
    if (!awaitedRequests.contains(response->requestId())) return;
  }
  for (const auto& attestation : response->attestations()) {
    if (!attestation) continue;
    try {
      store->addAttestation({attestation->id(), detail::toStoredForm(*attestation)});
    } catch (...) {
      detail::logError("Keeping a received attestation failed", std::current_exception());
    }
  }
}

bool Account::Impl::hasRoomFor(std::size_t size) const {
  return !background || (inbox.size() < largestHeldBackMessages &&
                         size <= largestHeldBackBytes - std::min(inboxBytes, largestHeldBackBytes));
}

bool Account::Impl::receive(std::shared_ptr<Message> message) {
  std::lock_guard receiving(receiveMutex);
  if (closed.load()) return false;
  {
    std::lock_guard lock(inboxMutex);
    if (!hasRoomFor(MessageAccess::sizeOf(*message))) return false;
  }
  keepAttestationsOf(*message);
  Channel channel = channelOf(*message);
  enqueue(channel, std::move(message));
  return true;
}

void Account::Impl::enqueue(Channel channel, std::shared_ptr<Message> message) {
  const std::size_t size = MessageAccess::sizeOf(*message);
  std::lock_guard lock(inboxMutex);
  if (closed.load()) return;
  inboxBytes += size;
  inbox.emplace_back(channel, std::move(message));
  if (!background && !draining) {
    draining = true;
    delivery->async([self = shared_from_this()] { self->drain(); });
  }
}

void Account::Impl::drain() {
  for (;;) {
    std::pair<Channel, std::shared_ptr<Message>> next;
    {
      std::lock_guard lock(inboxMutex);
      if (closed.load() || background || inbox.empty()) {
        draining = false;
        return;
      }
      next = std::move(inbox.front());
      inbox.pop_front();
      inboxBytes -= std::min(inboxBytes, MessageAccess::sizeOf(*next.second));
    }
    Relay relay;
    {
      std::lock_guard lock(relayMutex);
      relay = relays[channelIndex(next.first)];
    }
    if (!relay || closed.load()) continue;
    try {
      relay(std::move(next.second));
    } catch (...) {
      detail::logError("A relay failed", std::current_exception());
    }
  }
}

void Account::Impl::setBackground(bool value) {
  std::lock_guard lock(inboxMutex);
  background = value;
  if (!background && !draining && !inbox.empty() && !closed.load()) {
    draining = true;
    delivery->async([self = shared_from_this()] { self->drain(); });
  }
}

void Account::Impl::shutdown() {
  closed.store(true);
  {
    std::lock_guard lock(inboxMutex);
    inbox.clear();
    inboxBytes = 0;
  }
  Relay dropped[3];
  {
    std::lock_guard lock(relayMutex);
    for (std::size_t i = 0; i < 3; ++i) dropped[i] = std::move(relays[i]);
  }
  detail::Network::of(environment)->detach(this);
}

// ---- helpers of the operations, all run on the account's work queue ----

namespace {

using Impl = Account::Impl;

void requireOpen(const Impl& impl) {
  if (impl.closed.load()) fail(Errors::ACCOUNT_CLOSED, "the account is closed");
}

detail::Store& storeOf(const Impl& impl) {
  if (!impl.store) std::rethrow_exception(impl.storeFailure);
  return *impl.store;
}

// Makes or loads the key and tells the network about it; the first operation that needs the key
// does this when createAccount() has not.
void ensureCreated(Impl& impl) {
  detail::Store& store = storeOf(impl);
  if (impl.created) return;
  if (!store.writable()) fail(Errors::STORAGE_FAILED, "the storage path cannot be written");
  crypto::Bytes fresh = crypto::newSigningKey().secretKey;
  detail::IdentityRecord identity = store.identityOrCreate(fresh);
  crypto::wipe(fresh);
  crypto::Bytes publicKey = crypto::publicKeyOf(identity.secretKey);
  crypto::wipe(identity.secretKey);
  auto network = detail::Network::of(impl.environment);
  network->announceKey(publicKey);
  if (!identity.identifier.empty()) {
    network->attach(identity.identifier, identity.selfieFingerprint, impl.weak_from_this());
  }
  impl.created = true;
  if (auto hook = OvraSdkKMP::companion().attestationInfo()) {
    network->keepDeviceAttestation(crypto::keyIdentifier(publicKey), hook());
  }
  detail::logDebug("Account ready in " + detail::environmentName(impl.environment) +
                   (identity.identifier.empty() ? ", not registered" : ", registered"));
}

// The account's identity with its key, creating the account first when needed.
detail::IdentityRecord createdIdentity(Impl& impl) {
  ensureCreated(impl);
  auto identity = storeOf(impl).identity();
  if (!identity) fail(Errors::STORAGE_FAILED, "the account's key is missing");
  return *identity;
}

std::string subjectOf(Impl& impl) { return impl.store ? impl.store->identifier() : std::string(); }

// Runs `work` on the account's queue (or the scripted outcome instead) and completes the future.
template <class T, class Work>
dispatch::Future<T> runOperation(const std::shared_ptr<Impl>& impl, Operation operation, Work work) {
  dispatch::Promise<T> promise;
  auto script = detail::takeScript(operation);
  impl->work->async([impl, promise, operation, script = std::move(script), work = std::move(work)]() mutable {
    if (script) return complete(promise, operation, *script);
    try {
      if (operation != Operation::close) requireOpen(*impl);
      if constexpr (std::is_void_v<T>) {
        work(*impl);
        promise.setValue();
      } else {
        promise.setValue(work(*impl));
      }
    } catch (...) {
      detail::logError(std::string(testing::name(operation)) + " failed", std::current_exception());
      promise.setException(std::current_exception());
    }
  });
  return promise.future();
}

void acknowledge(const Account::Acknowledgement& acknowledgement, std::exception_ptr error) {
  if (!acknowledgement) return;
  try {
    acknowledgement(std::move(error));
  } catch (...) {
    detail::logError("An acknowledgement failed", std::current_exception());
  }
}

ResponseStatus verdict(const Impl& impl, const VerificationRequest& request) {
  if (impl.devMode.load()) return ResponseStatus::verified;
  for (const char* key : {"sod", "dg1", "dg2", "selfie_image"}) {
    auto proof = request.proofs().find(key);
    if (proof == request.proofs().end() || !proof->second || proof->second->content()->size() <= 1) {
      return ResponseStatus::rejected;
    }
  }
  return ResponseStatus::verified;
}

// Routes one outgoing message; gives the verifier's answer when the message was for the verifier.
std::shared_ptr<Message> route(Impl& impl, Operation operation, const std::shared_ptr<Message>& message) {
  if (!message) fail(Errors::INVALID_ARGUMENT, "no message");
  ensureCreated(impl);
  std::string self = subjectOf(impl);
  if (self.empty()) fail(Errors::NOT_REGISTERED, "the account has no identity");
  MessageAccess::fillIdentifiers(*message, self);
  if (message->fromIdentifier() != self) fail(Errors::INVALID_ARGUMENT, "the sender is not this account");

  std::shared_ptr<Message> outgoing = message;
  if (operation != Operation::send && !MessageAccess::isResponse(*message)) {
    fail(Errors::INVALID_ARGUMENT, "only a response can be accepted or rejected");
  }
  // A rejection says no: whatever the response held, the recipient sees `rejected` and no attestations.
  if (operation == Operation::reject) outgoing = MessageAccess::asRejection(*message);
  // Before it leaves: the answer may come back before routing returns.
  if (MessageAccess::isRequest(*outgoing)) impl.awaitResponseTo(outgoing->id());

  if (MessageAccess::sizeOf(*outgoing) > Account::largestMessageBytes) {
    fail(Errors::INVALID_ARGUMENT,
         "the message holds more than " + std::to_string(Account::largestMessageBytes) + " bytes");
  }
  auto network = detail::Network::of(impl.environment);
  if (auto* request = dynamic_cast<const VerificationRequest*>(outgoing.get());
      request && request->toIdentifier().empty()) {
    auto answer = std::make_shared<VerificationResponse>(request->id(), self, network->verifierIdentifier(),
                                                         verdict(impl, *request),
                                                         std::vector<std::shared_ptr<Attestation>>{});
    MessageAccess::fillIdentifiers(*answer, network->verifierIdentifier());
    return answer;
  }
  bool delivered = false;
  for (const auto& endpoint : network->endpoints(outgoing->toIdentifier())) {
    auto copy = MessageAccess::copyForDelivery(*outgoing);
    if (!copy) fail(Errors::INVALID_ARGUMENT, "the message is of no kind the network carries");
    delivered = endpoint->receive(std::move(copy)) || delivered;
  }
  if (!delivered) fail(Errors::UNKNOWN_RECIPIENT, "no account is registered under the recipient");
  return nullptr;
}

dispatch::Future<void> transmit(const std::shared_ptr<Impl>& impl, Operation operation,
                                std::shared_ptr<Message> message, Account::Acknowledgement acknowledgement) {
  detail::record(operation, impl->owner, {message, static_cast<bool>(acknowledgement)});
  dispatch::Promise<void> promise;
  auto script = detail::takeScript(operation);
  if (!script && message) {
    // The id and sender are known when the call returns, so a caller can key its handlers by them.
    MessageAccess::fillIdentifiers(*message, subjectOf(*impl));
  }
  impl->work->async([impl, promise, operation, script = std::move(script), message = std::move(message),
                     acknowledgement = std::move(acknowledgement)] {
    if (script) {
      std::exception_ptr failure =
          script->kind() == testing::Outcome::Kind::failure ? script->failure() : std::exception_ptr();
      acknowledge(acknowledgement, script->acknowledgement().value_or(failure));
      return complete(promise, operation, *script);
    }
    std::shared_ptr<Message> answer;
    try {
      requireOpen(*impl);
      answer = route(*impl, operation, message);
    } catch (...) {
      detail::logError(std::string(testing::name(operation)) + " failed", std::current_exception());
      acknowledge(acknowledgement, std::current_exception());
      promise.setException(std::current_exception());
      return;
    }
    acknowledge(acknowledgement, nullptr);
    promise.setValue();
    // The verifier answers once the send has completed.
    if (answer) impl->receive(std::move(answer));
  });
  return promise.future();
}

detail::IdentityRecord requireIdentity(Impl& impl) {
  auto identity = createdIdentity(impl);
  if (identity.identifier.empty()) fail(Errors::NOT_REGISTERED, "the account has no identity");
  return identity;
}

void adoptIdentity(Impl& impl, const detail::IdentityRecord& identity, const std::string& identifier,
                   const std::string& selfieFingerprint) {
  auto network = detail::Network::of(impl.environment);
  network->announceKey(crypto::publicKeyOf(identity.secretKey));
  network->attach(identifier, selfieFingerprint, impl.weak_from_this());
  storeOf(impl).setRegistration(identifier, selfieFingerprint);
  detail::logDebug("Identity registered");
}

std::shared_ptr<Attestation> keepIssued(Impl& impl, const std::string& name, const std::string& value) {
  auto attestation = detail::Network::of(impl.environment)->issue(subjectOf(impl), name, value);
  storeOf(impl).addAttestation({attestation->id(), detail::toStoredForm(*attestation)});
  return attestation;
}

std::string writeBackup(Impl& impl, const std::string& rootDir) {
  auto identity = requireIdentity(impl);
  auto divide = OvraSdkKMP::companion().divideBackupKeys();
  if (!divide) fail(Errors::HOOK_FAILED, "no divide hook is installed");

  crypto::Bytes backupKey = crypto::randomBytes(crypto::boxKeySize);
  std::vector<std::string> shares = divide(toByteArray(backupKey));
  if (shares.size() != 3 || shares[0].empty() || shares[1].empty() || shares[2].empty()) {
    crypto::wipe(backupKey);
    fail(Errors::HOOK_FAILED, "the divide hook did not give three shares");
  }
  std::string state = detail::serialiseBackupState(storeOf(impl).snapshot());
  crypto::Bytes plain(state.begin(), state.end());
  crypto::Bytes sealed = crypto::seal(plain, backupKey);
  crypto::wipe(state);
  crypto::wipe(plain);
  crypto::wipe(backupKey);

  std::string backupId = crypto::randomHex(8);
  fs::path directory = fs::path(rootDir) / ("ovra_backup_" + backupId);
  std::error_code error;
  fs::create_directories(rootDir, error);
  if (!fs::create_directory(directory, error))
    fail(Errors::STORAGE_FAILED, "cannot create the backup directory");
  try {
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace);
    json manifest{{"format", backupFormat},
                  {"version", backupVersion},
                  {"environment", detail::environmentName(impl.environment)},
                  {"identifier", identity.identifier},
                  {"backupId", backupId}};
    writePrivateFile(directory / "manifest.json", manifest.dump(2));
    writePrivateFile(directory / "state.bin", std::string(sealed.begin(), sealed.end()));
    writePrivateFile(directory / "share.txt", shares[0]);
  } catch (...) {
    fs::remove_all(directory, error);
    throw;
  }
  detail::Network::of(impl.environment)->keepShares(backupId, identity.identifier, shares[1], shares[2]);
  for (auto& share : shares) crypto::wipe(share);
  detail::logDebug("Backup written");
  return directory.string();
}

void readBackup(Impl& impl, const std::string& backupDir, const crypto::Bytes& selfie) {
  ensureCreated(impl);
  if (!jpeg::isDecodable(selfie)) fail(Errors::INVALID_SELFIE, "the selfie is not a decodable JPEG");
  fs::path directory(backupDir);
  const detail::BackupManifest manifest = detail::readBackupManifest(directory);
  if (manifest.format != backupFormat || manifest.version != backupVersion) {
    fail(Errors::BACKUP_FAILED, "not a backup of this core");
  }
  if (manifest.environment != detail::environmentName(impl.environment)) {
    fail(Errors::BACKUP_FAILED, "the backup belongs to another environment");
  }
  const std::string& identifier = manifest.identifier;
  const std::string& backupId = manifest.backupId;
  auto network = detail::Network::of(impl.environment);
  auto kept = network->shares(backupId, identifier);
  if (!kept) fail(Errors::BACKUP_FAILED, "the network keeps no shares for this backup");
  auto combine = OvraSdkKMP::companion().combineBackupKeys();
  if (!combine) fail(Errors::HOOK_FAILED, "no combine hook is installed");
  std::string share = detail::readBackupFile(directory / "share.txt");
  crypto::Bytes backupKey = bytesOf(combine(share, kept->first, kept->second));
  crypto::wipe(share);
  std::string sealedText = detail::readBackupFile(directory / "state.bin");
  auto plain = crypto::open(crypto::Bytes(sealedText.begin(), sealedText.end()), backupKey);
  crypto::wipe(backupKey);
  if (!plain) fail(Errors::BACKUP_FAILED, "the backup key could not be joined, or the state is damaged");
  std::string state(plain->begin(), plain->end());
  crypto::wipe(*plain);
  detail::Snapshot snapshot = detail::parseBackupState(state);
  crypto::wipe(state);
  if (snapshot.identity.identifier != identifier) fail(Errors::BACKUP_FAILED, "the backup state is foreign");

  storeOf(impl).replaceWith(snapshot);
  network->detach(&impl);
  network->announceKey(crypto::publicKeyOf(snapshot.identity.secretKey));
  network->attach(identifier, snapshot.identity.selfieFingerprint, impl.weak_from_this());
  crypto::wipe(snapshot.identity.secretKey);
  detail::logDebug("Backup restored");
}

std::shared_ptr<DataObject> openUpload(Impl& impl, const std::shared_ptr<DataObjectLink>& link) {
  if (!link) fail(Errors::UNKNOWN_LINK, "no link");
  auto upload = detail::Network::of(impl.environment)->upload(link->link());
  if (!upload) fail(Errors::UNKNOWN_LINK, "the network holds nothing under the link");
  // The network's own record of the expiry counts, not the one the link carries.
  if (detail::nowMilliseconds() > upload->expires) fail(Errors::LINK_EXPIRED, "the link has expired");
  auto key = crypto::fromBase64(link->key());
  auto plain = key ? crypto::open(upload->sealed, *key) : std::nullopt;
  if (!plain) fail(Errors::DECRYPTION_FAILED, "the content does not open with the key");
  json content = json::parse(std::string(plain->begin(), plain->end()), nullptr, false);
  auto bytes =
      content.is_object() ? crypto::fromBase64(content.value("content", std::string("\x01"))) : std::nullopt;
  if (!bytes) fail(Errors::DECRYPTION_FAILED, "the content is damaged");
  auto dataObject = std::make_shared<DataObject>();
  dataObject->setContentType(content.value("contentType", DataObject::defaultContentType));
  dataObject->setData(toByteArray(*bytes));
  return dataObject;
}

std::shared_ptr<DataObjectLink> keepUpload(Impl& impl, const std::shared_ptr<DataObject>& dataObject) {
  if (!dataObject) fail(Errors::INVALID_ARGUMENT, "no data object");
  json content{{"contentType", dataObject->contentType()},
               {"content", crypto::toBase64(bytesOf(dataObject->content()))}};
  std::string text = content.dump();
  crypto::Bytes key = crypto::randomBytes(crypto::boxKeySize);
  crypto::Bytes sealed = crypto::seal(crypto::Bytes(text.begin(), text.end()), key);
  std::int64_t expires =
      detail::nowMilliseconds() +
      std::chrono::duration_cast<std::chrono::milliseconds>(testing::uploadLinkLifetime).count();
  std::string link = detail::Network::of(impl.environment)->keepUpload(std::move(sealed), expires);
  std::string keyText = crypto::toBase64(key);
  crypto::wipe(key);
  return std::make_shared<DataObjectLink>(link, expires, keyText);
}

}  // namespace

// ---- the account's operations ----

Account::Account(std::shared_ptr<PreferenceManager> preference, Environment environment,
                 std::string storagePath) {
  detail::record(Operation::accountInit, this, {preference, environment, storagePath});
  impl_ = std::make_shared<Impl>(this, std::move(preference), environment, std::move(storagePath));
}

Account::~Account() { impl_->shutdown(); }

Environment Account::environment() const { return impl_->environment; }

const std::string& Account::storagePath() const { return impl_->storagePath; }

dispatch::Future<void> Account::createAccount() {
  detail::record(Operation::createAccount, this);
  return runOperation<void>(impl_, Operation::createAccount, [](Impl& impl) { ensureCreated(impl); });
}

void Account::setOnMessage(Relay relay) {
  detail::record(Operation::setOnMessage, this, {static_cast<bool>(relay)});
  std::lock_guard lock(impl_->relayMutex);
  if (!impl_->closed.load()) impl_->relays[channelIndex(Channel::message)] = std::move(relay);
}

void Account::setOnRequest(Relay relay) {
  detail::record(Operation::setOnRequest, this, {static_cast<bool>(relay)});
  std::lock_guard lock(impl_->relayMutex);
  if (!impl_->closed.load()) impl_->relays[channelIndex(Channel::request)] = std::move(relay);
}

void Account::setOnResponse(Relay relay) {
  detail::record(Operation::setOnResponse, this, {static_cast<bool>(relay)});
  std::lock_guard lock(impl_->relayMutex);
  if (!impl_->closed.load()) impl_->relays[channelIndex(Channel::response)] = std::move(relay);
}

void Account::onBackground() {
  detail::record(Operation::onBackground, this);
  impl_->setBackground(true);
}

void Account::onForeground() {
  detail::record(Operation::onForeground, this);
  impl_->setBackground(false);
}

void Account::setDevMode(DevMode mode) {
  detail::record(Operation::setDevMode, this, {mode});
  impl_->devMode.store(mode == DevMode::enabled);
}

dispatch::Future<void> Account::close() {
  detail::record(Operation::close, this);
  // A relay that closes its own account cannot wait for itself to return.
  const bool fromRelay = impl_->delivery->isCurrent();
  auto closing = runOperation<void>(impl_, Operation::close, [](Impl& impl) {
    impl.shutdown();
    detail::logDebug("Account closed");
  });
  if (fromRelay) return closing;
  // Completes behind a relay that was running meanwhile, so that once the future is done nothing
  // the relays reach is called any more.
  dispatch::Promise<void> closed;
  closing.then(impl_->delivery, [closed](dispatch::Future<void> done) {
    if (auto failure = done.error()) {
      closed.setException(failure);
    } else {
      closed.setValue();
    }
  });
  return closed.future();
}

std::optional<std::string> Account::identifier() {
  detail::record(Operation::identifier, this);
  if (auto script = detail::takeScript(Operation::identifier)) {
    return detail::scriptedResult<std::optional<std::string>>(Operation::identifier, *script);
  }
  try {
    std::string subject = subjectOf(*impl_);
    return subject.empty() ? std::nullopt : std::optional(subject);
  } catch (...) {
    detail::logError("identifier failed", std::current_exception());
    return std::nullopt;
  }
}

dispatch::Future<std::optional<std::string>> Account::register_(
    std::shared_ptr<ByteArray> selfieImage, std::vector<std::shared_ptr<Attestation>> attestations) {
  detail::record(Operation::registerWithSelfie, this, {selfieImage, attestations});
  return runOperation<std::optional<std::string>>(
      impl_, Operation::registerWithSelfie,
      [selfie = bytesOf(selfieImage), attestations = std::move(attestations)](Impl& impl) {
        auto identity = createdIdentity(impl);
        if (!identity.identifier.empty()) return std::optional(identity.identifier);
        std::string fingerprint = crypto::fingerprint(selfie);
        auto network = detail::Network::of(impl.environment);
        if (attestations.empty()) fail(Errors::INVALID_ATTESTATION, "no liveness attestation");
        for (const auto& attestation : attestations) {
          if (!attestation || !network->isLivenessFor(*attestation, fingerprint)) {
            fail(Errors::INVALID_ATTESTATION,
                 "the liveness attestation is not one the network issued for this selfie");
          }
        }
        std::string identifier = crypto::identityIdentifier(crypto::publicKeyOf(identity.secretKey));
        adoptIdentity(impl, identity, identifier, fingerprint);
        return std::optional(identifier);
      });
}

dispatch::Future<std::optional<std::string>> Account::register_(std::string ovraId,
                                                                std::string selfieBase64) {
  detail::record(Operation::registerWithOvraId, this, {ovraId, selfieBase64});
  return runOperation<std::optional<std::string>>(
      impl_, Operation::registerWithOvraId,
      [ovraId = std::move(ovraId), selfieBase64 = std::move(selfieBase64)](Impl& impl) {
        auto identity = createdIdentity(impl);
        if (!identity.identifier.empty()) return std::optional(identity.identifier);
        auto selfie = crypto::fromBase64(selfieBase64);
        if (!selfie || !jpeg::isDecodable(*selfie))
          fail(Errors::INVALID_SELFIE, "the selfie is not a decodable JPEG");
        std::string fingerprint = crypto::fingerprint(*selfie);
        if (!detail::Network::of(impl.environment)->identityMatches(ovraId, fingerprint)) {
          fail(Errors::UNKNOWN_IDENTITY, "the network knows no identity with this identifier and selfie");
        }
        adoptIdentity(impl, identity, ovraId, fingerprint);
        return std::optional(ovraId);
      });
}

dispatch::Future<std::vector<std::shared_ptr<Attestation>>> Account::verifySelfieImage(
    std::shared_ptr<ByteArray> selfieImage) {
  detail::record(Operation::verifySelfieImage, this, {selfieImage});
  return runOperation<std::vector<std::shared_ptr<Attestation>>>(
      impl_, Operation::verifySelfieImage, [selfie = bytesOf(selfieImage)](Impl& impl) {
        ensureCreated(impl);
        if (!jpeg::isDecodable(selfie)) fail(Errors::INVALID_SELFIE, "the selfie is not a decodable JPEG");
        return std::vector{keepIssued(impl, detail::livenessFact, crypto::fingerprint(selfie))};
      });
}

dispatch::Future<bool> Account::handleSignInRequestForSDK(std::string deviceId, std::string publicKeyBase64) {
  detail::record(Operation::handleSignInRequestForSDK, this, {deviceId, publicKeyBase64});
  return runOperation<bool>(
      impl_, Operation::handleSignInRequestForSDK,
      [deviceId = std::move(deviceId), publicKeyBase64 = std::move(publicKeyBase64)](Impl& impl) {
        requireIdentity(impl);
        auto publicKey = crypto::fromBase64(publicKeyBase64);
        if (deviceId.empty() || !publicKey || publicKey->size() != crypto::publicKeySize) {
          return false;
        }
        detail::Network::of(impl.environment)->announceKey(*publicKey);
        detail::logDebug("Device key authorised");
        return true;
      });
}

dispatch::Future<void> Account::send(std::shared_ptr<Message> message, Acknowledgement onAcknowledgement) {
  return transmit(impl_, Operation::send, std::move(message), std::move(onAcknowledgement));
}

dispatch::Future<void> Account::accept(std::shared_ptr<Message> message, Acknowledgement onAcknowledgement) {
  return transmit(impl_, Operation::accept, std::move(message), std::move(onAcknowledgement));
}

dispatch::Future<void> Account::reject(std::shared_ptr<Message> message, Acknowledgement onAcknowledgement) {
  return transmit(impl_, Operation::reject, std::move(message), std::move(onAcknowledgement));
}

std::vector<std::shared_ptr<Attestation>> Account::attestations() {
  detail::record(Operation::attestations, this);
  if (auto script = detail::takeScript(Operation::attestations)) {
    return detail::scriptedResult<std::vector<std::shared_ptr<Attestation>>>(Operation::attestations,
                                                                             *script);
  }
  std::vector<std::shared_ptr<Attestation>> held;
  if (!impl_->store) return held;
  try {
    for (const auto& stored : impl_->store->attestations()) {
      if (auto attestation = detail::fromStoredForm(stored.body)) held.push_back(std::move(attestation));
    }
  } catch (...) {
    detail::logError("attestations failed", std::current_exception());
  }
  return held;
}

std::shared_ptr<Signable> Account::sign(const std::string& payload) {
  detail::record(Operation::sign, this, {payload});
  if (auto script = detail::takeScript(Operation::sign)) {
    return detail::scriptedResult<std::shared_ptr<Signable>>(Operation::sign, *script);
  }
  try {
    auto identity = impl_->store ? impl_->store->identity() : std::nullopt;
    if (!identity) return nullptr;
    auto publicKey = crypto::publicKeyOf(identity->secretKey);
    auto signer = std::make_shared<Signer>(identity->identifier, crypto::keyIdentifier(publicKey),
                                           detail::nowMilliseconds());
    auto signable = std::make_shared<Signable>(payload, crypto::sign(payload, identity->secretKey), signer);
    crypto::wipe(identity->secretKey);
    return signable;
  } catch (...) {
    detail::logError("sign failed", std::current_exception());
    return nullptr;
  }
}

bool Account::verify(const std::shared_ptr<Signable>& signable) {
  detail::record(Operation::verify, this, {signable});
  if (auto script = detail::takeScript(Operation::verify)) {
    return detail::scriptedResult<bool>(Operation::verify, *script);
  }
  return signable && detail::Network::of(impl_->environment)->verify(*signable);
}

bool Account::store(const std::shared_ptr<KeyValue>& keyValue) {
  detail::record(Operation::store, this, {keyValue});
  if (auto script = detail::takeScript(Operation::store)) {
    return detail::scriptedResult<bool>(Operation::store, *script);
  }
  if (!keyValue || keyValue->key().empty() || !impl_->store) return false;
  try {
    impl_->store->addKeyValue(
        {keyValue->key(), keyValue->value(), keyValue->mime(), keyValue->isSensitive()});
    return true;
  } catch (...) {
    detail::logError("store failed", std::current_exception());
    return false;
  }
}

std::shared_ptr<KeyValue> Account::get(const std::string& key,
                                       const std::vector<std::shared_ptr<Attestation>>& attestations) {
  detail::record(Operation::get, this, {key, attestations});
  if (auto script = detail::takeScript(Operation::get)) {
    return detail::scriptedResult<std::shared_ptr<KeyValue>>(Operation::get, *script);
  }
  if (!impl_->store) return nullptr;
  auto network = detail::Network::of(impl_->environment);
  try {
    bool presence = false;
    for (const auto& attestation : attestations) {
      if (!attestation || !network->verify(*attestation)) return nullptr;
      presence = presence ||
                 (network->isLiveness(*attestation) && impl_->store->holdsAttestation(attestation->id()));
    }
    auto record = impl_->store->latestKeyValue(key);
    if (!record || (record->sensitive && !presence)) return nullptr;
    return std::make_shared<KeyValue>(record->key, record->value, record->mime, record->sensitive);
  } catch (...) {
    detail::logError("get failed", std::current_exception());
    return nullptr;
  }
}

std::shared_ptr<Attestation> Account::makeOvraSignedAttestation(const std::string& source,
                                                                const std::string& name,
                                                                const std::string& value) {
  detail::record(Operation::makeOvraSignedAttestation, this, {source, name, value});
  if (auto script = detail::takeScript(Operation::makeOvraSignedAttestation)) {
    return detail::scriptedResult<std::shared_ptr<Attestation>>(Operation::makeOvraSignedAttestation,
                                                                *script);
  }
  try {
    auto identity = impl_->store ? impl_->store->identity() : std::nullopt;
    if (!identity) return nullptr;
    auto attestation = detail::makeAttestation(identity->identifier, source, name, value,
                                               identity->identifier, identity->secretKey);
    crypto::wipe(identity->secretKey);
    return attestation;
  } catch (...) {
    detail::logError("makeOvraSignedAttestation failed", std::current_exception());
    return nullptr;
  }
}

dispatch::Future<std::shared_ptr<DataObjectLink>> Account::upload(std::shared_ptr<DataObject> dataObject) {
  detail::record(Operation::upload, this, {dataObject});
  return runOperation<std::shared_ptr<DataObjectLink>>(
      impl_, Operation::upload,
      [dataObject = std::move(dataObject)](Impl& impl) { return keepUpload(impl, dataObject); });
}

dispatch::Future<std::shared_ptr<DataObject>> Account::download(std::shared_ptr<DataObjectLink> dataLink) {
  detail::record(Operation::download, this, {dataLink});
  return runOperation<std::shared_ptr<DataObject>>(
      impl_, Operation::download,
      [dataLink = std::move(dataLink)](Impl& impl) { return openUpload(impl, dataLink); });
}

dispatch::Future<std::string> Account::backup(std::string rootDir) {
  detail::record(Operation::backup, this, {rootDir});
  return runOperation<std::string>(impl_, Operation::backup, [rootDir = std::move(rootDir)](Impl& impl) {
    return writeBackup(impl, rootDir);
  });
}

dispatch::Future<void> Account::restore(std::string backupDir, std::shared_ptr<ByteArray> selfieImage) {
  detail::record(Operation::restore, this, {backupDir, selfieImage});
  return runOperation<void>(impl_, Operation::restore,
                            [backupDir = std::move(backupDir), selfie = bytesOf(selfieImage)](Impl& impl) {
                              readBackup(impl, backupDir, selfie);
                            });
}

dispatch::Future<std::vector<std::shared_ptr<Attestation>>> Account::verifyLocation(
    std::shared_ptr<LocationData> locationData) {
  detail::record(Operation::verifyLocation, this, {locationData});
  return runOperation<std::vector<std::shared_ptr<Attestation>>>(
      impl_, Operation::verifyLocation, [locationData = std::move(locationData)](Impl& impl) {
        if (!locationData || !plausible(*locationData))
          fail(Errors::INVALID_LOCATION, "the location is not plausible");
        ensureCreated(impl);
        return std::vector{keepIssued(impl, detail::locationFact, coordinates(*locationData))};
      });
}

std::optional<std::string> Account::getSetting(const std::string& key) {
  detail::record(Operation::getSetting, this, {key});
  if (auto script = detail::takeScript(Operation::getSetting)) {
    return detail::scriptedResult<std::optional<std::string>>(Operation::getSetting, *script);
  }
  if (impl_->preference) return impl_->preference->getSetting(key);
  return impl_->store ? impl_->store->setting(key) : std::nullopt;
}

void Account::saveSetting(const std::string& key, const std::string& value) {
  detail::record(Operation::saveSetting, this, {key, value});
  if (impl_->preference) return impl_->preference->saveSetting(key, value);
  if (impl_->store) impl_->store->setSetting(key, value);
}

}  // namespace ovra_mobile_kmp
