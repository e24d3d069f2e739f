/*
 * Tests the hooks that OvraSDK::initialize installs in the core library: debug and error logging,
 * attestation information, and dividing a backup key into three text shares and combining them
 * again. Each test starts from cleared core hooks and a reset device-check fake, and then
 * initializes the SDK. Each hook is driven through the core's testing runners, whose futures
 * resolve on the core's own threads while the main queue keeps running. The fixture captures the
 * console so tests can compare the printed lines. The attestation cases arrange device-check
 * failures before each run and then read back the recorded key-generation and attest requests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "ovra_ios_sdk/core/AppAttestation.hpp"
#include "ovra_ios_sdk/core/Data.hpp"
#include "ovra_ios_sdk/core/OvraSDK.hpp"
#include "platform/devicecheck/Testing.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Errors.hpp"
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"
#include "platform/ovra_mobile_kmp/SodiumManager.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"

namespace ovra {
namespace {

namespace core = ovra_mobile_kmp;
using devicecheck::DCError;
using Information = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

class OvraSDKHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hooks are cleared before initialize, so each test runs the ones this SDK installs; TearDown
    // clears them again so no later test inherits them.
    core::testing::clearHooks();
    devicecheck::testing::reset();
    // The attestation cases count on three attempts: three failures give three attest requests and
    // no result, and two failures followed by a success give three requests and a result.
    attestRetryCount = 3;
    OvraSDK::initialize();
  }
  void TearDown() override {
    core::testing::clearHooks();
    devicecheck::testing::reset();
  }

  // The core runs hooks on its own threads; the main thread keeps its queue running meanwhile, since
  // some attestation outcomes arrive there.
  template <class T>
  static T await(const dispatch::Future<T>& future) {
    // runUntil keeps the main queue turning until the future is ready, because some attestation
    // outcomes are delivered on the main thread and would otherwise never arrive.
    EXPECT_TRUE(dispatch::runUntil([&] { return future.isReady(); })) << "the hook did not return";
    return future.get();
  }

  static Data keyBytes(std::size_t size) {
    Data key(size);
    // Byte i is i * 7 + 1 kept to 8 bits, e.g. 1, 8, 15, 22, so the key is fixed from run to run
    // and a round trip is checked against known bytes.
    for (std::size_t i = 0; i < size; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
  }

  // Lives as long as the fixture, so every line a hook prints during a test can be compared.
  foundation::testing::ConsoleCapture console;
};

// An error log prints the message, then one line for the failure: an OvraException shows its code
// in parentheses before the text, and a plain Throwable shows its kind and its text.
TEST_F(OvraSDKHooks, LogHooksPrintTheMessageAndTheFailure) {
  await(core::testing::runDebugLog("account created"));
  EXPECT_EQ(console.lines(), (Lines{"account created"}));

  console.clear();
  await(core::testing::runErrorLog(
      "upload failed", std::make_shared<core::OvraException>(core::Errors::UNKNOWN_LINK, "no such link")));
  EXPECT_EQ(console.lines(), (Lines{"upload failed", "OvraException(UNKNOWN_LINK): no such link"}));

  console.clear();
  await(core::testing::runErrorLog("storage", std::make_shared<core::Throwable>("disk full")));
  EXPECT_EQ(console.lines(), (Lines{"storage", "Throwable: disk full"}));
}

TEST_F(OvraSDKHooks, AttestationHookAnswersWithTheRunsOutcome) {
  const DCError unavailable(DCError::Code::serverUnavailable);
  const struct {
    const char* name;
    std::function<void()> arrange;
    int expectedAttempts;
    bool expectResult;
  } cases[] = {
      {"success", [] {}, 1, true},
      {"every attempt fails", [&] { devicecheck::testing::failAttestation(3, unavailable); }, 3, false},
      {"two failures, then success", [&] { devicecheck::testing::failAttestation(2, unavailable); }, 3, true},
      {"no attestation bytes", [] { devicecheck::testing::answerAttestationWithNothing(1); }, 1, false},
      {"no key identifier", [&] { devicecheck::testing::failKeyGeneration(1, unavailable); }, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, so neither the arranged failures nor the recorded request counts carry over
    // from the case before.
    devicecheck::testing::reset();
    c.arrange();
    const Information information = await(core::testing::runAttestationInfo());
    const auto calls = devicecheck::testing::calls();
    // When key generation fails there is no key identifier, so no attestation is attempted and
    // zero attest requests are expected.
    EXPECT_EQ(calls.attestRequests.size(), static_cast<std::size_t>(c.expectedAttempts));
    if (!c.expectResult) {
      EXPECT_TRUE(information.empty());
      continue;
    }
    ASSERT_EQ(information.size(), 3u);
    // The reported key identifier is the one used by the last attempt, which is the successful one
    // after earlier failures.
    EXPECT_EQ(information.at("keyId"), calls.attestRequests.back().keyId);
    EXPECT_EQ(information.at("challenge").size(), 48u);
    EXPECT_FALSE(information.at("appattest").empty());
    EXPECT_EQ(information.at("appattest").find_first_of("+/="), std::string::npos);
  }
}

TEST_F(OvraSDKHooks, AttestationHookWithoutAppAttestationAnswersDashes) {
  // Without App Attestation support every field answers "-", and no key generation is even
  // attempted.
  devicecheck::testing::setSupported(false);
  EXPECT_EQ(await(core::testing::runAttestationInfo()),
            (Information{{"keyId", "-"}, {"challenge", "-"}, {"appattest", "-"}}));
  EXPECT_EQ(devicecheck::testing::calls().keyGenerationRequests, 0);
}

TEST_F(OvraSDKHooks, AttestationHookOnTheMainThreadStopsTheProcess) {
  devicecheck::testing::setSupported(false);
  const auto hook = core::OvraSdkKMP::companion().attestationInfo();
  // The hook is called directly on the test's main thread rather than through a runner, which is
  // what makes the process stop with this fatal message.
  EXPECT_DEATH(hook(), "Fatal error: the attestation information hook .* must not run on the main thread");
}

TEST_F(OvraSDKHooks, DivideAndCombineHooksRoundTripTheKey) {
  const Data key = keyBytes(32);
  const auto texts = await(core::testing::runDivideBackupKeys(core::toByteArray(key)));
  ASSERT_EQ(texts.size(), 3u);
  // The shares are passed in the order 2, 0, 1, so combining must not depend on argument order; a
  // success prints nothing.
  const auto combined = await(core::testing::runCombineBackupKeys(texts[2], texts[0], texts[1]));
  ASSERT_NE(combined, nullptr);
  EXPECT_EQ(combined->toNSData(), key);
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(OvraSDKHooks, DivideHookPrintsTheFailureAndAnswersNoShares) {
  // A 31-byte key, one byte short of 32, is refused: the hook prints shamir's message and answers
  // an empty list.
  const auto texts = await(core::testing::runDivideBackupKeys(core::toByteArray(keyBytes(31))));
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(console.lines(), (Lines{"shamir: the message is 63 bytes long; it must be 64"}));
}

TEST_F(OvraSDKHooks, CombineHookPrintsTheFailureAndAnswersAnEmptyArray) {
  const auto texts = await(core::testing::runDivideBackupKeys(core::toByteArray(keyBytes(32))));
  ASSERT_EQ(texts.size(), 3u);
  // Decodes share 1, flips the top bit of byte 60 and re-encodes it; a second copy, one byte
  // shorter, gives a share of 112 bytes where 113 are expected.
  auto damaged = core::SodiumManager::companion().base64ToBin(texts[1])->toNSData();
  damaged[60] ^= 0x80;
  const std::string damagedText = core::SodiumManager::companion().bin2base64(core::toByteArray(damaged));
  auto shortened = damaged;
  shortened.pop_back();
  const std::string shortText = core::SodiumManager::companion().bin2base64(core::toByteArray(shortened));

  const struct {
    const char* name;
    std::string second;
    const char* line;
  } cases[] = {
      {"damaged share", damagedText,
       "The backup key shares do not combine: they come from different divisions, repeat a share, or were "
       "altered."},
      {"short share", shortText, "shamir: the share at position 2 is 112 bytes long; a share is 113"},
  };
  for (const auto& c : cases) {
    console.clear();
    const auto combined = await(core::testing::runCombineBackupKeys(texts[0], c.second, texts[2]));
    // Both failures answer a non-null, empty array rather than null, and print exactly one line.
    ASSERT_NE(combined, nullptr) << c.name;
    EXPECT_EQ(combined->size(), 0) << c.name;
    EXPECT_EQ(console.lines(), (Lines{c.line})) << c.name;
  }
}

TEST_F(OvraSDKHooks, InitializingAgainInstallsTheSameHooks) {
  // A second initialize must still give one printed line per log call, and a division that still
  // yields three shares.
  OvraSDK::initialize();
  await(core::testing::runDebugLog("again"));
  EXPECT_EQ(console.lines(), (Lines{"again"}));
  EXPECT_EQ(await(core::testing::runDivideBackupKeys(core::toByteArray(keyBytes(32)))).size(), 3u);
}

}  // namespace
}  // namespace ovra
