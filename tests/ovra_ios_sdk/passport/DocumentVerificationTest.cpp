// The passport verification request: its proofs, the missing data groups, and the handling of the
// answers to it.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/VerificationResponse.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "ovra_ios_sdk/passport/internal/DocumentVerification.hpp"
#include "platform/dispatch/Future.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/nfcpassport/NFCPassportModel.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

namespace {

namespace kmptest = ovra_mobile_kmp::testing;
using nfcpassport::DataGroupId;
using ovra::Data;
using ovra::DocumentVerification;

// Each test gets a reset network and a sandbox account built with an empty storage path; the
// console is cleared after the build, so only the lines of the verification remain.
class Verification : public testing::Test {
 protected:
  void SetUp() override {
    kmptest::resetNetwork();
    account =
        ovra::Account::Builder().withEnvironment(ovra::Environment::sandbox).withStoragePath("").build();
    console.clear();
  }
  void TearDown() override {
    dispatch::awaitResult(account->close());
    kmptest::resetNetwork();
  }

  // The request handed to the core, whose send does nothing.
  std::shared_ptr<ovra_mobile_kmp::VerificationRequest> sentRequest() {
    // Takes the last recorded send; the result is null when nothing was sent or when the message
    // is not a VerificationRequest, since dynamic_pointer_cast returns null in that case.
    EXPECT_TRUE(recorder.waitForCount(kmptest::Operation::send, 1));
    auto calls = recorder.calls(kmptest::Operation::send);
    if (calls.empty()) return nullptr;
    return std::dynamic_pointer_cast<ovra_mobile_kmp::VerificationRequest>(
        calls.back().argument<std::shared_ptr<ovra_mobile_kmp::Message>>(0));
  }

  std::shared_ptr<ovra::Account> account;
  kmptest::CallRecorder recorder;
  foundation::testing::ConsoleCapture console;
  const Data selfie = kmptest::makeJpeg();
};

using Proofs = std::map<std::string, std::pair<Data, std::string>>;

// Flattens the proofs into key → (bytes, content type) in a std::map, so one equality covers every
// proof whatever its order; a repeated key would keep only the later entry.
Proofs proofsOf(const ovra_mobile_kmp::VerificationRequest& request) {
  Proofs proofs;
  for (const auto& [key, object] : request.proofs())
    proofs[key] = {object->content()->toNSData(), object->contentType()};
  return proofs;
}

TEST_F(Verification, ProofsFollowWhatIsGiven) {
  // One scripted send for each of the two verifyPassport calls below, so neither send goes
  // further.
  kmptest::scriptNext(kmptest::Operation::send, kmptest::Outcome::nothing());
  kmptest::scriptNext(kmptest::Operation::send, kmptest::Outcome::nothing());
  const Data dg1{1, 2}, dg2{3}, sod{4, 5, 6}, image{0xFF, 0xD8, 0xFF};

  // With development mode true, the core's dev mode is set to enabled exactly once, and the MRZ
  // string is sent as its bytes with the type text/plain.
  DocumentVerification::make()->verifyPassport(account, dg1, dg2, sod, selfie, "P<U", image, true,
                                               [](bool) {});
  auto request = sentRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->type(), "passport");
  EXPECT_EQ(request->recipient(), std::nullopt);
  EXPECT_EQ(proofsOf(*request), (Proofs{{"dg1", {dg1, "application/x-binary"}},
                                        {"dg2", {dg2, "application/x-binary"}},
                                        {"sod", {sod, "application/x-binary"}},
                                        {"selfie_image", {selfie, "image/jpeg"}},
                                        {"mrz", {Data{'P', '<', 'U'}, "text/plain"}},
                                        {"passport_image", {image, "image/jpeg"}}}));
  ASSERT_EQ(recorder.count(kmptest::Operation::setDevMode), 1u);
  EXPECT_EQ(recorder.calls(kmptest::Operation::setDevMode)[0].argument<ovra_mobile_kmp::DevMode>(0),
            ovra_mobile_kmp::DevMode::enabled);

  // Without an MRZ, an image or development mode.
  recorder.clear();
  DocumentVerification::make()->verifyPassport(account, dg1, dg2, sod, selfie, std::nullopt, std::nullopt,
                                               false, [](bool) {});
  request = sentRequest();
  ASSERT_TRUE(request);
  // Four proofs remain: dg1, dg2, sod and selfie_image.
  EXPECT_EQ(proofsOf(*request).size(), 4u);
  EXPECT_EQ(proofsOf(*request).count("mrz"), 0u);
  // When development mode is false, setDevMode is not called at all rather than called with a
  // disabled value.
  EXPECT_EQ(recorder.count(kmptest::Operation::setDevMode), 0u);
}

