// Internal: the state behind an Account, shared with its queues and the network.
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/ovra_mobile_kmp/Account.hpp"
#include "platform/ovra_mobile_kmp/Network.hpp"
#include "platform/ovra_mobile_kmp/Store.hpp"
#include "platform/ovra_mobile_kmp/internal/CoreService.hpp"

namespace ovra_mobile_kmp {

struct Account::Impl : detail::Endpoint, std::enable_shared_from_this<Account::Impl> {
  Impl(const Account* owner, std::shared_ptr<PreferenceManager> preference, Environment environment,
       std::string storagePath);

  // The network's way in (and the test controls'): queues the message for its relay.
  bool receive(std::shared_ptr<Message> message) override;
  void enqueue(detail::Channel channel, std::shared_ptr<Message> message);
  void setBackground(bool background);
  // Installs the relay of the channel, unless the account is closed.
  void setRelay(detail::Channel channel, Relay relay);
  // Notes a request this account sends: only responses to such a request, from its recipient (the
  // environment's verifier for a request without one), leave attestations.
  void awaitResponseTo(const Message& request);
  // Ends delivery, drops the relays and leaves the network. Safe from any thread, more than once.
  void shutdown();

  const Account* const owner;  // identifies the account in recorded calls
  const std::shared_ptr<PreferenceManager> preference;
  const Environment environment;
  // The environment's network when the account was made: looked up once, as every message and
  // operation reaches it. An account keeps it also across a test's reset of the networks.
  const std::shared_ptr<detail::Network> network;
  const std::string storagePath;
  std::shared_ptr<detail::Store> store;  // null when the storage path cannot be used
  std::exception_ptr storeFailure;
  const std::shared_ptr<dispatch::Queue> work;      // network operations, one at a time
  const std::shared_ptr<dispatch::Queue> delivery;  // relays, one at a time

  std::atomic<bool> closed{false};
  std::atomic<bool> devMode{false};
  bool created = false;  // touched on `work` only

  std::mutex relayMutex;
  // Shared, so that a delivery takes the relay without copying what it captured.
  std::shared_ptr<const Relay> relays[3];

  // A message waiting for its relay, with its MessageAccess::sizeOf.
  struct Held {
    detail::Channel channel;
    std::shared_ptr<Message> message;
    std::size_t size;
  };

  std::mutex inboxMutex;
  std::deque<Held> inbox;
  std::size_t inboxBytes = 0;  // the sizes of what the inbox holds
  // Changed under inboxMutex; read without it by a delivery between two messages.
  std::atomic<bool> background{false};
  bool draining = false;

 private:
  void hold(Held held);
  // Queues a drain unless one is queued or running, or nothing may be delivered. Holds inboxMutex.
  void startDrainingLocked();
  void drain();
  void keepAttestationsOf(const Message& message);

  // Whether the inbox takes `size` bytes more: without bound in the foreground, within
  // Account::largestHeldBack in the background. Holds inboxMutex.
  bool hasRoomFor(std::size_t size) const;

  std::mutex receiveMutex;  // one message taken at a time, so the bound holds exactly
  std::mutex awaitedMutex;
  std::map<std::string, std::string> awaitedResponders;  // by request id
};

}  // namespace ovra_mobile_kmp
