// Two accounts of one environment doing what a host does, over the simulated network.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/Attachment.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/AttestationRequest.hpp"
#include "ovra_ios_sdk/AttestationResponse.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/Fact.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/Signable.hpp"
#include "ovra_ios_sdk/core/OvraError.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "tests/support/TempDirectory.hpp"

using namespace std::chrono_literals;

namespace ovra {
namespace {

namespace kmp = ovra_mobile_kmp;
namespace kmptest = ovra_mobile_kmp::testing;

// Collects what a listener receives on the core's threads. The listener shares the inbox's state,
// so a call that comes late never writes to a test's ended stack.
struct Inbox {
  // State is held through a shared_ptr so that each listener copy keeps it alive. The mutex guards
  // messages because the listener appends on the core's threads while size() and at() read on the
  // test thread.
  struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Message>> messages;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  // The lambda captures a copy of the shared_ptr, not this, so the returned listener stays usable
  // after the Inbox is gone. Messages are appended in arrival order, so at(0) is the first one
  // received.
  Account::Listener listener() {
    return [state = state](std::shared_ptr<Message> message) {
      std::lock_guard lock(state->mutex);
      state->messages.push_back(std::move(message));
    };
  }
  std::size_t size() {
    std::lock_guard lock(state->mutex);
    return state->messages.size();
  }
  // This uses vector::at, so an index not yet received throws std::out_of_range instead of reading
  // past the end. Call waitFor first.
  std::shared_ptr<Message> at(std::size_t index) {
    std::lock_guard lock(state->mutex);
    return state->messages.at(index);
  }
  // Polls size() through runUntil until at least count messages have arrived, and returns what
  // runUntil reports. Because it waits for "at least", an extra message does not make it fail.
  bool waitFor(std::size_t count) {
    return dispatch::runUntil([&] { return size() >= count; });
  }
};

// The outcome an acknowledgement received, in state the acknowledgement shares.
struct AcknowledgementProbe {
  // called and error are kept separately because a null error means success. Only called tells "no
  // answer yet" apart from "answered without error".
  struct State {
    std::mutex mutex;
    bool called = false;
    std::exception_ptr error;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  // Like Inbox::listener, this captures the shared state, not the probe. error is stored before
  // called is set, both under the mutex, so once wait() sees called the error is final.
  Account::Acknowledgement callback() {
    return [state = state](std::exception_ptr received) {
      std::lock_guard lock(state->mutex);
      state->error = received;
      state->called = true;
    };
  }
  // Returns what runUntil reports once the acknowledgement has run, whatever its outcome. Read
  // error() afterwards: null means success.
  bool wait() {
    return dispatch::runUntil([&] {
      std::lock_guard lock(state->mutex);
      return state->called;
    });
  }
  std::exception_ptr error() {
    std::lock_guard lock(state->mutex);
    return state->error;
  }
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { kmptest::resetNetwork(); }
  void TearDown() override {
    // Every account made by registered() is closed, and each close is awaited, before the network
    // reset.
    for (auto& account : accounts) dispatch::awaitResult(account->close());
    kmptest::resetNetwork();
  }

  // Each account gets its own directory under the temporary storage, named after the person. The
  // account is recorded before any check, so TearDown closes it even if registration goes wrong.
  // Because the checks use EXPECT, the account is returned either way. The single attestation from
  // verifying a generated JPEG is passed to register_, and the identifier returned must equal what
  // identifier() reports afterwards.
  std::shared_ptr<Account> registered(Environment environment, const std::string& name) {
    auto account =
        Account::Builder().withEnvironment(environment).withStoragePath((storage / name).string()).build();
    accounts.push_back(account);
    const auto selfie = kmptest::makeJpeg();
    auto attestations = dispatch::awaitResult(AccountInternals::verifySelfieImage(*account, selfie));
    EXPECT_EQ(attestations.size(), 1u);
    auto identifier = dispatch::awaitResult(account->register_(selfie, attestations));
    EXPECT_TRUE(identifier);
    EXPECT_EQ(account->identifier(), identifier);
    return account;
  }