// The data groups the model holds, and the line printed last for them.
struct MissingCase {
  std::vector<DataGroupId> files;
  const char* line;
};

class MissingGroup : public Verification, public testing::WithParamInterface<MissingCase> {};

TEST_P(MissingGroup, IsPrintedAndNothingIsSent) {
  std::map<DataGroupId, nfcpassport::Bytes> files;
  // Every present group gets the same three bytes; the expected line depends only on which groups
  // are present.
  for (auto id : GetParam().files) files[id] = {0x61, 0x01, 0x00};
  bool called = false;
  DocumentVerification::make()->startVerification(account,
                                                  std::make_shared<nfcpassport::NFCPassportModel>(files),
                                                  selfie, std::nullopt, false, [&](bool) { called = true; });
  const auto printed = console.lines();
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), GetParam().line);
  EXPECT_EQ(printed.size(), 5u);  // the four opening lines, then the missing group's
  EXPECT_EQ(recorder.count(kmptest::Operation::send), 0u);
  // A missing group ends the verification without calling the completion at all.
  EXPECT_FALSE(called);
}

// SOD is checked before DG1 and DG1 before DG2: an empty model and a model with only DG1 and DG2
// both report SOD.
INSTANTIATE_TEST_SUITE_P(Files, MissingGroup,
                         testing::Values(MissingCase{{}, "SOD is missing."},
                                         MissingCase{{DataGroupId::DG1, DataGroupId::DG2}, "SOD is missing."},
                                         MissingCase{{DataGroupId::SOD, DataGroupId::DG2}, "DG1 is missing."},
                                         MissingCase{{DataGroupId::SOD, DataGroupId::DG1},
                                                     "DG2 is missing."}));

TEST_F(Verification, WithoutAPassportSendsPlaceholders) {
  kmptest::scriptNext(kmptest::Operation::send, kmptest::Outcome::nothing());
  // A null passport and a null completion are both accepted; placeholders stand in for the
  // passport's groups.
  DocumentVerification::make()->startVerification(account, nullptr, selfie, "ABC", false, nullptr);
  auto request = sentRequest();
  ASSERT_TRUE(request);
  // Each missing group becomes a single zero byte, and the MRZ "ABC" is sent unmasked although it
  // is printed as "***".
  EXPECT_EQ(proofsOf(*request), (Proofs{{"dg1", {{0}, "application/x-binary"}},
                                        {"dg2", {{0}, "application/x-binary"}},
                                        {"sod", {{0}, "application/x-binary"}},
                                        {"selfie_image", {selfie, "image/jpeg"}},
                                        {"mrz", {Data{'A', 'B', 'C'}, "text/plain"}}}));
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"Account: " + ovra::text::objectDescription("Account", account.get()),
                                      "SelfieData: " + std::to_string(selfie.size()),
                                      "mrz: Optional(\"***\")", "isDevMode: false", "Passport is nil."}));
}

struct AnswerCase {
  std::optional<ovra::ResponseStatus> status;  // absent: a value that is no verification response
  bool withCompletion;
  std::vector<std::string> calls;
};

// Gives gtest a readable name for each case in its failure output.
void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << (c.status ? c.status->rawValue() : "not a response") << (c.withCompletion ? "" : ", no completion");
}

class Answer : public Verification, public testing::WithParamInterface<AnswerCase> {};

TEST_P(Answer, ReachesBothCallbacksInItsOrder) {
  const auto& c = GetParam();
  std::vector<std::string> calls;
  auto verification = DocumentVerification::make();
  // Without setCompletion only the log callback is reached.
  if (c.withCompletion) {
    verification->setCompletion(
        [&](bool ok) { calls.push_back(std::string("completion ") + (ok ? "true" : "false")); });
  }
  // By default a value that is not a response, which must count as a refusal.
  std::any value = std::string("no response");
  if (c.status) {
    std::shared_ptr<ovra::Message> response = ovra::VerificationResponse::Builder()
                                                  .withRequestId("request")
                                                  .withStatus(*c.status)
                                                  .toIdentifier("ovra:me")
                                                  .fromIdentifier("ovra:verifier")
                                                  .build();
    value = response;
  }
  verification->handleVerificationResponse(
      value, [&](bool ok) { calls.push_back(std::string("log ") + (ok ? "true" : "false")); });
  // On success the completion comes before the log; on a refusal the log comes first.
  EXPECT_EQ(calls, c.calls);
}

