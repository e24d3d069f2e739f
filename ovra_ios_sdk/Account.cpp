/*
 * Wraps the core ovra_mobile_kmp::Account in the SDK's Account: each operation turns SDK models
 * into core objects through ModelAccess, calls the core, and maps the results and failures back.
 * An account is made only by Builder::build, which runs the private constructor and then
 * installRelays() and setup(), both of which need shared_from_this(). The core's delivery threads
 * call the relay methods, which read the host's listeners and the per-request callbacks that
 * AccountInternals::setResponseCallback stores, all guarded by listenersMutex_. Asynchronous
 * results go through dispatch::continueWith, whose continuations either pass core failures on,
 * turn them into OvraError values, or turn them into an empty result.
 */
#include "ovra_ios_sdk/Account.hpp"

#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/Signable.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/Message.hpp"
#include "ovra_ios_sdk/ModelExtensions.hpp"
#include "ovra_ios_sdk/VerificationResponse.hpp"
#include "ovra_ios_sdk/core/OvraError.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/uikit/ApplicationNotifications.hpp"

namespace ovra {
namespace {

using internal::ModelAccess;

std::vector<std::shared_ptr<Attestation>> wrapAttestations(
    const std::vector<std::shared_ptr<ovra_mobile_kmp::Attestation>>& coreAttestations) {
  // Used both by attestations() and by verifySelfieImage, so both hand the host the same SDK
  // wrapper type.
  return ModelAccess::wrapAll<Attestation>(coreAttestations);
}

// Hands the core's report of a send, accept or reject to the host's callback, if there is one.
ovra_mobile_kmp::Account::Acknowledgement acknowledgementAdapter(Account::Acknowledgement onAcknowledgement) {
  // The host's callback is moved into the lambda. An empty Acknowledgement is skipped rather than
  // called, because calling an empty std::function throws std::bad_function_call on a core thread.
  return [onAcknowledgement = std::move(onAcknowledgement)](std::exception_ptr error) {
    if (onAcknowledgement) onAcknowledgement(error);
  };
}

// The type of the core's own exception, or nothing for any other failure.
std::optional<std::string> coreExceptionType(const std::exception_ptr& failure) {
  // An exception_ptr can only be inspected by rethrowing it. The catch-all turns any non-core
  // exception into nullopt instead of letting it escape. Callers pass only a failure they have
  // already found to be non-null.
  try {
    std::rethrow_exception(failure);
  } catch (const ovra_mobile_kmp::OvraException& exception) {
    return exception.type();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// --- Building -----------------------------------------------------------------------------------

Account::Builder& Account::Builder::withEnvironment(Environment environment) {
  environment_ = environment;
  return *this;
}

Account::Builder& Account::Builder::withStoragePath(std::string storagePath) {
  storagePath_ = std::move(storagePath);
  return *this;
}

std::shared_ptr<Account> Account::Builder::build() const {
  // The builder is const and keeps its optionals, so a second build() with the same values makes
  // another independent account.
  if (!environment_ || !storagePath_) {
    preconditionFailure("Account.Builder: environment and storagePath are required");
  }
  // Uses new rather than std::make_shared because the constructor is private and make_shared
  // cannot reach it.
  std::shared_ptr<Account> account(new Account(*environment_, *storagePath_));
  // The relays and the observers need the account's shared owner, so these steps follow the
  // constructor; nothing runs in between.
  account->installRelays();
  account->setup();
  return account;
}

Account::Account(Environment environment, std::string storagePath)
    : environment_(environment), storagePath_(std::move(storagePath)) {
  // The preference manager must exist first: the core account below is built on it. The device ID
  // printed here may still be absent, since setup() creates it.
  preferenceManager_ = std::make_shared<ovra_mobile_kmp::PreferenceManager>(storagePath_);
  print("deviceId: " + text::describe(preferenceManager_->getDeviceId()));
  account_ = std::make_shared<ovra_mobile_kmp::Account>(preferenceManager_, toCore(environment_),
                                                        storagePath_);
}

Account::~Account() = default;

void Account::installRelays() {
  // Each relay holds the account: it lives as long as the core account keeps its relays.
  auto self = shared_from_this();
  account_->setOnMessage([self](std::shared_ptr<ovra_mobile_kmp::Message> message) { self->relayMessage(message); });
  account_->setOnRequest([self](std::shared_ptr<ovra_mobile_kmp::Message> message) { self->relayRequest(message); });
  account_->setOnResponse(
      [self](std::shared_ptr<ovra_mobile_kmp::Message> message) { self->relayResponse(message); });
}

void Account::setup() {
  auto deviceId = preferenceManager_->getDeviceId();
  // The ID is generated once and saved, so a later account on the same storage path finds it and
  // keeps it.
  if (!deviceId) {
    deviceId = foundation::UUID().uuidString();
    preferenceManager_->saveDeviceId(*deviceId);
  }
  print("deviceId: " + text::describe(deviceId));

  auto& center = foundation::NotificationCenter::defaultCenter();
  // The observers hold only a weak pointer, so the notification center does not keep the account
  // alive. After the account is gone, lock() fails and the notification is ignored.
  std::weak_ptr<Account> weakSelf = shared_from_this();
  center.addObserver(shared_from_this(), uikit::UIApplicationDidEnterBackgroundNotification,
                     [weakSelf](const foundation::Notification&) {
                       if (auto self = weakSelf.lock()) self->appMovedToBackground();
                     });
  center.addObserver(shared_from_this(), uikit::UIApplicationDidBecomeActiveNotification,
                     [weakSelf](const foundation::Notification&) {
                       if (auto self = weakSelf.lock()) self->appMovedToForeground();
                     });

  // Not awaited: the account is usable at once, and a failed creation goes nowhere.
  dispatch::detachTask([self = shared_from_this()] {
    // The empty continuation captures self, which keeps the account alive until createAccount's
    // future completes, even if the host has dropped it.
    self->account_->createAccount().then([self](dispatch::Future<void>) {});
  });
}

void Account::appMovedToBackground() {
  print("appMovedToBackground");
  account_->onBackground();
}

void Account::appMovedToForeground() {
  print("appMovedToForeground");
  account_->onForeground();
}

void Account::setDevMode(bool enabled) {
  // Only true is forwarded; there is no core call that switches development mode off here.
  if (enabled) account_->setDevMode(ovra_mobile_kmp::DevMode::enabled);
}

dispatch::Future<void> Account::close() {
  auto closing = account_->close();
  // No response arrives after closing, so the per-request callbacks can go; they may hold objects
  // that hold this account (the passport flow's do), and would otherwise keep it alive for ever.
  std::map<std::string, ResponseCallback> dropped;
  {
    std::lock_guard lock(listenersMutex_);
    // The callbacks are swapped out under the lock but destroyed when dropped leaves scope at
    // return. This way their destructors, which may release the last hold on this account, run
    // without listenersMutex_ held.
    dropped.swap(callbacks_);
  }
  return closing;
}

// --- Listeners and relays -----------------------------------------------------------------------

void Account::setOnMessageListener(Listener listener) {
  std::lock_guard lock(listenersMutex_);
  onMessage_ = std::move(listener);
}

void Account::setOnRequestListener(Listener listener) {
  std::lock_guard lock(listenersMutex_);
  onRequest_ = std::move(listener);
}

void Account::setOnResponseListener(Listener listener) {
  std::lock_guard lock(listenersMutex_);
  onResponse_ = std::move(listener);
}

Account::Listener Account::listener(const Listener& field) const {
  // Returns a copy so the caller invokes the listener without the lock. A listener that replaces
  // itself, or a setter on another thread, then cannot deadlock on the mutex or change the
  // listener during its own call.
  std::lock_guard lock(listenersMutex_);
  return field;
}

void Account::relayMessage(const std::shared_ptr<ovra_mobile_kmp::Message>& coreMessage) {
  auto onMessage = listener(onMessage_);
  if (!onMessage) return;
  onMessage(ModelUtils::toSDKMessage(coreMessage));
}

void Account::relayRequest(const std::shared_ptr<ovra_mobile_kmp::Message>& coreMessage) {
  auto onRequest = listener(onRequest_);
  if (!onRequest) return;
  onRequest(ModelUtils::toSDKMessage(coreMessage));
}

void Account::relayResponse(const std::shared_ptr<ovra_mobile_kmp::Message>& coreMessage) {
  // The core message is converted once, so the response listener and the request's callback
  // receive the same SDK object.
  auto message = ModelUtils::toSDKMessage(coreMessage);
  if (auto onResponse = listener(onResponse_)) onResponse(message);
  // Only verification responses are routed to per-request callbacks, keyed by their requestId.
  // Every other response reaches the response listener alone.
  auto verificationResponse = std::dynamic_pointer_cast<VerificationResponse>(message);
  if (!verificationResponse) return;
  ResponseCallback callback;
  {
    std::lock_guard lock(listenersMutex_);
    auto entry = callbacks_.find(verificationResponse->requestId());
    if (entry == callbacks_.end()) return;
    callback = entry->second;  // the entry stays for later responses
  }
  // Called outside the lock with the copied callback. The std::any holds the shared_ptr<Message>,
  // which the callback must cast back.
  callback(std::any(message));
}

// --- Registration -------------------------------------------------------------------------------

dispatch::Future<std::optional<std::string>> Account::register_(
    const Data& selfieImage, const std::vector<std::shared_ptr<Attestation>>& attestations) {
  // An already registered account answers at once with a ready future and never contacts the core.
  if (auto existing = account_->identifier()) return dispatch::makeReadyFuture(existing);
  auto registration =
      account_->register_(ovra_mobile_kmp::toByteArray(selfieImage), ModelAccess::coreObjects(attestations));
  return dispatch::continueWith(registration, [](dispatch::Future<std::optional<std::string>> done) {
    auto failure = done.error();
    if (!failure) return done.get();
    // The result depends on the failure. A core exception of type INVALID_ATTESTATION becomes
    // InvalidAttestationError. Any other core exception type gives an empty optional with no
    // error. A non-core exception becomes UnknownError.
    if (auto type = coreExceptionType(failure)) {
      if (*type == ovra_mobile_kmp::Errors::INVALID_ATTESTATION) {
        throw OvraError::InvalidAttestationError("The liveness attestation is invalid");
      }
      return std::optional<std::string>();
    }
    throw OvraError::UnknownError("Unknown error");
  });
}

dispatch::Future<std::optional<std::string>> Account::register_(const std::string& ovraId,
                                                                const std::string& selfieBase64) {
  if (auto existing = account_->identifier()) return dispatch::makeReadyFuture(existing);
  return dispatch::continueWith(account_->register_(ovraId, selfieBase64),
                                [](dispatch::Future<std::optional<std::string>> done) {
                                  // Every failure, core or not, collapses into an empty optional,
                                  // so this future never fails.
                                  if (done.error()) return std::optional<std::string>();
                                  return done.get();
                                });
}

dispatch::Future<bool> Account::handleSignInRequestForSDK(const std::string& deviceId,
                                                          const std::string& publicKeyBase64) {
  return dispatch::continueWith(account_->handleSignInRequestForSDK(deviceId, publicKeyBase64),
                                [](dispatch::Future<bool> done) { return done.error() ? false : done.get(); });
}

std::optional<std::string> Account::identifier() { return account_->identifier(); }

// --- Messaging ----------------------------------------------------------------------------------

dispatch::Future<void> Account::send(const std::shared_ptr<Message>& message, Acknowledgement onAcknowledgement) {
  // The returned future is the core's own, so its failures reach the caller unmapped.
  auto coreMessage = toCoreMessage(ModelAccess::checked(message));
  return account_->send(coreMessage, acknowledgementAdapter(std::move(onAcknowledgement)));
}

dispatch::Future<void> Account::accept(const std::shared_ptr<Message>& message, Acknowledgement onAcknowledgement) {
  auto coreMessage = toCoreMessage(ModelAccess::checked(message));
  return account_->accept(coreMessage, acknowledgementAdapter(std::move(onAcknowledgement)));
}

dispatch::Future<void> Account::reject(const std::shared_ptr<Message>& message, Acknowledgement onAcknowledgement) {
  auto coreMessage = toCoreMessage(ModelAccess::checked(message));
  return account_->reject(coreMessage, acknowledgementAdapter(std::move(onAcknowledgement)));
}

// --- Credentials --------------------------------------------------------------------------------

std::vector<std::shared_ptr<Attestation>> Account::attestations() {
  return wrapAttestations(account_->attestations());
}

std::shared_ptr<Attestation> Account::makeOvraSignedAttestation(const std::string& source, const std::string& name,
                                                                const std::string& value) {
  auto coreAttestation = account_->makeOvraSignedAttestation(source, name, value);
  // A null from the core stays null instead of becoming a wrapper around nothing.
  return coreAttestation ? ModelAccess::make<Attestation>(coreAttestation) : nullptr;
}

std::shared_ptr<Signable> Account::sign(const std::string& payload) {
  auto coreSignable = account_->sign(payload);
  return coreSignable ? ModelAccess::make<Signable>(coreSignable) : nullptr;
}

bool Account::verify(const std::shared_ptr<Signable>& signable) {
  return account_->verify(ModelAccess::coreObject(signable));
}

void Account::store(const std::shared_ptr<KeyValue>& keyValue) {
  account_->store(ModelAccess::coreObject(keyValue));
}

std::shared_ptr<KeyValue> Account::get(const std::string& key,
                                       const std::vector<std::shared_ptr<Attestation>>& attestations) {
  auto coreRecord = account_->get(key, ModelAccess::coreObjects(attestations));
  return coreRecord ? ModelAccess::make<KeyValue>(coreRecord) : nullptr;
}

// --- Uploads ------------------------------------------------------------------------------------

dispatch::Future<std::optional<DataObject::Link>> Account::upload(const std::shared_ptr<DataObject>& dataObject) {
  return dispatch::continueWith(
      account_->upload(ModelAccess::coreObject(dataObject)),
      [](dispatch::Future<std::shared_ptr<ovra_mobile_kmp::DataObjectLink>> done)
          -> std::optional<DataObject::Link> {
        auto coreLink = done.get();  // a failure passes on unchanged
        if (!coreLink) return std::nullopt;
        // The link is copied field by field. download() rebuilds the core link from the same three
        // fields (link, expires, key).
        return DataObject::Link{coreLink->link(), coreLink->expires(), coreLink->key()};
      });
}

dispatch::Future<std::shared_ptr<DataObject>> Account::download(const DataObject::Link& dataLink) {
  auto coreLink = std::make_shared<ovra_mobile_kmp::DataObjectLink>(dataLink.link, dataLink.expires, dataLink.key);
  return dispatch::continueWith(
      account_->download(coreLink), [](dispatch::Future<std::shared_ptr<ovra_mobile_kmp::DataObject>> done) {
        auto failure = done.error();
        if (!failure) {
          auto coreObject = done.get();
          // Success with a null object is reported as UnknownError, so the host never receives a
          // null DataObject.
          if (!coreObject) throw OvraError::UnknownError("Unknown error");  // nothing to wrap
          return ModelAccess::make<DataObject>(coreObject);
        }
        // Any core exception, whatever its type, is reported as an invalid link. Only non-core
        // exceptions become UnknownError.
        if (coreExceptionType(failure)) {
          throw OvraError::InvalidParameterError("The data link is invalid, expired or its key does not match");
        }
        throw OvraError::UnknownError("Unknown error");
      });
}

// --- Internals ----------------------------------------------------------------------------------

const std::shared_ptr<ovra_mobile_kmp::Account>& AccountInternals::coreAccount(const Account& account) {
  return account.account_;
}

void AccountInternals::setResponseCallback(Account& account, const std::string& requestId,
                                           std::function<void(std::any)> callback) {
  std::lock_guard lock(account.listenersMutex_);
  // Replaces any earlier callback for the same requestId. Entries stay after a response is
  // delivered and are removed only by close().
  account.callbacks_[requestId] = std::move(callback);
}

dispatch::Future<std::vector<std::shared_ptr<Attestation>>> AccountInternals::verifySelfieImage(
    Account& account, const Data& selfieImage) {
  return dispatch::continueWith(
      account.account_->verifySelfieImage(ovra_mobile_kmp::toByteArray(selfieImage)),
      [](dispatch::Future<std::vector<std::shared_ptr<ovra_mobile_kmp::Attestation>>> done) {
        // done.get() rethrows a failure, so it reaches the caller unchanged. On success each core
        // attestation is wrapped.
        return wrapAttestations(done.get());  // a failure passes on unchanged
      });
}

}  // namespace ovra
