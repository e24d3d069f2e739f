/*
 * Tests how registered accounts exchange messages: chats with attachments, attestation and
 * verification requests and responses, delivery order, refused sends, delivery held in the
 * background, removed relays, and closing. The fixture registers two accounts in
 * Environment::staging and installs a Listener on each. Its three Inboxes record every message
 * handed to the message, request and response relays, with the thread it came on. Tests send
 * through one account, or inject with testing::deliver, then wait on the other's Inbox. Because
 * relays run off the calling thread, every check first waits for a count with waitFor before
 * reading values.
 */
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"
#include "tests/platform/ovra_mobile_kmp/CoreFixture.hpp"
#include "tests/support/ForeignExceptions.hpp"

namespace ovra_mobile_kmp::test {
namespace {

using Attachments = std::vector<std::shared_ptr<Attachment>>;

// Two registered accounts of one environment whose relays collect what arrives.
class CoreMessagingTest : public CoreTest {
 protected:
  // One handover as the relay saw it: the message, the id of the thread that ran the relay, and
  // whether that thread was the main one.
  struct Received {
    std::shared_ptr<Message> message;
    std::thread::id thread;
    bool onMain;
  };
  // install replaces all three relays of the account with lambdas that capture this, so a Listener
  // must outlive any delivery to that account.
  struct Listener {
    Inbox<Received> messages, requests, responses;
    void install(Account& account) {
      account.setOnMessage([this](std::shared_ptr<Message> m) {
        messages.add({m, std::this_thread::get_id(), dispatch::isMainThread()});
      });
      account.setOnRequest([this](std::shared_ptr<Message> m) {
        requests.add({m, std::this_thread::get_id(), dispatch::isMainThread()});
      });
      account.setOnResponse([this](std::shared_ptr<Message> m) {
        responses.add({m, std::this_thread::get_id(), dispatch::isMainThread()});
      });
    }
  };

  // Both identifiers are dereferenced straight away; registeredAccount leaves them set, and every
  // test relies on them.
  void SetUp() override {
    CoreTest::SetUp();
    alice_ = registeredAccount("alice", Environment::staging, 16);
    bob_ = registeredAccount("bob", Environment::staging, 24);
    aliceId_ = *alice_->identifier();
    bobId_ = *bob_->identifier();
    aliceHears_.install(*alice_);
    bobHears_.install(*bob_);
  }

  // Builds a ChatMessage with an empty id and an empty sender. send fills both in, as the first
  // test checks.
  std::shared_ptr<ChatMessage> chat(const std::string& to, const std::string& text,
                                    Attachments attachments = {}) {
    return std::make_shared<ChatMessage>("", to, "", text, std::move(attachments));
  }

