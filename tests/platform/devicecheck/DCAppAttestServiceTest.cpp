/*
 * Exercises the shared attestation service through wrappers that turn each callback into a future
 * and note whether it ran on the testing hooks' answer queue. A real answer is checked with
 * libsodium. The object holds a 32-byte public key whose base64 SHA-256 is the key identifier,
 * then the 32-byte client hash, then a 64-byte signature over those first 64 bytes. Other tests
 * cover refusals, scripted answers used in order before real ones, an answer delay on the virtual
 * dispatch clock, and the error text.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <chrono>

#include "platform/devicecheck/DCAppAttestService.hpp"
#include "platform/devicecheck/Testing.hpp"
#include "platform/dispatch/Future.hpp"
#include "platform/dispatch/Testing.hpp"

using namespace std::chrono_literals;

namespace devicecheck {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct KeyAnswer {
  std::optional<std::string> keyId;
  std::optional<DCError> error;
  // Set from inside the callback, so it tells where the answer was delivered.
  bool onServiceQueue = false;
};

struct AttestAnswer {
  std::optional<Bytes> object;
  std::optional<DCError> error;
  bool onServiceQueue = false;
};

class AppAttestService : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns 0, or 1 when already initialised, and must succeed before random bytes
    // and hashing are used.
    ASSERT_GE(sodium_init(), 0);
    // Clears the keys, the scripted answers and the call records left by an earlier test.
    testing::reset();
  }
  void TearDown() override { testing::reset(); }

  static dispatch::Future<KeyAnswer> generateKey() {
    dispatch::Promise<KeyAnswer> promise;
    DCAppAttestService::sharedService()->generateKey([promise](auto keyId, auto error) {
      promise.setValue(KeyAnswer{std::move(keyId), std::move(error), testing::answerQueue()->isCurrent()});
    });
    return promise.future();
  }

  static dispatch::Future<AttestAnswer> attestKey(const std::string& keyId, const Bytes& hash) {
    dispatch::Promise<AttestAnswer> promise;
    DCAppAttestService::sharedService()->attestKey(keyId, hash, [promise](auto object, auto error) {
      promise.setValue(
          AttestAnswer{std::move(object), std::move(error), testing::answerQueue()->isCurrent()});
    });
    return promise.future();
  }

  template <class T>
  static T await(const dispatch::Future<T>& future) {
    // Waits up to 30 seconds; a timeout is reported as a failure before get is called.
    EXPECT_TRUE(future.waitFor(30s)) << "no answer";
    return future.get();
  }

  static Bytes sampleHash() {
    Bytes hash(32);
    // Gives each call a fresh random 32-byte hash.
    randombytes_buf(hash.data(), hash.size());
    return hash;
  }
};

std::string base64OfSha256(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256(digest.data(), data, size);
  // Sized for 32 bytes in the original padded base64 alphabet, terminating null included.
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return text;
}

TEST_F(AppAttestService, AttestsAFreshKeyWithAStatementSignedByIt) {
  ASSERT_TRUE(DCAppAttestService::sharedService()->isSupported());
  EXPECT_EQ(DCAppAttestService::sharedService(), DCAppAttestService::sharedService());

  const KeyAnswer key = await(generateKey());
  ASSERT_TRUE(key.keyId.has_value());
  EXPECT_FALSE(key.error.has_value());
  EXPECT_TRUE(key.onServiceQueue);
  EXPECT_NE(await(generateKey()).keyId, key.keyId) << "every key is new";

  const Bytes hash = sampleHash();
  const AttestAnswer answer = await(attestKey(*key.keyId, hash));
  EXPECT_TRUE(answer.onServiceQueue);
  EXPECT_FALSE(answer.error.has_value());
  ASSERT_TRUE(answer.object.has_value());
  const Bytes& object = *answer.object;
  // The 128 bytes hold the public key at 0 to 32, the client hash at 32 to 64 and the signature at
  // 64 to 128.
  ASSERT_EQ(object.size(), 128u);

  EXPECT_EQ(base64OfSha256(object.data(), 32), *key.keyId) << "the identifier names the public key";
  EXPECT_EQ(Bytes(object.begin() + 32, object.begin() + 64), hash);
  // Verifies the signature over the first 64 bytes, key and hash, with the public key taken from
  // the start.
  EXPECT_EQ(crypto_sign_verify_detached(object.data() + 64, object.data(), 64, object.data()), 0);

  Bytes otherHash = hash;
  otherHash[0] ^= 1;
  EXPECT_NE(crypto_sign_verify_detached(object.data() + 64, otherHash.data(), 32, object.data()), 0)
      << "the signature covers the hash";

  const auto calls = testing::calls();
  // Two generations: the key above and the one compared against it.
  EXPECT_EQ(calls.keyGenerationRequests, 2);
  ASSERT_EQ(calls.attestRequests.size(), 1u);
  EXPECT_EQ(calls.attestRequests[0].keyId, *key.keyId);
  EXPECT_EQ(calls.attestRequests[0].clientDataHash, hash);
}

TEST_F(AppAttestService, RefusesWhatItCannotAttest) {
  const std::string keyId = *await(generateKey()).keyId;
  const struct {
    const char* name;
    bool supported;
    std::string keyId;
    Bytes hash;
    DCError::Code expected;
  } cases[] = {
      {"unknown key", true, "bm8gc3VjaCBrZXk=", sampleHash(), DCError::Code::invalidKey},
      {"short hash", true, keyId, Bytes(31, 1), DCError::Code::invalidInput},
      {"long hash", true, keyId, Bytes(33, 1), DCError::Code::invalidInput},
      {"unsupported device", false, keyId, sampleHash(), DCError::Code::featureUnsupported},
  };
  // Hashes of 31 and 33 bytes are both invalid input, so only exactly 32 is accepted. The last
  // case leaves support switched off, which the key generation after the loop relies on.
  for (const auto& c : cases) {
    testing::setSupported(c.supported);
    const AttestAnswer answer = await(attestKey(c.keyId, c.hash));
    EXPECT_FALSE(answer.object.has_value()) << c.name;
    ASSERT_TRUE(answer.error.has_value()) << c.name;
    EXPECT_EQ(answer.error->code(), c.expected) << c.name;
  }

  const KeyAnswer unsupported = await(generateKey());
  EXPECT_FALSE(unsupported.keyId.has_value());
  EXPECT_EQ(unsupported.error, DCError(DCError::Code::featureUnsupported));
  EXPECT_FALSE(DCAppAttestService::sharedService()->isSupported());
}

TEST_F(AppAttestService, ScriptedAnswersComeInOrderThenRealOnes) {
  const DCError unavailable(DCError::Code::serverUnavailable, "offline");
  // Scripted answers queue in order: one key failure, one key answer with neither identifier nor
  // error, two attestation failures and one empty attestation, after which real answers resume.
  testing::failKeyGeneration(1, unavailable);
  testing::failKeyGeneration(1, std::nullopt);
  testing::failAttestation(2, unavailable);
  testing::answerAttestationWithNothing(1);

  const KeyAnswer first = await(generateKey());
  EXPECT_EQ(first.keyId, std::nullopt);
  EXPECT_EQ(first.error, unavailable);
  const KeyAnswer second = await(generateKey());
  EXPECT_EQ(second.keyId, std::nullopt);
  EXPECT_EQ(second.error, std::nullopt) << "no identifier and no error";
  const KeyAnswer third = await(generateKey());
  ASSERT_TRUE(third.keyId.has_value());

  const Bytes hash = sampleHash();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const AttestAnswer failed = await(attestKey(*third.keyId, hash));
    EXPECT_EQ(failed.object, std::nullopt) << attempt;
    EXPECT_EQ(failed.error, unavailable) << attempt;
  }
  const AttestAnswer nothing = await(attestKey(*third.keyId, hash));
  EXPECT_EQ(nothing.object, std::nullopt);
  EXPECT_EQ(nothing.error, std::nullopt);
  EXPECT_TRUE(await(attestKey(*third.keyId, hash)).object.has_value());

  const auto calls = testing::calls();
  // Every answer is recorded, including the two without an identifier.
  EXPECT_EQ(calls.keyGenerationAnswers,
            (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, third.keyId}));
  // The count includes the scripted attestations.
  EXPECT_EQ(calls.attestRequests.size(), 4u);

  // The reset drops this queued failure as well as the key, so the attestation below is refused as
  // an unknown key rather than answered with unavailable.
  testing::failAttestation(1, unavailable);
  testing::reset();
  EXPECT_EQ(testing::calls().keyGenerationRequests, 0);
  EXPECT_EQ(await(attestKey(*third.keyId, hash)).error, DCError(DCError::Code::invalidKey))
      << "reset forgets the keys and the script";
}

TEST_F(AppAttestService, AnswersWaitForTheirDelayOnTheDispatchClock) {
  dispatch::testing::VirtualClock clock;
  testing::setAnswerDelay(2s);
  const auto answer = generateKey();
  // One millisecond short of the 2-second delay, the answer is not ready, though the request is
  // already counted.
  clock.advanceBy(1999ms);
  EXPECT_FALSE(answer.isReady());
  EXPECT_EQ(testing::calls().keyGenerationRequests, 1);
  clock.advanceBy(1ms);
  EXPECT_TRUE(await(answer).keyId.has_value());
}

TEST(DCError, TextFormNamesDomainCodeAndDescription) {
  const struct {
    DCError error;
    const char* expected;
  } cases[] = {
      {DCError(DCError::Code::serverUnavailable),
       R"x(Error Domain=com.apple.devicecheck.error Code=4 "(null)")x"},
      {DCError(DCError::Code::invalidKey, "The key is not valid."),
       R"x(Error Domain=com.apple.devicecheck.error Code=3 "The key is not valid.")x"},
      {DCError(DCError::Code::unknownSystemFailure, ""),
       R"x(Error Domain=com.apple.devicecheck.error Code=0 "")x"},
  };
  // A missing description prints as (null), while an empty one prints as empty quotes.
  for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.expected);
}

}  // namespace
}  // namespace devicecheck
