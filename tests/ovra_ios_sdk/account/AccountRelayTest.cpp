/*
 * Feeds core messages straight into the account's three delivery channels (message, request and
 * response) and checks how the account converts them to SDK models and passes them on. Chats and
 * requests are converted only when a listener is set. Responses go to the response listener, and a
 * verification response also goes to a callback registered under its request id. flush() relies on
 * the single delivery thread to know that earlier deliveries are done. A core class the account
 * cannot convert stops the process with "invalid type".
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/AttestationResponse.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/VerificationResponse.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "tests/ovra_ios_sdk/account/InMemoryAccountTest.hpp"

namespace ovra {
namespace {

namespace kmp = ovra_mobile_kmp;
namespace kmptest = ovra_mobile_kmp::testing;

// A core message of a class that is none of the five kinds.
class ForeignCoreMessage : public kmp::Message {
 public:
  // The argument order is id, then the recipient, then the sender, as in coreChat.
  ForeignCoreMessage() : kmp::Message("foreign-1", "to", "from") {}
};

// Arguments are the id, recipient "ovra:me", sender "ovra:peer", the text and no attachments. The
// tests read the sender back as fromIdentifier.
std::shared_ptr<kmp::Message> coreChat(const std::string& id, const std::string& text = "hello") {
  return std::make_shared<kmp::ChatMessage>(id, "ovra:me", "ovra:peer", text,
                                            std::vector<std::shared_ptr<kmp::Attachment>>{});
}

// The first argument is the request id that the callback table is keyed by. The status is verified
// and there are no attestations.
std::shared_ptr<kmp::Message> coreVerificationResponse(const std::string& requestId) {
  return std::make_shared<kmp::VerificationResponse>(requestId, "ovra:me", "ovra:verifier", kmp::ResponseStatus::verified,
                                                     std::vector<std::shared_ptr<kmp::Attestation>>{});
}

std::shared_ptr<kmp::Message> coreAttestationResponse(const std::string& requestId) {
  return std::make_shared<kmp::AttestationResponse>(requestId, "ovra:me", "ovra:peer", kmp::ResponseStatus::accepted,
                                                    std::vector<std::shared_ptr<kmp::Attestation>>{});
}

class Relays : public InMemoryAccountTest {
 protected:

  // This is the account's underlying core object, which kmptest::deliver feeds as if the messages
  // came from the network.
  kmp::Account& core() { return *AccountInternals::coreAccount(*account); }

  // Waits until everything delivered so far has been relayed: one delivery thread serves all three
  // channels in order, so a marker on the response channel (which needs no other listener) comes last.
  void flush() {
    std::atomic<bool> seen{false};
    // flush replaces whatever response listener is set and clears it on return, so a test cannot
    // keep its own response listener across a flush. The marker's request id "flush" has no
    // registered callback.
    account->setOnResponseListener([&](std::shared_ptr<Message> message) {
      auto response = std::dynamic_pointer_cast<AttestationResponse>(message);
      if (response && response->requestId() == "flush") seen = true;
    });
    kmptest::deliver(core(), kmptest::Channel::response, coreAttestationResponse("flush"));
    ASSERT_TRUE(dispatch::runUntil([&] { return seen.load(); }));
    account->setOnResponseListener(nullptr);
  }
};

// There are no assertions beyond flush: the test passes by surviving it, since converting either
// foreign message would stop the process.
TEST_F(Relays, WithoutAListenerMessagesAndRequestsAreDroppedUnconverted) {
  // A foreign class would stop the process if it were converted.
  kmptest::deliver(core(), kmptest::Channel::message, std::make_shared<ForeignCoreMessage>());
  kmptest::deliver(core(), kmptest::Channel::request, std::make_shared<ForeignCoreMessage>());
  flush();
}

TEST_F(Relays, ChatMessageReachesTheListenerOnTheCoreThreadAsANewModel) {
  std::mutex mutex;
  std::vector<std::shared_ptr<Message>> received;
  std::atomic<bool> onMain{false};
  account->setOnMessageListener([&](std::shared_ptr<Message> message) {
    if (dispatch::isMainThread()) onMain = true;
    std::lock_guard lock(mutex);
    received.push_back(std::move(message));
  });
  // The same core object is delivered twice.
  auto coreMessage = coreChat("m-1", "hi there");
  kmptest::deliver(core(), kmptest::Channel::message, coreMessage);
  kmptest::deliver(core(), kmptest::Channel::message, coreMessage);
  ASSERT_TRUE(dispatch::runUntil([&] {
    std::lock_guard lock(mutex);
    return received.size() == 2;
  }));
  // onMain is set if any call ran on the main thread. It must stay false because relaying happens
  // on the core's thread.
  EXPECT_FALSE(onMain);
  auto chat = std::dynamic_pointer_cast<ChatMessage>(received[0]);
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->id(), "m-1");
  EXPECT_EQ(chat->message(), "hi there");
  EXPECT_EQ(chat->fromIdentifier(), "ovra:peer");
  EXPECT_NE(received[0], received[1]);  // every delivery makes a new model

  // With the listener cleared, a foreign message is dropped without conversion, so the process
  // lives and the count stays at 2.
  account->setOnMessageListener(nullptr);
  kmptest::deliver(core(), kmptest::Channel::message, std::make_shared<ForeignCoreMessage>());
  flush();
  std::lock_guard lock(mutex);
  EXPECT_EQ(received.size(), 2u);
}

TEST_F(Relays, VerificationResponseReachesItsCallbackWithOrWithoutAListener) {
  std::mutex mutex;
  std::vector<std::shared_ptr<Message>> viaCallback;
  // The callback receives a std::any holding a shared_ptr<Message>. any_cast throws bad_any_cast
  // if it holds any other type.
  AccountInternals::setResponseCallback(*account, "req-1", [&](std::any response) {
    std::lock_guard lock(mutex);
    viaCallback.push_back(std::any_cast<std::shared_ptr<Message>>(response));
  });
  auto count = [&] {
    std::lock_guard lock(mutex);
    return viaCallback.size();
  };

  // This first delivery comes with no response listener set and still reaches the callback.
  kmptest::deliver(core(), kmptest::Channel::response, coreVerificationResponse("req-1"));
  ASSERT_TRUE(dispatch::runUntil([&] { return count() == 1; }));

  // With a listener: the listener and the entry get the same object; the entry stays.
  std::vector<std::shared_ptr<Message>> viaListener;
  account->setOnResponseListener([&](std::shared_ptr<Message> message) {
    std::lock_guard lock(mutex);
    viaListener.push_back(std::move(message));
  });
  kmptest::deliver(core(), kmptest::Channel::response, coreVerificationResponse("req-1"));
  // No entry for this one, and an attestation response never consults the table.
  kmptest::deliver(core(), kmptest::Channel::response, coreVerificationResponse("req-2"));
  // Trace: the first req-1 reached the callback alone. From here, req-1 goes to both, while req-2
  // and the attestation response carrying req-1 go to the listener only. That makes 3 for the
  // listener and 2 for the callback.
  kmptest::deliver(core(), kmptest::Channel::response, coreAttestationResponse("req-1"));
  ASSERT_TRUE(dispatch::runUntil([&] {
    std::lock_guard lock(mutex);
    return viaListener.size() == 3;
  }));
  std::lock_guard lock(mutex);
  ASSERT_EQ(viaCallback.size(), 2u);
  // Equal pointers show that the listener and the callback share one converted object.
  EXPECT_EQ(viaCallback[1], viaListener[0]);
  EXPECT_NE(std::dynamic_pointer_cast<VerificationResponse>(viaCallback[1]), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<AttestationResponse>(viaListener[2]), nullptr);
}

using RelaysDeathTest = Relays;

TEST_F(RelaysDeathTest, AForeignClassStopsTheProcessWhenItIsConverted) {
  // The response channel converts even with no listener set, so this delivery stops the process.
  // The never-true runUntil keeps the child waiting up to 30 seconds for the delivery thread,
  // because a statement that ends normally fails the death test.
  EXPECT_DEATH(
      {
        kmptest::deliver(core(), kmptest::Channel::response, std::make_shared<ForeignCoreMessage>());
        dispatch::runUntil([] { return false; }, std::chrono::seconds(30));
      },
      "Fatal error: invalid type");
  // On the message channel, conversion happens only with a listener, so one is set first.
  EXPECT_DEATH(
      {
        account->setOnMessageListener([](std::shared_ptr<Message>) {});
        kmptest::deliver(core(), kmptest::Channel::message, std::make_shared<ForeignCoreMessage>());
        dispatch::runUntil([] { return false; }, std::chrono::seconds(30));
      },
      "Fatal error: invalid type");
}

TEST_F(Relays, ListenersMaySwapWhileTheCoreDelivers) {
  std::atomic<int> delivered{0};
  std::atomic<bool> stop{false};
  AccountInternals::setResponseCallback(*account, "r", [&](std::any) { ++delivered; });
  // Repeatedly replaces and clears both listeners and re-registers the callback for "r" while
  // deliveries run. The entry for "r" exists before the thread starts and is only ever replaced,
  // so each verification response finds a counting callback.
  std::thread swapper([&] {
    while (!stop) {
      account->setOnMessageListener([&](std::shared_ptr<Message>) { ++delivered; });
      account->setOnMessageListener(nullptr);
      account->setOnResponseListener([&](std::shared_ptr<Message>) { ++delivered; });
      AccountInternals::setResponseCallback(*account, "r", [&](std::any) { ++delivered; });
      account->setOnResponseListener(nullptr);
    }
  });
  // Sends 300 chats and 300 verification responses. Chats and responses may also reach a counting
  // listener in between, which is why the check is "at least 300".
  for (int i = 0; i < 300; ++i) {
    kmptest::deliver(core(), kmptest::Channel::message, coreChat("c" + std::to_string(i)));
    kmptest::deliver(core(), kmptest::Channel::response, coreVerificationResponse("r"));
  }
  stop = true;
  swapper.join();
  // After the swapper stops, flush waits until every delivery is relayed before delivered is read.
  // Its marker is an attestation response, so it is never counted.
  flush();
  EXPECT_GE(delivered.load(), 300);  // every verification response reached its entry
}

}  // namespace
}  // namespace ovra