  std::shared_ptr<Account> alice_, bob_;
  std::string aliceId_, bobId_;
  Listener aliceHears_, bobHears_;
};

TEST_F(CoreMessagingTest, AChatMessageArrivesWithItsAttachmentsOnADeliveryThread) {
  auto attachment = std::make_shared<Attachment>(toByteArray({0x00, 0x80, 0xFF}), "image/png", "dot.png");
  auto message = chat(bobId_, "hello", {attachment});
  Inbox<std::exception_ptr> acknowledgements;
  Inbox<bool> acknowledgedOnCaller;
  auto caller = std::this_thread::get_id();
  // The acknowledgement records whether it ran on the calling thread or the main thread; the test
  // expects neither.
  auto sent = alice_->send(message, [&, caller](std::exception_ptr error) {
    acknowledgedOnCaller.add(std::this_thread::get_id() == caller || dispatch::isMainThread());
    acknowledgements.add(error);
  });
  // Id and sender are known when the call returns.
  EXPECT_EQ(aliceId_, message->fromIdentifier());
  EXPECT_EQ(32u, message->id().size());
  // failureOf gives "none" for a result that succeeded; this convention is used throughout.
  EXPECT_EQ("none", failureOf(sent));
  ASSERT_TRUE(acknowledgements.waitFor(1));
  EXPECT_EQ(nullptr, acknowledgements.values()[0]);
  EXPECT_EQ(std::vector<bool>{false}, acknowledgedOnCaller.values());

  ASSERT_TRUE(bobHears_.messages.waitFor(1));
  auto received = bobHears_.messages.values()[0];
  EXPECT_FALSE(received.onMain);
  // The relay ran on a thread other than the test's, which confirms delivery is asynchronous.
  EXPECT_NE(std::this_thread::get_id(), received.thread);
  auto arrived = std::dynamic_pointer_cast<ChatMessage>(received.message);
  ASSERT_NE(nullptr, arrived);
  EXPECT_EQ(message->id(), arrived->id());
  EXPECT_EQ(aliceId_, arrived->fromIdentifier());
  EXPECT_EQ(bobId_, arrived->toIdentifier());
  EXPECT_EQ("hello", arrived->message());
  ASSERT_EQ(1u, arrived->attachments().size());
  EXPECT_EQ("dot.png", arrived->attachments()[0]->name());
  EXPECT_EQ("image/png", arrived->attachments()[0]->contentType());
  EXPECT_EQ((std::vector<std::uint8_t>{0x00, 0x80, 0xFF}), arrived->attachments()[0]->content()->toNSData());
  // The recipient's copy shares no bytes with the sender's.
  EXPECT_NE(attachment->content(), arrived->attachments()[0]->content());
  // The sender's own relays hear nothing of what it sends.
  EXPECT_TRUE(aliceHears_.messages.values().empty());
}

// 200 sends in a row, with no waiting between them, must reach the relay in the order they were
// made.
TEST_F(CoreMessagingTest, OneSendersMessagesArriveInOrder) {
  constexpr int count = 200;
  for (int i = 0; i < count; ++i) alice_->send(chat(bobId_, std::to_string(i)), {});
  ASSERT_TRUE(bobHears_.messages.waitFor(count));
  auto received = bobHears_.messages.values();
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(std::to_string(i), std::dynamic_pointer_cast<ChatMessage>(received[i].message)->message());
  }
}

// A host's listener may throw anything: each throw is logged as the relay's failure with the text it
// carries, and the next message is delivered as usual.
TEST_F(CoreMessagingTest, WhatARelayThrowsIsLoggedAndTheNextMessageArrives) {
  auto logs = captureLogs();
  const auto foreign = testsupport::foreignExceptions();
  // The call counter is shared and atomic because the relay runs on a delivery thread. Calls 0 to
  // size − 1 each raise one of the prepared foreign exceptions.
  auto calls = std::make_shared<std::atomic<std::size_t>>(0);
  Inbox<std::string> kept;
  bob_->setOnMessage([&foreign, calls, &kept](std::shared_ptr<Message> message) {
    const auto call = (*calls)++;
    if (call < foreign.size()) foreign[call].raise();
    kept.add(std::dynamic_pointer_cast<ChatMessage>(message)->message());
  });
  // One message more than there are throws is sent, so only the last one, numbered foreign.size(),
  // runs the relay to its end and reaches kept.
  for (std::size_t i = 0; i <= foreign.size(); ++i) alice_->send(chat(bobId_, std::to_string(i)), {});
  ASSERT_TRUE(kept.waitFor(1));
  EXPECT_EQ(kept.values(), std::vector<std::string>{std::to_string(foreign.size())});

  std::vector<std::string> expected;
  for (const auto& thrown : foreign) {
    // A throw that is no std::exception, or one without a text, has the core's own words.
    const bool hasText = thrown.text != "unknown error";
    // For example, a thrown std::runtime_error whose text is "boom" must appear as "error: A relay
    // failed / Throwable: boom".
    expected.push_back("error: A relay failed / Throwable: " + (hasText ? thrown.text : "unknown failure"));
  }
  // Each throw must give exactly one log line, in the order the throws happened.
  ASSERT_TRUE(logs->waitFor(expected.size()));
  EXPECT_EQ(logs->values(), expected);
}

// Every refused send fails its returned result and also passes that same exception_ptr to its
// acknowledgement, so a caller learns of the failure by either path.
TEST_F(CoreMessagingTest, UndeliverableMessagesFailTheSendAndTheAcknowledgement) {
  // elsewhere is registered in production, so its identifier is unknown to senders in staging.
  auto elsewhere = registeredAccount("carol", Environment::production, 20);
  auto closed = registeredAccount("dave", Environment::staging, 28);
  auto closedId = *closed->identifier();
  await(closed->close());
  auto unregistered = createdAccount("erin");
  // The account behind gone is destroyed without close(), so its identifier was real but nothing
  // listens for it any more.
  auto gone = registeredAccount("frank", Environment::staging, 32);
  auto goneId = *gone->identifier();
  gone.reset();  // dropped without close()

  struct Case {
    const char* name;
    std::shared_ptr<Account> sender;
    std::shared_ptr<Message> message;
    std::string failure;
  } cases[] = {
      {"unknown recipient", alice_, chat("ovra:00000000000000000000000000000000", "hi"),
       Errors::UNKNOWN_RECIPIENT},
      {"recipient in another environment", alice_, chat(*elsewhere->identifier(), "hi"),
       Errors::UNKNOWN_RECIPIENT},
      {"closed recipient", alice_, chat(closedId, "hi"), Errors::UNKNOWN_RECIPIENT},
      {"recipient whose account is gone", alice_, chat(goneId, "hi"), Errors::UNKNOWN_RECIPIENT},
      {"unregistered sender", unregistered, chat(bobId_, "hi"), Errors::NOT_REGISTERED},
      {"someone else's name as sender", alice_,
       std::make_shared<ChatMessage>("", bobId_, bobId_, "spoof", Attachments{}), Errors::INVALID_ARGUMENT},
      {"closed sender", closed, chat(bobId_, "hi"), Errors::ACCOUNT_CLOSED},
      {"no message", alice_, nullptr, Errors::INVALID_ARGUMENT},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    Inbox<std::exception_ptr> acknowledgements;
    // The acknowledgement is given in every case, even when send refuses the message at once.
    auto sent =
        item.sender->send(item.message, [&](std::exception_ptr error) { acknowledgements.add(error); });
    EXPECT_EQ(item.failure, failureOf(sent));
    ASSERT_TRUE(acknowledgements.waitFor(1));
    EXPECT_EQ(sent.error(), acknowledgements.values()[0]);
  }
  // None of the refused sends may reach bob_'s message relay.
  EXPECT_TRUE(bobHears_.messages.values().empty());
}

// A request reaches bob_'s request relay. bob_'s accept then sends the response to alice_'s
// response relay with bob_'s own signed attestation, which alice_ can verify and keeps.
TEST_F(CoreMessagingTest, RequestsAndResponsesTravelOnTheirOwnRelays) {
  auto request = std::make_shared<AttestationRequest>("", bobId_, "",
                                                      std::vector{std::make_shared<Fact>("", "age", "")});
  await(alice_->send(request, {}));
  ASSERT_TRUE(bobHears_.requests.waitFor(1));
  auto arrived = std::dynamic_pointer_cast<AttestationRequest>(bobHears_.requests.values()[0].message);
  ASSERT_NE(nullptr, arrived);
  EXPECT_EQ("age", arrived->facts().at(0)->name());

  auto attestation = bob_->makeOvraSignedAttestation("bob", "age", "over 18");
  // The constructor order is request id, recipient, sender, so the request's sender becomes the
  // response's recipient.
  auto answer =
      std::make_shared<AttestationResponse>(arrived->id(), arrived->fromIdentifier(), arrived->toIdentifier(),
                                            ResponseStatus::accepted, std::vector{attestation});
  await(bob_->accept(answer, {}));
  ASSERT_TRUE(aliceHears_.responses.waitFor(1));
  auto response = std::dynamic_pointer_cast<AttestationResponse>(aliceHears_.responses.values()[0].message);
  ASSERT_NE(nullptr, response);
  EXPECT_EQ(request->id(), response->requestId());
  EXPECT_EQ(ResponseStatus::accepted, response->status());
  ASSERT_EQ(1u, response->attestations().size());
  EXPECT_TRUE(alice_->verify(response->attestations()[0]));
  // What a response carries is held by the recipient, after what it held before.
  auto held = alice_->attestations();
  // The last held attestation is the one received; anything held before stays ahead of it.
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(attestation->id(), held.back()->id());
  EXPECT_TRUE(aliceHears_.messages.values().empty());
  EXPECT_TRUE(aliceHears_.requests.values().empty());
}

// A response leaves its attestations only with the account that sent the request, and only when it
// comes from the request's recipient: one that nobody asked for, that answers another account's
// request, or that someone else sends in the recipient's place reaches the relay and nothing more.
TEST_F(CoreMessagingTest, OnlyResponsesToOwnRequestsLeaveAttestations) {
  // carol's request to bob_ supplies a real request id that alice_ never sent. heldBefore is taken
  // after both requests, so only responses can change the count.
  auto carol = registeredAccount("carol", Environment::staging, 20);
  auto carolsRequest = std::make_shared<AttestationRequest>(
      "", bobId_, "", std::vector{std::make_shared<Fact>("", "age", "")});
  await(carol->send(carolsRequest, {}));
  auto toBob = std::make_shared<AttestationRequest>("", bobId_, "",
                                                    std::vector{std::make_shared<Fact>("", "age", "")});
  await(alice_->send(toBob, {}));
  const std::size_t heldBefore = alice_->attestations().size();
  struct Case {
    const char* name;
    std::string requestId;
    // make is a plain function pointer; the capture-less lambdas below convert to it.
    std::shared_ptr<Message> (*make)(std::string requestId, std::string to, std::string from,
                                     std::shared_ptr<Attestation> attestation);
    bool kept;
    Account* responder;
  };
  auto attestation = [](std::string requestId, std::string to, std::string from,
                        std::shared_ptr<Attestation> a) {
    return std::shared_ptr<Message>(
        std::make_shared<AttestationResponse>(std::move(requestId), std::move(to), std::move(from),
                                              ResponseStatus::accepted, std::vector{std::move(a)}));
  };
  auto verification = [](std::string requestId, std::string to, std::string from,
                         std::shared_ptr<Attestation> a) {
    return std::shared_ptr<Message>(
        std::make_shared<VerificationResponse>(std::move(requestId), std::move(to), std::move(from),
                                               ResponseStatus::verified, std::vector{std::move(a)}));
  };
  // The cases share alice_ and run in order. Only the last should add an attestation, so kept
  // grows once and the expected count follows from it.
  const Case cases[] = {
      {"nobody asked", "request-nobody-sent", attestation, false, bob_.get()},
      {"a verification nobody asked for", "request-nobody-sent", verification, false, bob_.get()},
      {"another account's request", carolsRequest->id(), attestation, false, bob_.get()},
      {"its own request, answered by another than its recipient", toBob->id(), attestation, false,
       carol.get()},
      {"its own request", toBob->id(), attestation, true, bob_.get()},
  };
  std::size_t responses = 0, kept = 0;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // Each attestation's value is the case's name, so attestations from different cases never look
    // alike.
    auto given = item.responder->makeOvraSignedAttestation("bob", "age", item.name);
    await(item.responder->accept(item.make(item.requestId, aliceId_, *item.responder->identifier(), given),
                                 {}));
    // Every response reaches alice_'s relay whether or not its attestations are kept. Waiting for
    // one more response per case lets the loop check the held list only after that case has been
    // handled.
    ASSERT_TRUE(aliceHears_.responses.waitFor(++responses));
    if (item.kept) ++kept;
    auto held = alice_->attestations();
    ASSERT_EQ(heldBefore + kept, held.size());
    if (item.kept) {
      EXPECT_EQ(given->id(), held.back()->id());
    }
  }
}

