/*
 * Tests how Account turns the core's results into SDK results, using the in-memory fixture. Each
 * test sets, with scriptNext, the outcome the core gives for the next call of an operation, and a
 * CallRecorder captures the arguments the core received. Futures are read through endingOf, which
 * sorts how a future ended into a value, an OvraError or any other failure. The death tests check
 * that a host-defined message or a null model object stops the process with a fixed fatal message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/Message.hpp"
#include "ovra_ios_sdk/core/OvraError.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "tests/ovra_ios_sdk/account/InMemoryAccountTest.hpp"

namespace ovra {
namespace {

namespace kmp = ovra_mobile_kmp;
namespace kmptest = ovra_mobile_kmp::testing;
using Op = kmptest::Operation;
using kmptest::Outcome;

// A Message subclass defined outside the SDK's own models. It is used to check that send stops on
// a type it cannot convert.
class HostMessage : public Message {
 public:
  std::string id() const override { return "host"; }
  std::string toIdentifier() const override { return "to"; }
  std::string fromIdentifier() const override { return "from"; }
};

// What a future of the SDK ended with: a value, an OvraError, or another failure.
template <class T>
struct Ending {
  // endingOf sets exactly one of the three. For T = std::optional<std::string>, value is an
  // optional of an optional. So a registration that ended with no identifier gives a present value
  // holding nullopt, which is distinct from a failure.
  std::optional<T> value;
  std::optional<OvraError> ovraError;
  bool otherFailure = false;
};

// OvraError is caught before the catch-all, so it is kept with its case and message. Anything else
// thrown only sets otherFailure, and its type is lost.
template <class T>
Ending<T> endingOf(const dispatch::Future<T>& future) {
  Ending<T> ending;
  try {
    ending.value = dispatch::awaitResult(future);
  } catch (const OvraError& error) {
    ending.ovraError = error;
  } catch (...) {
    ending.otherFailure = true;
  }
  return ending;
}

using Operations = InMemoryAccountTest;

TEST_F(Operations, RegistrationWithSelfieMapsEveryCoreFailure) {
  struct Case {
    const char* name;
    Outcome outcome;
    std::optional<std::string> identifier;
    std::optional<OvraError> error;
    bool otherFailure;
  } cases[] = {
      {"identifier", Outcome::value(std::string("ovra:new")), "ovra:new", std::nullopt, false},
      {"no identifier", Outcome::nothing(), std::nullopt, std::nullopt, false},
      {"invalid attestation", Outcome::ovraException(kmp::Errors::INVALID_ATTESTATION), std::nullopt,
       OvraError::InvalidAttestationError("The liveness attestation is invalid"), false},
      {"other core exception", Outcome::ovraException(kmp::Errors::UNKNOWN_IDENTITY), std::nullopt, std::nullopt, false},
      {"another error", Outcome::error("socket closed"), std::nullopt, OvraError::UnknownError("Unknown error"), false},
  };
  // Worked case: "other core exception" scripts UNKNOWN_IDENTITY and has no expected error, so the
  // else branch runs and requires a present value equal to nullopt. Any core exception other than
  // INVALID_ATTESTATION therefore ends registration with no identifier instead of failing.
  // "another error" is a non-core failure and becomes UnknownError("Unknown error"). otherFailure
  // must stay false in every case.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    kmptest::scriptNext(Op::registerWithSelfie, c.outcome);
    auto ending = endingOf(account->register_(Data{0xFF, 0xD8}, {}));
    if (c.error) {
      ASSERT_TRUE(ending.ovraError);
      EXPECT_EQ(*ending.ovraError, *c.error);
    } else {
      ASSERT_TRUE(ending.value);
      EXPECT_EQ(*ending.value, c.identifier);
    }
    EXPECT_FALSE(ending.otherFailure);
  }
}

// The selfie bytes include 0x80 to show that they reach the core unchanged as a ByteArray. The
// empty attestation list reaches the core as an empty list.
TEST_F(Operations, RegistrationPassesTheSelfieAndAnEmptyListAsTheyAre) {
  kmptest::CallRecorder recorder;
  kmptest::scriptNext(Op::registerWithSelfie, Outcome::nothing());
  dispatch::awaitResult(account->register_(Data{1, 2, 0x80}, {}));
  auto call = recorder.calls(Op::registerWithSelfie).at(0);
  EXPECT_EQ(call.argument<std::shared_ptr<kmp::ByteArray>>(0)->toNSData(), (std::vector<std::uint8_t>{1, 2, 0x80}));
  EXPECT_TRUE((call.argument<std::vector<std::shared_ptr<kmp::Attestation>>>(1).empty()));
}

// The identifier operation is scripted to report an existing identifier. Both register_ overloads,
// by selfie and by identifier string, then return it, and the recorder shows that neither core
// registration ran.
TEST_F(Operations, AnAccountWithAnIdentifierNeverRegistersAgain) {
  kmptest::CallRecorder recorder;
  kmptest::scriptNext(Op::identifier, Outcome::value(std::string("ovra:existing")));
  EXPECT_EQ(dispatch::awaitResult(account->register_(Data{1}, {})), "ovra:existing");
  kmptest::scriptNext(Op::identifier, Outcome::value(std::string("ovra:existing")));
  EXPECT_EQ(dispatch::awaitResult(account->register_(std::string("ovra:other"), std::string("c2VsZmll"))),
            "ovra:existing");
  EXPECT_EQ(recorder.count(Op::registerWithSelfie), 0u);
  EXPECT_EQ(recorder.count(Op::registerWithOvraId), 0u);
}

// These calls never throw. A failed registration by identifier gives nullopt and a failed sign-in
// request gives false, while successful results pass through.
TEST_F(Operations, RegistrationByIdentifierAndSignInNeverFail) {
  kmptest::scriptNext(Op::registerWithOvraId, Outcome::error("down"));
  EXPECT_EQ(dispatch::awaitResult(account->register_(std::string("ovra:x"), std::string("abc"))),
            std::nullopt);
  kmptest::scriptNext(Op::registerWithOvraId, Outcome::value(std::string("ovra:x")));
  EXPECT_EQ(dispatch::awaitResult(account->register_(std::string("ovra:x"), std::string("abc"))), "ovra:x");
  kmptest::scriptNext(Op::handleSignInRequestForSDK, Outcome::ovraException(kmp::Errors::NOT_REGISTERED));
  EXPECT_FALSE(dispatch::awaitResult(account->handleSignInRequestForSDK("device", "key")));
  kmptest::scriptNext(Op::handleSignInRequestForSDK, Outcome::value(true));
  EXPECT_TRUE(dispatch::awaitResult(account->handleSignInRequestForSDK("device", "key")));
}

// Unlike registration, selfie verification maps no failure. An absent result becomes an empty
// list, and the core's OvraException reaches the caller as it is.
TEST_F(Operations, SelfieVerificationPassesFailuresUnchanged) {
  kmptest::scriptNext(Op::verifySelfieImage, Outcome::nothing());
  EXPECT_TRUE(dispatch::awaitResult(AccountInternals::verifySelfieImage(*account, Data{1})).empty());
  kmptest::scriptNext(Op::verifySelfieImage, Outcome::ovraException(kmp::Errors::INVALID_SELFIE));
  EXPECT_THROW(dispatch::awaitResult(AccountInternals::verifySelfieImage(*account, Data{1})),
               kmp::OvraException);
}

TEST_F(Operations, DownloadNeverPassesTheCoreErrorOn) {
  struct Case {
    const char* name;
    Outcome outcome;
    OvraError::Case expected;
  } cases[] = {
      {"expired", Outcome::ovraException(kmp::Errors::LINK_EXPIRED), OvraError::Case::InvalidParameterError},
      {"unknown link", Outcome::ovraException(kmp::Errors::UNKNOWN_LINK), OvraError::Case::InvalidParameterError},
      {"other error", Outcome::error("boom"), OvraError::Case::UnknownError},
  };
  // Both link-related core errors become InvalidParameterError. Any other failure becomes
  // UnknownError with the fixed message "Unknown error", and that message is checked only in that
  // case.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    kmptest::scriptNext(Op::download, c.outcome);
    auto ending = endingOf(account->download(DataObject::Link{"link", 1, "key"}));
    ASSERT_TRUE(ending.ovraError);
    EXPECT_EQ(ending.ovraError->errorCase(), c.expected);
    if (c.expected == OvraError::Case::UnknownError) {
      EXPECT_EQ(ending.ovraError->message(), "Unknown error");
    }
  }
}

// The SDK link's three fields (link, expiry and key) must reach the core's DataObjectLink
// unchanged.
TEST_F(Operations, DownloadBuildsTheCoreLinkFromTheThreeFields) {
  kmptest::CallRecorder recorder;
  kmptest::scriptNext(Op::download, Outcome::value(std::make_shared<kmp::DataObject>()));
  dispatch::awaitResult(account->download(DataObject::Link{"ovra://blob/1", 1234, "a2V5"}));
  auto link = recorder.calls(Op::download).at(0).argument<std::shared_ptr<kmp::DataObjectLink>>(0);
  EXPECT_EQ(link->link(), "ovra://blob/1");
  EXPECT_EQ(link->expires(), 1234);
  EXPECT_EQ(link->key(), "a2V5");
}

// An upload that gives no link ends with nullopt. A core exception such as ACCOUNT_CLOSED passes
// through as the core's own type, unlike in download.
TEST_F(Operations, UploadWithoutALinkGivesNothingAndFailuresPassUnchanged) {
  auto object = DataObject::Builder().withData(Data{1, 2, 3}).withContentType("text/plain").build();
  kmptest::scriptNext(Op::upload, Outcome::nothing());
  EXPECT_EQ(dispatch::awaitResult(account->upload(object)), std::nullopt);
  kmptest::scriptNext(Op::upload, Outcome::ovraException(kmp::Errors::ACCOUNT_CLOSED));
  EXPECT_THROW(dispatch::awaitResult(account->upload(object)), kmp::OvraException);
}

TEST_F(Operations, AcknowledgementGetsNoErrorOrTheCoresError) {
  auto message = ChatMessage::Builder().toIdentifier("ovra:peer").withMessage("hi").build();
  std::atomic<int> calls{0};
  // This starts as a non-null exception_ptr, so finding nullptr afterwards proves that the
  // acknowledgement ran and wrote null.
  std::exception_ptr received = std::make_exception_ptr(1);
  kmptest::scriptNext(Op::send, Outcome::nothing());
  // The acknowledgement may run after the future ends, so the test waits on the call count. The
  // callback captures locals by reference, so each wait must finish before the test returns.
  dispatch::awaitResult(account->send(message, [&](std::exception_ptr error) {
    received = error;
    ++calls;
  }));
  ASSERT_TRUE(dispatch::runUntil([&] { return calls == 1; }));
  EXPECT_EQ(received, nullptr);

  auto failure = std::make_exception_ptr(kmp::OvraException(kmp::Errors::UNKNOWN_RECIPIENT, "nobody"));
  // The failure scripted for accept both fails the future and reaches the acknowledgement.
  // Comparing exception_ptr values checks that it is the same exception object.
  kmptest::scriptNext(Op::accept, Outcome::error(failure));
  EXPECT_THROW(dispatch::awaitResult(account->accept(message,
                                                     [&](std::exception_ptr error) {
                                                       received = error;
                                                       ++calls;
                                                     })),
               kmp::OvraException);
  ASSERT_TRUE(dispatch::runUntil([&] { return calls == 2; }));
  EXPECT_EQ(received, failure);

  // An empty acknowledgement is allowed.
  kmptest::scriptNext(Op::reject, Outcome::nothing());
  // Reject with a null acknowledgement must complete normally.
  dispatch::awaitResult(account->reject(message, nullptr));
}

// Absent core values become nullopt for identifier, nullptr for sign, makeOvraSignedAttestation
// and get, and an empty list for attestations.
TEST_F(Operations, SynchronousOperationsGiveAbsentValues) {
  EXPECT_EQ(account->identifier(), std::nullopt);
  kmptest::scriptNext(Op::sign, Outcome::nothing());
  EXPECT_EQ(account->sign("payload"), nullptr);
  kmptest::scriptNext(Op::makeOvraSignedAttestation, Outcome::nothing());
  EXPECT_EQ(account->makeOvraSignedAttestation("s", "n", "v"), nullptr);
  kmptest::scriptNext(Op::attestations, Outcome::nothing());
  EXPECT_TRUE(account->attestations().empty());

  kmptest::CallRecorder recorder;
  kmptest::scriptNext(Op::get, Outcome::nothing());
  EXPECT_EQ(account->get("missing", {}), nullptr);
  // The empty braces passed to get arrive at the core as an empty attestation list in its second
  // argument.
  EXPECT_TRUE((recorder.calls(Op::get).at(0).argument<std::vector<std::shared_ptr<kmp::Attestation>>>(1).empty()));
}

using OperationsDeathTest = Operations;

TEST_F(OperationsDeathTest, AHostDefinedMessageStopsBeforeReachingTheCore) {
  // EXPECT_DEATH runs the call in a child process and searches what it writes to stderr for the
  // pattern.
  EXPECT_DEATH(account->send(std::make_shared<HostMessage>(), nullptr), "Fatal error: invalid type");
}

TEST_F(OperationsDeathTest, ANullObjectStopsWithAClearLineBeforeItIsTouched) {
  struct Case {
    const char* name;
    std::function<void(Account&)> action;
  } cases[] = {
      {"send", [](Account& a) { a.send(nullptr, nullptr); }},
      {"accept", [](Account& a) { a.accept(nullptr, nullptr); }},
      {"reject", [](Account& a) { a.reject(nullptr, nullptr); }},
      {"verify", [](Account& a) { a.verify(nullptr); }},
      {"store", [](Account& a) { a.store(nullptr); }},
      {"upload", [](Account& a) { a.upload(nullptr); }},
  };
  // Each case is a separate death test, so all six operations are checked even though each one
  // stops its own child process.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.action(*account), "Fatal error: null model object");
  }
}

}  // namespace
}  // namespace ovra
