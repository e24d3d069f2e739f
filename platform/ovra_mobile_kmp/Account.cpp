/*
 * Backs each Account with a shared Impl that holds its store, relays and an inbox of incoming
 * messages, and forwards every public operation to the core service together with that Impl.
 * Messages reach the Impl through receive() from the network, bounded while in the background, or
 * through enqueue(). They wait in the inbox with their sizes, and drain() hands them to their
 * channel's relay on the serial delivery queue, one drain at a time. The background and closed
 * states gate both taking and handing over: setBackground() pauses and restarts the drain, and
 * shutdown() sets closed first, empties the inbox, drops the relays and detaches from the network.
 */
#include "platform/ovra_mobile_kmp/Account.hpp"

#include <algorithm>

#include "platform/ovra_mobile_kmp/AccountImpl.hpp"
#include "platform/ovra_mobile_kmp/Attestations.hpp"
#include "platform/ovra_mobile_kmp/Log.hpp"
#include "platform/ovra_mobile_kmp/MessageAccess.hpp"
#include "platform/ovra_mobile_kmp/internal/CoreService.hpp"

namespace ovra_mobile_kmp {
namespace {

using detail::Channel;
using detail::service;

// Indexes the three-entry relays array by the enumerator's value, so each channel's value must
// stay below 3.
std::size_t channelIndex(Channel channel) { return static_cast<std::size_t>(channel); }

// Chat messages are tested first, so a ChatMessage never reaches the request test; anything that
// is neither chat nor a request counts as a response.
Channel channelOf(const Message& message) {
  if (dynamic_cast<const ChatMessage*>(&message)) return Channel::message;
  if (MessageAccess::isRequest(message)) return Channel::request;
  return Channel::response;
}

}  // namespace

// ---- the state behind an account ----

Account::Impl::Impl(const Account* owner, std::shared_ptr<PreferenceManager> preference,
                    Environment environment, std::string storagePath)
    : owner(owner),
      preference(std::move(preference)),
      environment(environment),
      network(detail::Network::of(environment)),
      storagePath(std::move(storagePath)),
      work(dispatch::makeSerialQueue("ovra_mobile_kmp.account")),
      delivery(dispatch::makeSerialQueue("ovra_mobile_kmp.delivery")) {
  // A store that cannot be opened does not fail the constructor: store stays null, so
  // keepAttestationsOf() keeps nothing, and the exception is kept in storeFailure.
  try {
    store = detail::Store::open(this->storagePath);
  } catch (...) {
    storeFailure = std::current_exception();
  }
}

// Records who may answer the request: its recipient, or the environment's verifier for a request
// without one. A later request with the same id replaces the earlier entry, and nothing here
// removes entries.
void Account::Impl::awaitResponseTo(const Message& request) {
  std::string responder = request.toIdentifier();
  if (responder.empty()) responder = detail::Network::of(environment)->verifierIdentifier();
  std::lock_guard lock(awaitedMutex);
  awaitedResponders[request.id()] = std::move(responder);
}

// Keeps the attestations of a response to a request this account sent, from the request's
// recipient (the network names the sender); those of any other message (a response nobody asked
// for, or one sent in the recipient's place) only pass through to the relay.
void Account::Impl::keepAttestationsOf(const Message& message) {
  const auto* response = dynamic_cast<const ResponseContent*>(&message);
  // Only a ResponseContent can leave attestations, and only when there is a store to keep them in.
  if (!store || !response) return;
  {
    // The awaited map is read under its own lock, which is released before the store writes, so
    // slow storage does not block awaitResponseTo(). A response whose requestId was never awaited,
    // or that comes from anyone but the noted responder, stops here.
    std::lock_guard lock(awaitedMutex);
    auto awaited = awaitedResponders.find(response->requestId());
    if (awaited == awaitedResponders.end() || awaited->second != message.fromIdentifier()) return;
  }
  // Null entries are skipped, and an attestation that fails to store is logged without stopping
  // the rest.
  for (const auto& attestation : response->attestations()) {
    if (!attestation) continue;
    try {
      store->addAttestation({attestation->id(), detail::toStoredForm(*attestation)});
    } catch (...) {
      detail::logError("Keeping a received attestation failed", std::current_exception());
    }
  }
}

// In the background with 60 MiB held, a 5 MiB message is refused because only 64 − 60 = 4 MiB is
// left; with 1024 messages held, any size is refused. The min keeps the subtraction from wrapping
// when inboxBytes already exceeds the bound, which enqueue() or messages held in the foreground
// can cause; then only an empty message fits.
bool Account::Impl::hasRoomFor(std::size_t size) const {
  return !background || (inbox.size() < largestHeldBackMessages &&
                         size <= largestHeldBackBytes - std::min(inboxBytes, largestHeldBackBytes));
}

bool Account::Impl::receive(std::shared_ptr<Message> message) {
  // Size and channel are worked out before any lock is taken. receiveMutex serialises receives, so
  // two messages cannot both pass the room check against the same inbox. False tells the caller
  // the message was not taken, either because the account is closed or because the bound is
  // reached.
  const std::size_t size = MessageAccess::sizeOf(*message);
  const detail::Channel channel = channelOf(*message);
  std::lock_guard receiving(receiveMutex);
  if (closed.load()) return false;
  {
    std::lock_guard lock(inboxMutex);
    if (!hasRoomFor(size)) return false;
  }
  // Attestations are kept before the message is queued, so they are already stored when the
  // response relay sees it.
  keepAttestationsOf(*message);
  hold({channel, std::move(message), size});
  return true;
}

// Skips the room check and attestation keeping of receive(); hold() still drops the message once
// the account is closed.
void Account::Impl::enqueue(detail::Channel channel, std::shared_ptr<Message> message) {
  const std::size_t size = MessageAccess::sizeOf(*message);
  hold({channel, std::move(message), size});
}

void Account::Impl::hold(Held held) {
  std::lock_guard lock(inboxMutex);
  // closed is checked under inboxMutex. shutdown() sets it before clearing the inbox under the
  // same lock, so a message either lands before the clear and is dropped by it, or sees closed and
  // is never added.
  if (closed.load()) return;
  inboxBytes += held.size;
  inbox.push_back(std::move(held));
  startDrainingLocked();
}

void Account::Impl::startDrainingLocked() {
  // draining keeps at most one drain queued or running. The task holds a shared_ptr to the Impl,
  // so it can still run after the Account is destroyed. In the background nothing starts;
  // setBackground(false) starts it later.
  if (!background && !draining && !inbox.empty() && !closed.load()) {
    draining = true;
    delivery->async([self = shared_from_this()] { self->drain(); });
  }
}

void Account::Impl::drain() {
  // Messages are taken a batch at a time, so that the network adding to the inbox and this
  // delivery meet on its lock once per batch rather than once per message. Each one is still
  // handed over only while the account is open and in the foreground: what is left of a batch
  // when the account goes to the background goes back to the front of the inbox.
  constexpr std::size_t batchSize = 64;
  std::vector<Held> batch;
  batch.reserve(batchSize);
  for (;;) {
    {
      std::lock_guard lock(inboxMutex);
      if (closed.load() || background || inbox.empty()) {
        draining = false;
        return;
      }
      const std::size_t count = std::min(inbox.size(), batchSize);
      for (std::size_t i = 0; i < count; ++i) {
        // The min keeps inboxBytes from wrapping below zero.
        inboxBytes -= std::min(inboxBytes, inbox.front().size);
        batch.push_back(std::move(inbox.front()));
        inbox.pop_front();
      }
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (closed.load()) break;
      // The atomic read avoids taking the lock for each message. The state is read again under the
      // lock, and if the account came back to the foreground in between, delivery goes on with
      // message i.
      if (background.load()) {
        std::lock_guard lock(inboxMutex);
        if (background && !closed.load()) {
          // Pushing from the back of the batch down to message i keeps their order. For a batch of
          // 5 stopped at i = 2, items 4, 3 and 2 are pushed to the front in that order, leaving 2,
          // 3, 4 ahead of newer messages.
          for (std::size_t rest = batch.size(); rest > i; --rest) {
            inboxBytes += batch[rest - 1].size;
            inbox.push_front(std::move(batch[rest - 1]));
          }
          draining = false;
          return;
        }
      }
      std::shared_ptr<const Relay> relay;
      {
        // The relay is copied out under relayMutex and called without it. A relay may therefore
        // install relays or close the account, and a concurrent setRelay() or shutdown() cannot
        // destroy the function while it runs.
        std::lock_guard lock(relayMutex);
        relay = relays[channelIndex(batch[i].channel)];
      }
      // Without a relay the message is dropped, as with an empty relay; closing between messages
      // drops the rest of the batch.
      if (!relay || closed.load()) continue;
      try {
        (*relay)(std::move(batch[i].message));
      } catch (...) {
        // A throwing relay is logged, and delivery moves on to the next message.
        detail::logError("A relay failed", std::current_exception());
      }
    }
    // After a break on close, the next pass through the lock sees closed and clears draining.
    batch.clear();
  }
}

void Account::Impl::setBackground(bool value) {
  std::lock_guard lock(inboxMutex);
  // Going to the foreground restarts a drain for what was held back. Going to the background
  // starts none, and a running drain stops before its next message.
  background = value;
  startDrainingLocked();
}

void Account::Impl::shutdown() {
  // closed is set before any lock is taken, so receive(), hold(), setRelay() and drain() stop
  // taking new work; then the inbox is emptied.
  closed.store(true);
  {
    std::lock_guard lock(inboxMutex);
    inbox.clear();
    inboxBytes = 0;
  }
  // The relays are moved out under the lock and destroyed when this function returns, outside
  // relayMutex. A drain holding its own copy keeps that relay alive until its call returns.
  std::shared_ptr<const Relay> dropped[3];
  {
    std::lock_guard lock(relayMutex);
    for (std::size_t i = 0; i < 3; ++i) dropped[i] = std::move(relays[i]);
  }
  network->detach(this);
}

void Account::Impl::setRelay(Channel channel, Relay relay) {
  // An empty relay is stored as null, so drain() drops its channel's messages. The new relay is
  // made before the lock is taken. After the swap the old relay sits in installed, which is
  // destroyed after the lock is released; if the account is closed, the new relay is dropped there
  // instead.
  auto installed = relay ? std::make_shared<const Relay>(std::move(relay)) : nullptr;
  std::lock_guard lock(relayMutex);
  if (!closed.load()) relays[channelIndex(channel)].swap(installed);
}

// ---- the account's operations: each one a call of the core service ----

Account::Account(std::shared_ptr<PreferenceManager> preference, Environment environment,
                 std::string storagePath) {
  // The core service sees the account and its arguments before they are moved into the Impl.
  service().accountMade(*this, preference, environment, storagePath);
  impl_ = std::make_shared<Impl>(this, std::move(preference), environment, std::move(storagePath));
}

// The Impl can outlive the Account through queued drain tasks that hold shared_from_this;
// shutdown() makes those tasks stop delivering.
Account::~Account() { impl_->shutdown(); }

Environment Account::environment() const { return impl_->environment; }

const std::string& Account::storagePath() const { return impl_->storagePath; }

// Each operation from here on passes impl_, so the service acts on this account's shared state.
dispatch::Future<void> Account::createAccount() { return service().createAccount(impl_); }

void Account::setOnMessage(Relay relay) { service().setRelay(impl_, Channel::message, std::move(relay)); }

void Account::setOnRequest(Relay relay) { service().setRelay(impl_, Channel::request, std::move(relay)); }

void Account::setOnResponse(Relay relay) { service().setRelay(impl_, Channel::response, std::move(relay)); }

void Account::onBackground() { service().setBackground(impl_, true); }

void Account::onForeground() { service().setBackground(impl_, false); }

void Account::setDevMode(DevMode mode) { service().setDevMode(impl_, mode); }

dispatch::Future<void> Account::close() { return service().close(impl_); }

std::optional<std::string> Account::identifier() { return service().identifier(impl_); }

dispatch::Future<std::optional<std::string>> Account::register_(
    std::shared_ptr<ByteArray> selfieImage, std::vector<std::shared_ptr<Attestation>> attestations) {
  return service().registerWithSelfie(impl_, std::move(selfieImage), std::move(attestations));
}

dispatch::Future<std::optional<std::string>> Account::register_(std::string ovraId,
                                                                std::string selfieBase64) {
  return service().registerWithOvraId(impl_, std::move(ovraId), std::move(selfieBase64));
}

dispatch::Future<std::vector<std::shared_ptr<Attestation>>> Account::verifySelfieImage(
    std::shared_ptr<ByteArray> selfieImage) {
  return service().verifySelfieImage(impl_, std::move(selfieImage));
}

dispatch::Future<bool> Account::handleSignInRequestForSDK(std::string deviceId, std::string publicKeyBase64) {
  return service().handleSignInRequestForSDK(impl_, std::move(deviceId), std::move(publicKeyBase64));
}

dispatch::Future<void> Account::send(std::shared_ptr<Message> message, Acknowledgement onAcknowledgement) {
  return service().transmit(impl_, detail::Transmission::send, std::move(message),
                            std::move(onAcknowledgement));
}

dispatch::Future<void> Account::accept(std::shared_ptr<Message> message, Acknowledgement onAcknowledgement) {
  return service().transmit(impl_, detail::Transmission::accept, std::move(message),
                            std::move(onAcknowledgement));
}

dispatch::Future<void> Account::reject(std::shared_ptr<Message> message, Acknowledgement onAcknowledgement) {
  return service().transmit(impl_, detail::Transmission::reject, std::move(message),
                            std::move(onAcknowledgement));
}

std::vector<std::shared_ptr<Attestation>> Account::attestations() { return service().attestations(impl_); }

std::shared_ptr<Signable> Account::sign(const std::string& payload) { return service().sign(impl_, payload); }

bool Account::verify(const std::shared_ptr<Signable>& signable) { return service().verify(impl_, signable); }

bool Account::store(const std::shared_ptr<KeyValue>& keyValue) { return service().store(impl_, keyValue); }

std::shared_ptr<KeyValue> Account::get(const std::string& key,
                                       const std::vector<std::shared_ptr<Attestation>>& attestations) {
  return service().get(impl_, key, attestations);
}

std::shared_ptr<Attestation> Account::makeOvraSignedAttestation(const std::string& source,
                                                                const std::string& name,
                                                                const std::string& value) {
  return service().makeOvraSignedAttestation(impl_, source, name, value);
}

dispatch::Future<std::shared_ptr<DataObjectLink>> Account::upload(std::shared_ptr<DataObject> dataObject) {
  return service().upload(impl_, std::move(dataObject));
}

dispatch::Future<std::shared_ptr<DataObject>> Account::download(std::shared_ptr<DataObjectLink> dataLink) {
  return service().download(impl_, std::move(dataLink));
}

dispatch::Future<std::string> Account::backup(std::string rootDir) {
  return service().backup(impl_, std::move(rootDir));
}

dispatch::Future<void> Account::restore(std::string backupDir, std::shared_ptr<ByteArray> selfieImage) {
  return service().restore(impl_, std::move(backupDir), std::move(selfieImage));
}

dispatch::Future<std::vector<std::shared_ptr<Attestation>>> Account::verifyLocation(
    std::shared_ptr<LocationData> locationData) {
  return service().verifyLocation(impl_, std::move(locationData));
}

std::optional<std::string> Account::getSetting(const std::string& key) {
  return service().getSetting(impl_, key);
}

void Account::saveSetting(const std::string& key, const std::string& value) {
  service().saveSetting(impl_, key, value);
}

}  // namespace ovra_mobile_kmp