// Rejecting says no: the recipient sees `rejected` and no attestations, whatever the response held.
TEST_F(CoreMessagingTest, ARejectionArrivesRejectedWithoutAttestations) {
  // Both responses carry an attestation and a positive status; reject must still send them as
  // rejected with no attestations.
  auto attestation = bob_->makeOvraSignedAttestation("bob", "age", "over 18");
  auto attestationResponse = std::make_shared<AttestationResponse>(
      "request-1", aliceId_, bobId_, ResponseStatus::accepted, std::vector{attestation});
  auto verificationResponse = std::make_shared<VerificationResponse>(
      "request-2", aliceId_, bobId_, ResponseStatus::verified, std::vector{attestation});
  await(bob_->reject(attestationResponse, {}));
  await(bob_->reject(verificationResponse, {}));
  ASSERT_TRUE(aliceHears_.responses.waitFor(2));
  auto first = std::dynamic_pointer_cast<AttestationResponse>(aliceHears_.responses.values()[0].message);
  auto second = std::dynamic_pointer_cast<VerificationResponse>(aliceHears_.responses.values()[1].message);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ("request-1", first->requestId());
  EXPECT_EQ(ResponseStatus::rejected, first->status());
  EXPECT_TRUE(first->attestations().empty());
  EXPECT_EQ("request-2", second->requestId());
  EXPECT_EQ(ResponseStatus::rejected, second->status());
  EXPECT_TRUE(second->attestations().empty());
  // The caller's response is not changed.
  EXPECT_EQ(ResponseStatus::accepted, attestationResponse->status());
  EXPECT_EQ(1u, alice_->attestations().size());  // only the registration's liveness
}

