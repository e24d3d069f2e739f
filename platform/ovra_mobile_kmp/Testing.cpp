/*
 * Gives tests four ways into the core: handing a message to an account's delivery queue, running
 * the SDK-wide hooks on a core task, clearing those hooks, and resetting the simulated network.
 * Delivery reaches the account's Impl through AccountAccess and leaves the work to its enqueue.
 * Each hook runner reads the hook installed on the OvraSdkKMP companion at the moment of the call
 * and runs it inside dispatch::startTask, so an empty hook shows up as a failed future rather than
 * as a throw from the call.
 */
#include "platform/ovra_mobile_kmp/Testing.hpp"

#include <stdexcept>

#include "platform/ovra_mobile_kmp/AccountImpl.hpp"
#include "platform/ovra_mobile_kmp/Jpeg.hpp"
#include "platform/ovra_mobile_kmp/MessageAccess.hpp"
#include "platform/ovra_mobile_kmp/Network.hpp"
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"
#include "platform/ovra_mobile_kmp/Store.hpp"

namespace ovra_mobile_kmp {

class AccountAccess {
 public:
  // The account's Impl is reached here because deliver needs its enqueue.
  static Account::Impl& impl(Account& account) { return *account.impl_; }
};

namespace testing {
namespace {

// The hook is copied when runHook is called, so setting or clearing hooks afterwards does not
// change the task that was started. The empty check runs inside the task, so a missing hook fails
// the returned future with HOOK_FAILED instead of throwing to the caller.
template <class Hook, class Call>
auto runHook(Hook hook, Call call) {
  return dispatch::startTask([hook = std::move(hook), call = std::move(call)] {
    if (!hook) throw OvraException(Errors::HOOK_FAILED, "no hook is installed");
    return call(hook);
  });
}

}  // namespace

void deliver(Account& account, Channel channel, std::shared_ptr<Message> message) {
  AccountAccess::impl(account).enqueue(channel, std::move(message));
}

// A null message throws before any channel is chosen.
void deliver(Account& account, std::shared_ptr<Message> message) {
  if (!message) throw std::invalid_argument("no message to deliver");
  // Left unset here; each branch below either sets it or throws.
  Channel channel;
  // ChatMessage is tested first and goes to the message channel; any other message needs
  // MessageAccess to call it a request or a response.
  if (dynamic_cast<const ChatMessage*>(message.get())) {
    channel = Channel::message;
  } else if (MessageAccess::isRequest(*message)) {
    channel = Channel::request;
  } else if (MessageAccess::isResponse(*message)) {
    channel = Channel::response;
  } else {
    // A message of another class must go through the overload that names the channel.
    throw std::invalid_argument("the message is none of the five kinds; name its channel");
  }
  deliver(account, channel, std::move(message));
}

dispatch::Future<void> runDebugLog(std::string message) {
  // The message is moved into the task, so it lives until the hook has run on the core thread.
  return runHook(OvraSdkKMP::companion().debugLog(),
                 [message = std::move(message)](const OvraSdkKMP::DebugLog& hook) { hook(message); });
}

dispatch::Future<void> runErrorLog(std::string message, std::shared_ptr<Throwable> error) {
  return runHook(OvraSdkKMP::companion().errorLog(),
                 [message = std::move(message), error = std::move(error)](const OvraSdkKMP::ErrorLog& hook) {
                   hook(message, error);
                 });
}

dispatch::Future<std::map<std::string, std::string>> runAttestationInfo() {
  return runHook(OvraSdkKMP::companion().attestationInfo(),
                 [](const OvraSdkKMP::AttestationInfo& hook) { return hook(); });
}

dispatch::Future<std::vector<std::string>> runDivideBackupKeys(std::shared_ptr<ByteArray> key) {
  return runHook(OvraSdkKMP::companion().divideBackupKeys(),
                 [key = std::move(key)](const OvraSdkKMP::DivideBackupKeys& hook) { return hook(key); });
}

dispatch::Future<std::shared_ptr<ByteArray>> runCombineBackupKeys(std::string first, std::string second,
                                                                  std::string third) {
  return runHook(OvraSdkKMP::companion().combineBackupKeys(),
                 [first = std::move(first), second = std::move(second), third = std::move(third)](
                     const OvraSdkKMP::CombineBackupKeys& hook) { return hook(first, second, third); });
}

// setupLog({}, {}) clears the debug and error logs in one call; the other three hooks each have
// their own setter.
void clearHooks() {
  auto& hooks = OvraSdkKMP::companion();
  hooks.setupLog({}, {});
  hooks.setOnAttatestationInfo({});
  hooks.setOnDivideBackupKeys({});
  hooks.setOnCombineBackupKeys({});
}

// The network state is forgotten first, then the memory store and then the queued scripts; a
// recorder that is already active keeps recording.
void resetNetwork() {
  detail::Network::resetAll();
  detail::Store::forgetMemoryStore();
  clearScripts();
}

// Encoding is left to jpeg::encodeGrey; the header's defaults make 16 by 16.
std::vector<std::uint8_t> makeJpeg(int width, int height) { return jpeg::encodeGrey(width, height); }

}  // namespace testing
}  // namespace ovra_mobile_kmp