const std::vector<std::string> refused{"log false", "completion false"};

// Only verified counts as success; accepted, pending, rejected, none and a value that is not a
// response all report false.
INSTANTIATE_TEST_SUITE_P(
    Statuses, Answer,
    testing::Values(AnswerCase{ovra::ResponseStatus::verified, true, {"completion true", "log true"}},
                    AnswerCase{ovra::ResponseStatus::verified, false, {"log true"}},
                    AnswerCase{ovra::ResponseStatus::accepted, true, refused},
                    AnswerCase{ovra::ResponseStatus::pending, true, refused},
                    AnswerCase{ovra::ResponseStatus::rejected, true, refused},
                    AnswerCase{ovra::ResponseStatus::none, true, refused},
                    AnswerCase{ovra::ResponseStatus::rejected, false, {"log false"}},
                    AnswerCase{std::nullopt, true, refused}));

// A network whose verifier answers before the send has been made: the answer reaches the account
// while the send is still on its way.
class EarlyVerifier : public ovra_mobile_kmp::detail::SimulatedCore {
 public:
  // Keeps a reference to the console, so the console must outlive this network.
  EarlyVerifier(std::shared_ptr<ovra_mobile_kmp::Account> core, foundation::testing::ConsoleCapture& console)
      : core_(std::move(core)), console_(console) {}

  dispatch::Future<void> transmit(const ovra_mobile_kmp::detail::AccountPointer&,
                                  ovra_mobile_kmp::detail::Transmission,
                                  std::shared_ptr<ovra_mobile_kmp::Message> message,
                                  ovra_mobile_kmp::Account::Acknowledgement) override {
    // The response carries the sent message's id, so the account takes it as the answer to this
    // very send.
    kmptest::deliver(*core_,
                     std::make_shared<ovra_mobile_kmp::VerificationResponse>(
                         message->id(), "ovra:me", "ovra:verifier", ovra_mobile_kmp::ResponseStatus::verified,
                         std::vector<std::shared_ptr<ovra_mobile_kmp::Attestation>>{}));
    // The send completes only once the account has handled the answer.
    answerHandled_ = console_.waitForLine("verifyPassport = true", std::chrono::seconds(10));
    // The send is reported as done only after the answer has been handled, or once the 10 seconds
    // have passed.
    return dispatch::makeReadyFuture();
  }
  bool answerHandled() const { return answerHandled_; }

 private:
  std::shared_ptr<ovra_mobile_kmp::Account> core_;
  foundation::testing::ConsoleCapture& console_;
  // Atomic because transmit sets it while the test's runUntil polls it.
  std::atomic<bool> answerHandled_{false};
};

TEST_F(Verification, AnAnswerThatComesBeforeTheSendEndsIsNotLost) {
  // The answer is delivered to the core account behind this test's account.
  EarlyVerifier network(ovra::AccountInternals::coreAccount(*account), console);
  std::atomic<int> completions{0};
  {
    // Sends go through EarlyVerifier for as long as this scope lasts.
    kmptest::ServiceScope scope(network);
    DocumentVerification::make()->startVerification(account, nullptr, selfie, std::nullopt, false,
                                                    [&](bool ok) { completions += ok ? 1 : 100; });
    ASSERT_TRUE(dispatch::runUntil([&] { return network.answerHandled(); }));
  }
  EXPECT_TRUE(network.answerHandled());
  EXPECT_EQ(completions, 1);
}

}  // namespace

namespace {

// The response handler keeps its verification for as long as the account is open; closing the
// account lets it go.
TEST_F(Verification, ClosingTheAccountReleasesTheVerification) {
  // The send does nothing, so no answer comes and the response handler stays registered.
  kmptest::scriptNext(kmptest::Operation::send, kmptest::Outcome::nothing());
  auto verification = DocumentVerification::make();
  // A weak reference watches the verification's lifetime without keeping it alive.
  std::weak_ptr<DocumentVerification> weak = verification;
  verification->startVerification(account, nullptr, selfie, std::nullopt, false, nullptr);
  ASSERT_TRUE(recorder.waitForCount(kmptest::Operation::send, 1));
  verification.reset();
  // The test's own reference is gone, yet the verification lives on, held through the open
  // account.
  EXPECT_FALSE(weak.expired());
  dispatch::awaitResult(account->close());
  EXPECT_TRUE(weak.expired());
}

}  // namespace