// accept and reject take only response messages; a chat message or a request fails with
// INVALID_ARGUMENT.
TEST_F(CoreMessagingTest, OnlyResponsesCanBeAcceptedOrRejected) {
  EXPECT_EQ(Errors::INVALID_ARGUMENT, failureOf(bob_->accept(chat(aliceId_, "hi"), {})));
  EXPECT_EQ(
      Errors::INVALID_ARGUMENT,
      failureOf(bob_->reject(
          std::make_shared<AttestationRequest>("", aliceId_, "", std::vector<std::shared_ptr<Fact>>{}), {})));
}

// Each verification request is sent by a fresh registered account. Its answer comes back on that
// same account's response relay, only after the send has been acknowledged, and names that account
// as recipient.
TEST_F(CoreMessagingTest, TheVerifierAnswersAfterTheSend) {
  // Wraps raw bytes in a DataObject to serve as one named proof.
  auto proof = [](std::vector<std::uint8_t> data) {
    auto object = std::make_shared<DataObject>();
    object->setData(toByteArray(data));
    return object;
  };
  auto full = proof({1, 2, 3});
  auto placeholder = proof({0});
  nfcpassport::PassportDetails details;
  details.surname = "Eriksson";
  details.documentNumber = "L898902C3";
  details.dateOfBirth = "740812";
  details.dateOfExpiry = "320415";
  details.faceJpeg = testing::makeJpeg(16, 16);
  // issue builds a passport from the details. Its SOD, DG1 and DG2 files, with a separate selfie,
  // make up the complete set of proofs.
  auto passport = nfcpassport::VirtualPassport::issue(details);
  auto file = [&](nfcpassport::DataGroupId id) { return proof(passport->files().at(id)); };
  auto sod = file(nfcpassport::DataGroupId::SOD), dg1 = file(nfcpassport::DataGroupId::DG1);
  auto dg2 = file(nfcpassport::DataGroupId::DG2), selfie = proof(testing::makeJpeg(32, 24));
  using Proofs = std::map<std::string, std::shared_ptr<DataObject>>;
  Proofs complete{{"sod", sod}, {"dg1", dg1}, {"dg2", dg2}, {"selfie_image", selfie}};
  // The trailing underscore avoids the keyword unsigned. Every proof is the same three arbitrary
  // bytes.
  Proofs unsigned_{{"sod", full}, {"dg1", full}, {"dg2", full}, {"selfie_image", full}};
  Proofs withPlaceholders{
      {"sod", placeholder}, {"dg1", placeholder}, {"dg2", placeholder}, {"selfie_image", selfie}};
  // The selfie_image proof is replaced by an mrz one, so there are still four entries but no
  // selfie.
  Proofs withoutSelfie{{"sod", sod}, {"dg1", dg1}, {"dg2", dg2}, {"mrz", full}};
  Proofs oneEmpty{{"sod", sod}, {"dg1", proof({})}, {"dg2", dg2}, {"selfie_image", selfie}};

  struct Case {
    const char* name;
    bool devMode;
    std::optional<std::string> recipient;
    Proofs proofs;
    ResponseStatus status;
  } cases[] = {
      {"all four proofs of a genuine passport", false, std::nullopt, complete, ResponseStatus::verified},
      {"four proofs that are no passport", false, std::nullopt, unsigned_, ResponseStatus::rejected},
      {"one-byte placeholders", false, std::nullopt, withPlaceholders, ResponseStatus::rejected},
      {"no selfie proof", false, std::nullopt, withoutSelfie, ResponseStatus::rejected},
      {"an empty proof", false, std::nullopt, oneEmpty, ResponseStatus::rejected},
      {"an empty recipient", false, std::string(), complete, ResponseStatus::verified},
      {"placeholders in development mode", true, std::nullopt, withPlaceholders, ResponseStatus::verified},
  };
  int answered = 0;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    Inbox<std::shared_ptr<Message>> responses;
    Inbox<int> acknowledged;
    // A new account per case, named after the count of cases answered so far, so each case has its
    // own name and its own response relay.
    auto account = registeredAccount("verifier" + std::to_string(answered));
    if (item.devMode) account->setDevMode(DevMode::enabled);
    account->setOnResponse([&](std::shared_ptr<Message> message) {
      // The send has completed (and acknowledged) before the answer arrives.
      EXPECT_EQ(1u, acknowledged.values().size());
      responses.add(message);
    });
    auto request = std::make_shared<VerificationRequest>(item.recipient, "passport", item.proofs);
    std::string requestId = request->id();
    EXPECT_FALSE(requestId.empty());
    await(account->send(request, [&](std::exception_ptr) { acknowledged.add(1); }));
    ASSERT_TRUE(responses.waitFor(1));
    auto response = std::dynamic_pointer_cast<VerificationResponse>(responses.values()[0]);
    ASSERT_NE(nullptr, response);
    EXPECT_EQ(requestId, response->requestId());
    EXPECT_EQ(item.status, response->status());
    EXPECT_EQ(account->identifier(), response->toIdentifier());
    ++answered;
    // Clearing the relay before the next case stops it from touching this iteration's Inboxes,
    // which the lambda holds by reference and which go out of scope.
    account->setOnResponse({});
  }
  // Every case reached the end of its iteration.
  EXPECT_EQ(static_cast<int>(std::size(cases)), answered);
}