  // This is declared before accounts, and members are destroyed in reverse order, so the accounts
  // are released before the temporary directory is destroyed.
  testsupport::TempDirectory storage;
  std::vector<std::shared_ptr<Account>> accounts;
};

TEST_F(EndToEnd, ChatMessageWithAnAttachmentArrivesWithItsBytes) {
  auto alice = registered(Environment::sandbox, "alice");
  auto bob = registered(Environment::sandbox, "bob");
  Inbox bobMessages;
  bob->setOnMessageListener(bobMessages.listener());

  // The bytes 0x00, 0x7F, 0x80 and 0xFF cover zero and both sides of the high bit, so any text or
  // signed conversion along the way would change content().
  const Data photo{0x00, 0x7F, 0x80, 0xFF, 0x10};
  auto attachment =
      Attachment::Builder().withName("photo.bin").withData(photo).withContentType("image/x-test").build();
  auto message = ChatMessage::Builder()
                     .toIdentifier(*bob->identifier())
                     .withMessage("Hello Bob")
                     .withAttachments({attachment})
                     .build();
  AcknowledgementProbe acknowledgement;
  // The send future and the acknowledgement are separate outcomes. The future is awaited first;
  // then the acknowledgement is waited for and must carry no error.
  dispatch::awaitResult(alice->send(message, acknowledgement.callback()));
  ASSERT_TRUE(acknowledgement.wait());
  EXPECT_EQ(acknowledgement.error(), nullptr);

  ASSERT_TRUE(bobMessages.waitFor(1));
  auto received = std::dynamic_pointer_cast<ChatMessage>(bobMessages.at(0));
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->message(), "Hello Bob");
  EXPECT_EQ(received->fromIdentifier(), *alice->identifier());
  // The receiver sees a non-empty id even though the builder set none.
  EXPECT_FALSE(received->id().empty());
  auto attachments = received->attachments();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0]->name(), "photo.bin");
  EXPECT_EQ(attachments[0]->contentType(), "image/x-test");
  EXPECT_EQ(attachments[0]->content(), photo);
}

TEST_F(EndToEnd, AttestationRequestAnsweredWithMakeAttestationResponseAndAccept) {
  auto alice = registered(Environment::sandbox, "alice");
  auto bob = registered(Environment::sandbox, "bob");
  Inbox aliceResponses;
  alice->setOnResponseListener(aliceResponses.listener());
  // Bob's acknowledgement may come after Alice has the response: it is waited for on its own.
  AcknowledgementProbe answered;
  // The listener is stored in Bob's account, so it holds Bob only weakly; a shared_ptr would keep
  // Bob alive through his own listener. It runs on a core thread, where a failed ASSERT only
  // returns from the lambda, and the waits below then fail. Bob answers with all his attestations,
  // which after registered() is the single liveness attestation.
  bob->setOnRequestListener([weakBob = std::weak_ptr(bob),
                             acknowledgement = answered.callback()](std::shared_ptr<Message> message) {
    auto bob = weakBob.lock();
    ASSERT_NE(bob, nullptr);
    auto request = std::dynamic_pointer_cast<AttestationRequest>(message);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->facts().size(), 1u);
    EXPECT_EQ(request->facts()[0]->name(), "liveness");
    auto response = request->makeAttestationResponse(ResponseStatus::accepted, bob->attestations());
    bob->accept(response, acknowledgement);
  });

  auto fact = Fact::Builder().withName("liveness").withSource("selfie").build();
  auto request = AttestationRequest::Builder().toIdentifier(*bob->identifier()).withFacts({fact}).build();
  // With a null acknowledgement, the answer is seen only through Alice's response listener.
  dispatch::awaitResult(alice->send(request, nullptr));

  ASSERT_TRUE(aliceResponses.waitFor(1));
  ASSERT_TRUE(answered.wait());
  EXPECT_EQ(answered.error(), nullptr);
  auto response = std::dynamic_pointer_cast<AttestationResponse>(aliceResponses.at(0));
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->status(), ResponseStatus::accepted);
  // This ties the response to Alice's request: it must carry the id her request got when built.
  EXPECT_EQ(response->requestId(), request->id());
  EXPECT_EQ(response->fromIdentifier(), *bob->identifier());
  ASSERT_EQ(response->attestations().size(), 1u);
  // What Bob sent is his liveness attestation, and it verifies on Alice's side.
  EXPECT_TRUE(alice->verify(response->attestations()[0]));
}

TEST_F(EndToEnd, RejectSaysNoWithoutAttestations) {
  auto alice = registered(Environment::sandbox, "alice");
  auto bob = registered(Environment::sandbox, "bob");
  Inbox aliceResponses;
  alice->setOnResponseListener(aliceResponses.listener());
  bob->setOnRequestListener([weakBob = std::weak_ptr(bob)](std::shared_ptr<Message> message) {
    auto bob = weakBob.lock();
    ASSERT_NE(bob, nullptr);
    auto request = std::dynamic_pointer_cast<AttestationRequest>(message);
    // Bob hands reject an accepted response carrying his attestations. The test expects Alice to
    // receive rejected with no attestations, so reject overrides both.
    bob->reject(request->makeAttestationResponse(ResponseStatus::accepted, bob->attestations()), nullptr);
  });
  auto fact = Fact::Builder().withName("age").build();
  dispatch::awaitResult(alice->send(
      AttestationRequest::Builder().toIdentifier(*bob->identifier()).withFacts({fact}).build(), nullptr));
  ASSERT_TRUE(aliceResponses.waitFor(1));
  auto response = std::dynamic_pointer_cast<AttestationResponse>(aliceResponses.at(0));
  EXPECT_EQ(response->status(), ResponseStatus::rejected);
  EXPECT_TRUE(response->attestations().empty());
}

