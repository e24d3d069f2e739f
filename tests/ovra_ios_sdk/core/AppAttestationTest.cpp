/*
 * Tests attestDevice, which asks a simulated DeviceCheck service for a new key and then an
 * attestation of it, and urlSafeBase64, which encodes its results. The service is scripted through
 * devicecheck::testing to fail or answer late, Completions keeps every completion call with the
 * thread it ran on, and the challenge UUIDs are read back from printed lines to check hashes and
 * encodings. The global attestRetryCount is the budget of attempts: tests set it, run
 * attestDevice, and check whether it ends at 3. Successes arrive on the service's answer queue,
 * while exhausted retries and missing attestation bytes arrive on the main queue, so tests pump
 * both before counting calls.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "ovra_ios_sdk/core/AppAttestation.hpp"
#include "platform/cryptokit/SHA256.hpp"
#include "platform/devicecheck/Testing.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/Testing.hpp"

using namespace std::chrono_literals;

namespace ovra {
namespace {

using devicecheck::DCError;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// Base64url without padding, decoded independently of the code under test.
Bytes decodeUrlSafe(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  Bytes bytes;
  // Bits gather six per character; a byte is taken once eight are there, and fewer than eight left
  // at the end are dropped, which is how unpadded text ends: "YQ" gives 12 bits, one byte and four
  // unused bits.
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const auto value = alphabet.find(c);
    if (value == std::string::npos) {
      ADD_FAILURE() << "not base64url: " << text;
      return {};
    }
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The cast keeps only the low eight bits, so older bits shifted higher in buffer never
      // matter.
      bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  return bytes;
}

// onMainThread and onServiceQueue record where the completion ran, since the queue depends on how
// a run ends.
struct Outcome {
  std::optional<AttestationResult> result;
  std::optional<DCError> error;
  bool onMainThread = false;
  bool onServiceQueue = false;
};

// Keeps every completion call, from whatever thread it comes.
class Completions {
 public:
  // The closure keeps this, so a Completions must live until its run has completed; the lock is
  // needed because calls come from the answer queue or the main thread.
  AttestationCompletion completion() {
    return [this](std::optional<AttestationResult> result, std::optional<DCError> error) {
      std::lock_guard lock(mutex_);
      outcomes_.push_back({std::move(result), std::move(error), dispatch::isMainThread(),
                           devicecheck::testing::answerQueue()->isCurrent()});
    };
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return outcomes_.size();
  }
  // Fails the test unless exactly one call came, and returns an empty Outcome when none did so the
  // checks after it can still run.
  Outcome only() const {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(outcomes_.size(), 1u);
    return outcomes_.empty() ? Outcome{} : outcomes_.front();
  }

 private:
  // mutable lets count and only lock inside const methods.
  mutable std::mutex mutex_;
  std::vector<Outcome> outcomes_;
};

class AttestDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    devicecheck::testing::reset();
    // 3 is the full budget that successful and exhausted runs are expected to leave.
    attestRetryCount = 3;
  }
  void TearDown() override { devicecheck::testing::reset(); }

  // Pumps the main queue until the run has completed, then lets anything still queued run, so a
  // second completion call would be seen.
  void awaitCompletion() {
    ASSERT_TRUE(dispatch::runUntil([&] { return completions.count() > 0; })) << "no completion";
    // An empty sync block returns only after the answer queue has run everything queued before it;
    // draining main then runs anything posted there, so a second completion would be counted.
    devicecheck::testing::answerQueue()->sync([] {});
    dispatch::testing::drainMain();
    EXPECT_EQ(completions.count(), 1u) << "the completion ran more than once";
  }

  // The challenge texts printed so far, in order.
  std::vector<std::string> printedChallenges() const {
    // Upper-case version 4 UUID: the third group starts with 4 and the fourth with 8, 9, A or B.
    static const std::regex challengeLine(
        "Challenge uuidv4 = ([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})");
    std::vector<std::string> uuids;
    for (const auto& line : console.lines()) {
      std::smatch match;
      if (std::regex_match(line, match, challengeLine)) uuids.push_back(match[1]);
    }
    return uuids;
  }

  static Bytes sha256(const std::string& text) {
    const auto digest = cryptokit::SHA256::hash(Bytes(text.begin(), text.end()));
    return Bytes(digest.begin(), digest.end());
  }

  // Lines of one attempt that generated a key and asked for its attestation.
  static Lines attemptLines(const std::string& uuid) {
    // Every attempt prints these two lines before any outcome line.
    return {"Try app attest.", "Challenge uuidv4 = " + uuid};
  }

  foundation::testing::ConsoleCapture console;
  Completions completions;
};

TEST_F(AttestDevice, WithoutAppAttestationGivesDashesAtOnce) {
  // Unsupported: the completion runs at once with dashes, no key is asked for, and the budget set
  // to 2 stays 2.
  devicecheck::testing::setSupported(false);
  attestRetryCount = 2;
  attestDevice(completions.completion());

  ASSERT_EQ(completions.count(), 1u) << "completed before returning";
  const Outcome outcome = completions.only();
  EXPECT_EQ(outcome.result, (AttestationResult{"-", "-", "-"}));
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_TRUE(outcome.onMainThread) << "on the calling thread";
  EXPECT_EQ(console.lines(), (Lines{"Try app attest.", "App attest is not supported."}));
  EXPECT_EQ(devicecheck::testing::calls().keyGenerationRequests, 0);
  EXPECT_EQ(attestRetryCount, 2);
}

TEST_F(AttestDevice, SucceedsWithTheKeyTheAttestationAndTheChallenge) {
  // With a virtual clock and one-second answer delays, each service answer waits for advanceBy, so
  // the test can look between steps.
  dispatch::testing::VirtualClock clock;
  devicecheck::testing::setAnswerDelay(1s);
  attestRetryCount = 1;
  attestDevice(completions.completion());

  // Returned once key generation was asked for; everything else comes with the service's answers.
  EXPECT_EQ(console.lines(), (Lines{"Try app attest."}));
  EXPECT_EQ(devicecheck::testing::calls().keyGenerationRequests, 1);
  clock.advanceBy(1s);
  ASSERT_TRUE(dispatch::runUntil([] { return devicecheck::testing::calls().attestRequests.size() == 1; }));
  EXPECT_EQ(completions.count(), 0u);
  clock.advanceBy(1s);
  awaitCompletion();

  const auto calls = devicecheck::testing::calls();
  const Outcome outcome = completions.only();
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_TRUE(outcome.onServiceQueue);
  // Success sets the budget back to 3, although it was set to 1.
  EXPECT_EQ(attestRetryCount, 3);

  const auto uuids = printedChallenges();
  ASSERT_EQ(uuids.size(), 1u);
  EXPECT_EQ(console.lines(), attemptLines(uuids[0]));

  const AttestationResult& result = *outcome.result;
  EXPECT_EQ(result.keyId, calls.keyGenerationAnswers.at(0));
  EXPECT_EQ(calls.attestRequests.at(0).keyId, result.keyId);
  // 36 UUID characters are 36 bytes, twelve groups of three, so 48 base64 characters and no
  // padding.
  EXPECT_EQ(result.challenge.size(), 48u);
  EXPECT_EQ(decodeUrlSafe(result.challenge), Bytes(uuids[0].begin(), uuids[0].end()));
  EXPECT_EQ(calls.attestRequests.at(0).clientDataHash, sha256(uuids[0]))
      << "the hash of the UUID text itself";

  const Bytes object = decodeUrlSafe(result.attestation);
  // The simulated attestation object is 128 bytes and carries the client data hash at bytes 32 to
  // 63.
  ASSERT_EQ(object.size(), 128u);
  EXPECT_EQ(Bytes(object.begin() + 32, object.begin() + 64), calls.attestRequests.at(0).clientDataHash);
  EXPECT_EQ(result.attestation.find_first_of("+/="), std::string::npos);
}

TEST_F(AttestDevice, ThreeFailedAttestationsDeliverTheThirdErrorOnMainAndRestoreTheBudget) {
  // A second run shows the budget restored by the first really gives three attempts again.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    console.clear();
    const std::size_t earlierRequests = devicecheck::testing::calls().attestRequests.size();
    const DCError errors[] = {DCError(DCError::Code::serverUnavailable, "first"),
                              DCError(DCError::Code::invalidKey, "second"),
                              DCError(DCError::Code::unknownSystemFailure, "third")};
    // Each call scripts one failure, queued in order for the next three attestations.
    for (const auto& error : errors) devicecheck::testing::failAttestation(1, error);
    Completions runCompletions;
    attestDevice(runCompletions.completion());

    ASSERT_TRUE(console.waitForLine("ATTEST KEY ERROR = " + errors[2].description()));
    // The error line is printed before the completion, which waits on the main queue until
    // dispatch runs it.
    EXPECT_EQ(runCompletions.count(), 0u) << "delivered on the main queue, which has not run yet";
    ASSERT_TRUE(dispatch::runUntil([&] { return runCompletions.count() == 1; }));
    const Outcome outcome = runCompletions.only();
    EXPECT_EQ(outcome.result, std::nullopt);
    EXPECT_EQ(outcome.error, errors[2]);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(attestRetryCount, 3);

    const auto uuids = printedChallenges();
    ASSERT_EQ(uuids.size(), 3u);
    EXPECT_EQ(std::set<std::string>(uuids.begin(), uuids.end()).size(), 3u) << "a new challenge each time";
    Lines expected;
    for (int attempt = 0; attempt < 3; ++attempt) {
      for (auto& line : attemptLines(uuids[attempt])) expected.push_back(line);
      expected.push_back("ATTEST KEY ERROR = " + errors[attempt].description());
    }
    EXPECT_EQ(console.lines(), expected);

    const auto calls = devicecheck::testing::calls();
    ASSERT_EQ(calls.attestRequests.size(), earlierRequests + 3) << "three attempts in every run";
    std::set<std::string> keys;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto& request = calls.attestRequests[earlierRequests + attempt];
      keys.insert(request.keyId);
      EXPECT_EQ(request.clientDataHash, sha256(uuids[attempt])) << "attempt " << attempt;
    }
    // Each retry asks for a new key as well as a new challenge.
    EXPECT_EQ(keys.size(), 3u) << "a new key each time";
  }
}

TEST_F(AttestDevice, TwoFailuresThenSuccessDeliversTheResultWithAFullBudget) {
  // Two failures leave one more attempt within the budget of 3, and that one succeeds.
  devicecheck::testing::failAttestation(2, DCError(DCError::Code::serverUnavailable));
  attestDevice(completions.completion());
  awaitCompletion();

  const Outcome outcome = completions.only();
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_TRUE(outcome.onServiceQueue);
  EXPECT_EQ(attestRetryCount, 3);

  const auto calls = devicecheck::testing::calls();
  ASSERT_EQ(calls.keyGenerationAnswers.size(), 3u);
  EXPECT_EQ(outcome.result->keyId, calls.keyGenerationAnswers[2]) << "the key of the last attempt";
  const auto uuids = printedChallenges();
  ASSERT_EQ(uuids.size(), 3u);
  EXPECT_EQ(decodeUrlSafe(outcome.result->challenge), Bytes(uuids[2].begin(), uuids[2].end()));
}

TEST_F(AttestDevice, FailedKeyGenerationEndsTheRunWithoutRetry) {
  // The key generation's error, or its absence, shows only in the printed line; no retry is made
  // and the budget, full or lowered, is left as it was.
  const struct {
    const char* name;
    std::optional<DCError> error;
    int budget;
    const char* line;
  } cases[] = {
      {"with an error, full budget", DCError(DCError::Code::serverUnavailable, "offline"), 3,
       R"x(KeyId is null. Error Domain=com.apple.devicecheck.error Code=4 "offline")x"},
      {"without an error, full budget", std::nullopt, 3, "KeyId is null. nil"},
      {"with an error, lowered budget", DCError(DCError::Code::unknownSystemFailure), 1,
       R"x(KeyId is null. Error Domain=com.apple.devicecheck.error Code=0 "(null)")x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case so the service's request counts start from zero.
    devicecheck::testing::reset();
    console.clear();
    attestRetryCount = c.budget;
    devicecheck::testing::failKeyGeneration(1, c.error);
    Completions caseCompletions;
    attestDevice(caseCompletions.completion());
    ASSERT_TRUE(dispatch::runUntil([&] { return caseCompletions.count() == 1; }));
    devicecheck::testing::answerQueue()->sync([] {});

    const Outcome outcome = caseCompletions.only();
    EXPECT_EQ(outcome.result, std::nullopt);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_TRUE(outcome.onServiceQueue);
    EXPECT_EQ(console.lines(), (Lines{"Try app attest.", c.line}));
    EXPECT_EQ(devicecheck::testing::calls().keyGenerationRequests, 1);
    EXPECT_TRUE(devicecheck::testing::calls().attestRequests.empty());
    EXPECT_EQ(attestRetryCount, c.budget);
  }
}

TEST_F(AttestDevice, MissingAttestationBytesEndTheRunOnMainAndKeepTheBudget) {
  const struct {
    int failuresBefore;
    int budgetAfter;
  } cases[] = {{0, 3}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("failures before: " + std::to_string(c.failuresBefore));
    console.clear();
    attestRetryCount = 3;
    const DCError error(DCError::Code::serverUnavailable);
    devicecheck::testing::failAttestation(c.failuresBefore, error);
    devicecheck::testing::answerAttestationWithNothing(1);
    Completions caseCompletions;
    attestDevice(caseCompletions.completion());

    ASSERT_TRUE(console.waitForLine("Can't generate attestation base64."));
    EXPECT_EQ(caseCompletions.count(), 0u) << "delivered on the main queue, which has not run yet";
    ASSERT_TRUE(dispatch::runUntil([&] { return caseCompletions.count() == 1; }));
    const Outcome outcome = caseCompletions.only();
    EXPECT_EQ(outcome.result, std::nullopt);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(attestRetryCount, c.budgetAfter);

    const auto uuids = printedChallenges();
    ASSERT_EQ(uuids.size(), static_cast<std::size_t>(c.failuresBefore + 1));
    Lines expected;
    for (int attempt = 0; attempt < c.failuresBefore; ++attempt) {
      for (auto& line : attemptLines(uuids[attempt])) expected.push_back(line);
      expected.push_back("ATTEST KEY ERROR = " + error.description());
    }
    for (auto& line : attemptLines(uuids.back())) expected.push_back(line);
    expected.push_back("Can't generate attestation base64.");
    EXPECT_EQ(console.lines(), expected);
  }
}

TEST_F(AttestDevice, OverlappingRunsEachCompleteOnceAndLeaveAValidBudget) {
  constexpr int runs = 8;
  // The ten scripted failures are shared by overlapping runs, which all read and change the one
  // global budget.
  devicecheck::testing::failAttestation(10, DCError(DCError::Code::serverUnavailable));
  std::vector<Completions> perRun(runs);
  std::vector<std::thread> starters;
  for (int run = 0; run < runs; ++run) {
    starters.emplace_back([&, run] { attestDevice(perRun[run].completion()); });
  }
  for (auto& starter : starters) starter.join();
  ASSERT_TRUE(dispatch::runUntil([&] {
    for (const auto& completions : perRun) {
      if (completions.count() == 0) return false;
    }
    return true;
  }));
  devicecheck::testing::answerQueue()->sync([] {});
  dispatch::testing::drainMain();
  for (int run = 0; run < runs; ++run) EXPECT_EQ(perRun[run].count(), 1u) << "run " << run;
  // With runs changing the shared budget at once, the test accepts any value from 1 to 3.
  EXPECT_GE(attestRetryCount, 1);
  EXPECT_LE(attestRetryCount, 3);
}

// Padding is dropped, so 1 byte gives 2 characters, 2 give 3, 3 give 4 and 4 give 6; the
// high-valued bytes put - and _ where standard base64 has + and /.
TEST(UrlSafeBase64, ReplacesTheUnsafeCharactersAndDropsPadding) {
  const std::string uuid = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
  const struct {
    Bytes bytes;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{'a'}, "YQ"},
      {{'a', 'b'}, "YWI"},
      {{0xFB, 0xFF}, "-_8"},
      {{0xFB, 0xEF, 0xBE}, "----"},
      {{0xFF, 0xFF, 0xFE}, "___-"},
      {{0xFB, 0xFF, 0xBF, 0xFE}, "-_-__g"},
      {{0x3E, 0x3F, 0xFB, 0xEF}, "Pj_77w"},
      {Bytes(uuid.begin(), uuid.end()), "M0YyNTA0RTAtNEY4OS00MUQzLTlBMEMtMDMwNUU4MkMzMzAx"},
  };
  for (const auto& c : cases) EXPECT_EQ(urlSafeBase64(c.bytes), c.expected) << "expected " << c.expected;
}

}  // namespace
}  // namespace ovra