// Switching development mode on and then off again restores the normal checks, so one-byte
// placeholders are rejected.
TEST_F(CoreMessagingTest, DevelopmentModeCanBeSwitchedOffAgain) {
  alice_->setDevMode(DevMode::enabled);
  alice_->setDevMode(DevMode::disabled);
  auto placeholder = std::make_shared<DataObject>();
  placeholder->setData(toByteArray({0}));
  auto request = std::make_shared<VerificationRequest>(
      std::nullopt, "passport",
      std::map<std::string, std::shared_ptr<DataObject>>{
          {"sod", placeholder}, {"dg1", placeholder}, {"dg2", placeholder}});
  await(alice_->send(request, {}));
  ASSERT_TRUE(aliceHears_.responses.waitFor(1));
  EXPECT_EQ(
      ResponseStatus::rejected,
      std::dynamic_pointer_cast<VerificationResponse>(aliceHears_.responses.values()[0].message)->status());
}

// An account made again on a registered identity's storage (a new process, as it were) receives
// once it listens, before anything has created it.
TEST_F(CoreMessagingTest, ARegisteredAccountMadeAgainReceivesBeforeItsCreationRuns) {
  // The storage path is read before close, and the new Account is built on a PreferenceManager for
  // that same path.
  auto storage = bob_->storagePath();
  await(bob_->close());
  auto again =
      std::make_shared<Account>(std::make_shared<PreferenceManager>(storage), Environment::staging, storage);
  Listener hears;
  // Only the relays are installed; createAccount is never called on again.
  hears.install(*again);
  EXPECT_EQ("none", failureOf(alice_->send(chat(bobId_, "welcome back"), {})));
  ASSERT_TRUE(hears.messages.waitFor(1));
  EXPECT_EQ("welcome back",
            std::dynamic_pointer_cast<ChatMessage>(hears.messages.values()[0].message)->message());
  await(again->close());
}