TEST_F(EndToEnd, UnknownRecipientAndOtherEnvironmentsGetNothing) {
  auto alice = registered(Environment::sandbox, "alice");
  auto carol = registered(Environment::staging, "carol");
  Inbox carolMessages;
  carol->setOnMessageListener(carolMessages.listener());

  // Two recipients must fail: an identifier no account registered, and Carol, who exists but in
  // staging while Alice is in sandbox. In each case the send future throws the core's
  // OvraException and the acknowledgement also receives an error.
  for (const auto& recipient : {std::string("ovra:00000000000000000000000000000000"), *carol->identifier()}) {
    SCOPED_TRACE(recipient);
    AcknowledgementProbe acknowledgement;
    auto message = ChatMessage::Builder().toIdentifier(recipient).withMessage("anyone?").build();
    EXPECT_THROW(dispatch::awaitResult(alice->send(message, acknowledgement.callback())), kmp::OvraException);
    ASSERT_TRUE(acknowledgement.wait());
    EXPECT_NE(acknowledgement.error(), nullptr);
  }
  // A message inside staging still arrives: Carol's listener works, Alice's messages never came.
  auto dave = registered(Environment::staging, "dave");
  dispatch::awaitResult(dave->send(
      ChatMessage::Builder().toIdentifier(*carol->identifier()).withMessage("hi").build(), nullptr));
  ASSERT_TRUE(carolMessages.waitFor(1));
  // Exactly one message is in Carol's inbox, and it came from Dave.
  EXPECT_EQ(carolMessages.size(), 1u);
  EXPECT_EQ(carolMessages.at(0)->fromIdentifier(), *dave->identifier());
}

TEST_F(EndToEnd, SignAndVerify) {
  auto alice = registered(Environment::sandbox, "alice");
  auto bob = registered(Environment::sandbox, "bob");
  auto signable = alice->sign("pay 10 to bob");
  ASSERT_NE(signable, nullptr);
  EXPECT_EQ(signable->payload(), "pay 10 to bob");
  EXPECT_EQ(signable->signer().ovraIdentifier, *alice->identifier());
  EXPECT_TRUE(alice->verify(signable));
  EXPECT_TRUE(bob->verify(signable));

  auto core = internal::ModelAccess::coreObject(*signable);
  // Reuses the signed value and signer of Alice's signature with another payload. Bob must reject
  // it, which shows the signature is checked against the payload.
  auto altered = std::make_shared<kmp::Signable>("pay 1000 to bob", core->signedValue(), core->signer());
  EXPECT_FALSE(bob->verify(internal::ModelAccess::make<Signable>(altered)));

  // Bob verifies an attestation that Alice made, and its fact value must be the one passed in.
  auto attestation = alice->makeOvraSignedAttestation("host", "email", "alice@example.org");
  ASSERT_NE(attestation, nullptr);
  EXPECT_EQ(attestation->fact()->value(), "alice@example.org");
  EXPECT_TRUE(bob->verify(attestation));
}

TEST_F(EndToEnd, StoreAndGetTheLatestRecord) {
  auto alice = registered(Environment::sandbox, "alice");
  // Two records are stored under the same key; the second has no MIME type. get returns the later
  // one, with isSensitive false since neither record set it. The empty braces are an empty
  // attestation list.
  alice->store(KeyValue::Builder().withKey("color").withValue("blue").withMime("text/plain").build());
  alice->store(KeyValue::Builder().withKey("color").withValue("green").build());
  auto record = alice->get("color", {});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->value(), "green");
  EXPECT_FALSE(record->isSensitive());
  // A key that was never stored gives nullptr, not an error.
  EXPECT_EQ(alice->get("size", {}), nullptr);
}

TEST_F(EndToEnd, UploadDownloadAndAnExpiredLink) {
  dispatch::testing::VirtualClock clock;
  auto alice = registered(Environment::sandbox, "alice");
  auto bob = registered(Environment::sandbox, "bob");
  // Text bytes followed by 0x00 and 0xFF, so the upload and download must keep binary content
  // intact.
  const Data content{'r', 'e', 'p', 'o', 'r', 't', 0x00, 0xFF};
  auto link = dispatch::awaitResult(
      alice->upload(DataObject::Builder().withData(content).withContentType("application/pdf").build()));
  ASSERT_TRUE(link);
  auto downloaded = dispatch::awaitResult(bob->download(*link));
  EXPECT_EQ(downloaded->content(), content);
  EXPECT_EQ(downloaded->contentType(), "application/pdf");

  // A copy of the working link with only its key replaced.
  auto wrongKey = *link;
  wrongKey.key = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  // Advancing the virtual clock by 25 hours puts the original link past its expiry. Both the
  // expired link and the wrong-key link must then fail with InvalidParameterError, and a download
  // that returns normally is recorded as a failure.
  clock.advanceBy(25h);
  for (const auto& candidate : {*link, wrongKey}) {
    try {
      dispatch::awaitResult(bob->download(candidate));
      ADD_FAILURE() << "download should fail";
    } catch (const OvraError& error) {
      EXPECT_EQ(error.errorCase(), OvraError::Case::InvalidParameterError);
    }
  }
}

}  // namespace
}  // namespace ovra