TEST_F(CoreMessagingTest, BackgroundHoldsDeliveryBackAndForegroundReleasesItInOrder) {
  // In the background, sends to bob_ still complete, but handing them to bob_'s relays is held
  // back.
  bob_->onBackground();
  for (int i = 0; i < 5; ++i) await(alice_->send(chat(bobId_, std::to_string(i)), {}));
  // Every send has completed; delivery is held, not lost. A marker sent to Alice shows that the
  // network has moved on meanwhile.
  await(bob_->send(chat(aliceId_, "marker"), {}));
  ASSERT_TRUE(aliceHears_.messages.waitFor(1));
  // alice_ already has the marker that bob_ sent after those five, yet bob_ has still been handed
  // nothing.
  EXPECT_TRUE(bobHears_.messages.values().empty());
  bob_->onForeground();
  ASSERT_TRUE(bobHears_.messages.waitFor(5));
  auto received = bobHears_.messages.values();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::to_string(i), std::dynamic_pointer_cast<ChatMessage>(received[i].message)->message());
  }
}

// Messages waiting together are handed over one by one: one that sends the account to the
// background from its relay holds back those behind it, which follow in order in the foreground.
TEST_F(CoreMessagingTest, GoingToTheBackgroundFromARelayHoldsBackTheMessagesWaitingBehind) {
  // A "gate" message blocks the relay until gateOpen, so four more pile up behind it. Message "0"
  // sends bob_ to the background from inside the relay, and "1" to "3" must wait until
  // onForeground.
  std::mutex mutex;
  std::condition_variable changed;
  bool gateEntered = false, gateOpen = false, wentBack = false, foreground = false;
  std::vector<std::string> heard;
  std::vector<std::string> heardInTheBackground;
  // heardInTheBackground records any message handed over after the relay called onBackground and
  // before the test marked the foreground.
  bob_->setOnMessage([&](std::shared_ptr<Message> message) {
    const std::string text = std::dynamic_pointer_cast<ChatMessage>(message)->message();
    std::unique_lock lock(mutex);
    if (wentBack && !foreground) heardInTheBackground.push_back(text);
    heard.push_back(text);
    changed.notify_all();
    if (text == "gate") {
      gateEntered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return gateOpen; });
    } else if (text == "0") {
      bob_->onBackground();
      wentBack = true;
    }
  });
  // testing::deliver injects straight into bob_'s delivery, without going through a sender.
  testing::deliver(*bob_, chat(bobId_, "gate"));
  {
    std::unique_lock lock(mutex);
    // The wait ends only once the relay is blocked inside "gate", so the next four are queued
    // while it is busy.
    ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return gateEntered; }));
  }
  // Queued while the relay is busy, so that they wait together.
  for (int i = 0; i < 4; ++i) testing::deliver(*bob_, chat(bobId_, std::to_string(i)));
  {
    std::unique_lock lock(mutex);
    gateOpen = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return wentBack; }));
    // foreground is set under the lock just before onForeground, so only messages handed over
    // while bob_ should still be in the background end up in heardInTheBackground.
    foreground = true;
  }
  bob_->onForeground();
  std::unique_lock lock(mutex);
  // All five messages arrive in the end, in their original order, none lost.
  ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return heard.size() == 5; }));
  EXPECT_TRUE(heardInTheBackground.empty());
  EXPECT_EQ((std::vector<std::string>{"gate", "0", "1", "2", "3"}), heard);
}

// In the background an account holds back a bounded number of messages and bytes; past either it
// takes nothing more, as if it were not there, until it is in the foreground again.
TEST_F(CoreMessagingTest, WhatIsHeldBackInTheBackgroundIsBounded) {
  // A chat with one attachment of the given byte count.
  auto withAttachment = [&](std::size_t bytes) {
    auto attachment = std::make_shared<Attachment>(ByteArray::arrayWithSize(static_cast<std::int32_t>(bytes)),
                                                   "application/octet-stream", "blob");
    return chat(bobId_, "large", {attachment});
  };
  struct Case {
    const char* name;
    std::size_t count;
    std::function<std::shared_ptr<Message>()> make;
  };
  // The test expects four messages of a quarter of largestHeldBackBytes, less 1024 bytes each, to
  // fit, and a fifth to be refused.
  const std::size_t quarter = Account::largestHeldBackBytes / 4 - 1024;
  const Case cases[] = {
      {"many small messages", Account::largestHeldBackMessages, [&] { return chat(bobId_, "small"); }},
      {"a few large ones", 4, [&] { return withAttachment(quarter); }},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    bob_->onBackground();
    // Each case fills a limit, either the message count or the byte total, and then expects the
    // next send to fail with UNKNOWN_RECIPIENT, as though the account did not exist.
    for (std::size_t i = 0; i < item.count; ++i) ASSERT_EQ("none", failureOf(alice_->send(item.make(), {})));
    EXPECT_EQ(Errors::UNKNOWN_RECIPIENT, failureOf(alice_->send(item.make(), {})));
    const std::size_t before = bobHears_.messages.values().size();
    // Back in the foreground, everything held arrives, and a further send is accepted again.
    bob_->onForeground();
    ASSERT_TRUE(bobHears_.messages.waitFor(before + item.count));
    EXPECT_EQ("none", failureOf(alice_->send(item.make(), {})));
    ASSERT_TRUE(bobHears_.messages.waitFor(before + item.count + 1));
  }
  // No account takes a message larger than any it may hold.
  EXPECT_EQ(Errors::INVALID_ARGUMENT,
            failureOf(alice_->send(withAttachment(Account::largestMessageBytes), {})));
}

TEST_F(CoreMessagingTest, ClosingEndsDeliveryAndDropsTheRelays) {
  Inbox<int> released;
  {
    // The deleter records the release. Once the block ends, only the relay's lambda holds keeper,
    // so released shows the relay itself was destroyed.
    auto keeper = std::shared_ptr<int>(new int(0), [&](int* value) {
      released.add(1);
      delete value;
    });
    bob_->setOnMessage([keeper](std::shared_ptr<Message>) {});
  }
  bob_->onBackground();
  await(alice_->send(chat(bobId_, "held"), {}));
  // close runs while a message is still held in the background.
  await(bob_->close());
  EXPECT_TRUE(released.waitFor(1));  // the relay, and what it holds, is let go
  // Returning to the foreground after close does not revive delivery: a new send to bob_ is
  // refused.
  bob_->onForeground();
  EXPECT_EQ(Errors::UNKNOWN_RECIPIENT, failureOf(alice_->send(chat(bobId_, "late"), {})));
}

// What a relay writes to may go once close() is done: a relay still running holds the close back,
// while a relay that closes its own account is not kept waiting for itself.
TEST_F(CoreMessagingTest, ClosingCompletesOnlyOnceARunningRelayHasReturned) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, release = false;
  // The relay blocks until release, so close is called while a relay is still running.
  bob_->setOnMessage([&](std::shared_ptr<Message>) {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  await(alice_->send(chat(bobId_, "slow"), {}));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return entered; }));
  }
  auto closing = bob_->close();
  // An operation queued behind the close has run, so the close itself has too.
  EXPECT_EQ(Errors::ACCOUNT_CLOSED, failureOf(bob_->verifySelfieImage(bytes(testing::makeJpeg()))));
  // The close cannot complete while the relay is still inside its callback.
  EXPECT_FALSE(closing.isReady());
  {
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  }
  EXPECT_EQ("none", failureOf(closing));

  Inbox<std::string> closedFromRelay;
  // A relay that closes its own account must get a finished close instead of waiting for itself;
  // its failure string is recorded for the check below.
  alice_->setOnMessage([&](std::shared_ptr<Message>) { closedFromRelay.add(failureOf(alice_->close())); });
  auto carol = registeredAccount("carol", Environment::staging, 20);
  await(carol->send(chat(aliceId_, "close yourself"), {}));
  ASSERT_TRUE(closedFromRelay.waitFor(1));
  EXPECT_EQ("none", closedFromRelay.values()[0]);
}

// testing::deliver routes by kind. A VerificationResponse goes to the response relay and a
// ChatMessage to the message relay. A Custom message is accepted only with an explicit request
// channel and throws std::invalid_argument without one.
TEST_F(CoreMessagingTest, MessagesAreRelayedOnTheChannelOfTheirKind) {
  // A Message subclass of no known kind, so only an explicit channel can route it.
  struct Custom : Message {
    Custom() : Message("custom-id", "to", "from") {}
  };
  testing::deliver(*bob_, testing::Channel::request, std::make_shared<Custom>());
  testing::deliver(*bob_,
                   std::make_shared<VerificationResponse>("r", bobId_, "x", ResponseStatus::pending,
                                                          std::vector<std::shared_ptr<Attestation>>{}));
  testing::deliver(*bob_, chat(bobId_, "injected"));
  EXPECT_THROW(testing::deliver(*bob_, std::make_shared<Custom>()), std::invalid_argument);
  ASSERT_TRUE(bobHears_.requests.waitFor(1));
  ASSERT_TRUE(bobHears_.responses.waitFor(1));
  ASSERT_TRUE(bobHears_.messages.waitFor(1));
  EXPECT_NE(nullptr, dynamic_cast<Custom*>(bobHears_.requests.values()[0].message.get()));
  EXPECT_EQ("custom-id", bobHears_.requests.values()[0].message->id());
  EXPECT_NE(nullptr,
            std::dynamic_pointer_cast<VerificationResponse>(bobHears_.responses.values()[0].message));
  EXPECT_FALSE(bobHears_.requests.values()[0].onMain);
}

TEST_F(CoreMessagingTest, ARelayThatIsRemovedReceivesNothingMore) {
  // An empty function removes bob_'s message relay, so the chat sent next is handed to no relay.
  bob_->setOnMessage({});
  await(alice_->send(chat(bobId_, "dropped"), {}));
  // Delivery is in order: once a later request has arrived, the chat message has been handled.
  testing::deliver(*bob_, std::make_shared<AttestationRequest>("marker", bobId_, aliceId_,
                                                               std::vector<std::shared_ptr<Fact>>{}));
  ASSERT_TRUE(bobHears_.requests.waitFor(1));
  // The new relay records without checking the thread, since only the text is looked at.
  bob_->setOnMessage([this](std::shared_ptr<Message> m) {
    bobHears_.messages.add({m, std::this_thread::get_id(), false});
  });
  await(alice_->send(chat(bobId_, "kept"), {}));
  // Only "kept" arrives, so the message sent while there was no relay is not replayed to a relay
  // installed later.
  ASSERT_TRUE(bobHears_.messages.waitFor(1));
  EXPECT_EQ("kept",
            std::dynamic_pointer_cast<ChatMessage>(bobHears_.messages.values()[0].message)->message());
}

}  // namespace
}  // namespace ovra_mobile_kmp::test
