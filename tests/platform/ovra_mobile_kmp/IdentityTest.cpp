/*
 * Exercises an account's identity operations through the CoreTest fixture: selfie liveness checks,
 * registration by selfie or by identifier, signing and verifying, self-made attestations, sign-in
 * of another device's key, key-value records, location attestations and closing. Most tests build
 * a table of named cases, run each under SCOPED_TRACE, and compare either the awaited value or the
 * failure string from failureOf with what the case expects. Accounts come from the fixture's
 * makeAccount, createdAccount and registeredAccount helpers in a chosen Environment. Genuine
 * network attestations are reused, re-wrapped or forged to check that only matching ones issued by
 * the network are accepted.
 */
#include <sodium.h>

#include <cmath>
#include <limits>
#include <regex>

#include "platform/dispatch/Dispatch.hpp"
#include "tests/platform/ovra_mobile_kmp/CoreFixture.hpp"

namespace ovra_mobile_kmp::test {
namespace {

// A fix at 0°, 0° with no error, taken at a time of this century.
std::shared_ptr<LocationData> plausibleLocation() {
  auto location = std::make_shared<LocationData>();
  // 1'700'000'000 lies between the first second after 1970 and the last second of 9999, the range
  // LocationAttestationsOnlyForPlausibleRecords accepts; a time of 0 would be refused as no time
  // at all.
  location->setTime(1'700'000'000);
  return location;
}

using CoreIdentityTest = CoreTest;

// The identifier stays absent until register_ succeeds, and register_ takes as its proof the
// liveness attestation that verifySelfieImage returned for the same selfie bytes.
TEST_F(CoreIdentityTest, RegistrationWithTheNetworksLivenessGivesAStableIdentifier) {
  auto account = createdAccount("alice");
  EXPECT_EQ(std::nullopt, account->identifier());
  auto selfie = testing::makeJpeg();
  auto liveness = await(account->verifySelfieImage(bytes(selfie)));
  ASSERT_EQ(1u, liveness.size());
  EXPECT_EQ("liveness", liveness[0]->fact()->name());

  // The result is an optional: it has a value only when the attestations were accepted.
  auto identifier = await(account->register_(bytes(selfie), liveness));
  ASSERT_TRUE(identifier.has_value());
  // Identifiers are "ovra:" followed by exactly 32 lower-case hex digits; the unknown identifier
  // used in other tests has the same shape but all zeros.
  EXPECT_TRUE(std::regex_match(*identifier, std::regex("ovra:[0-9a-f]{32}"))) << *identifier;
  EXPECT_EQ(identifier, account->identifier());
  // Registering again gives the same identifier without looking at what is passed.
  EXPECT_EQ(identifier, await(account->register_(bytes({1, 2, 3}), {})));
}

// Every case must fail with INVALID_ATTESTATION and leave identifier() empty, so a refused attempt
// leaves nothing half-registered on the account.
TEST_F(CoreIdentityTest, RegistrationRefusesEveryAttestationTheNetworkDidNotIssueForThatSelfie) {
  auto account = createdAccount("alice");
  auto selfie = testing::makeJpeg(16, 16);
  auto otherSelfie = testing::makeJpeg(20, 20);
  auto forOther = await(account->verifySelfieImage(bytes(otherSelfie)));
  auto genuine = await(account->verifySelfieImage(bytes(selfie)))[0];
  // The production account has an empty name. Its attestation carries a real network signature
  // over this selfie, but from another environment than the account registering.
  auto foreign = await(createdAccount("", Environment::production)->verifySelfieImage(bytes(selfie)))[0];
  // Signed by the account's own key with the right name and value: not the network's.
  auto selfMade = account->makeOvraSignedAttestation("ovra", "liveness", genuine->fact()->value());
  // The network's signature over a payload that names another selfie.
  auto moved = std::make_shared<Attestation>(genuine->id(), genuine->fact(), forOther[0]->payload(),
                                             forOther[0]->signedValue(), forOther[0]->signer());
  // A genuine network attestation, but of location rather than liveness, so the fact's kind alone
  // must make it unacceptable.
  auto locationAttestation = await(account->verifyLocation(plausibleLocation()))[0];

  struct Case {
    const char* name;
    std::vector<std::shared_ptr<Attestation>> attestations;
  } cases[] = {
      {"no attestation", {}},
      {"liveness of another selfie", forOther},
      {"another environment's liveness", {foreign}},
      {"made by the account itself", {selfMade}},
      {"signature moved to another fact", {moved}},
      {"a location attestation", {locationAttestation}},
      {"one good, one bad", {genuine, selfMade}},
      {"a null attestation", {nullptr}},
  };
  // One account serves every case, so each identifier() check also shows that none of the earlier
  // refusals registered it.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(Errors::INVALID_ATTESTATION, failureOf(account->register_(bytes(selfie), item.attestations)));
    EXPECT_EQ(std::nullopt, account->identifier());
  }
}

// Keeps the first half of the bytes. For a 256×256 picture the start marker and frame header
// survive, but the encoded image stops part-way.
std::vector<std::uint8_t> cutInItsData(std::vector<std::uint8_t> jpeg) {
  jpeg.resize(jpeg.size() / 2);
  return jpeg;
}

// The picture's size as its frame header (the SOF0 marker) states it, changed.
std::vector<std::uint8_t> withClaimedSize(std::vector<std::uint8_t> jpeg, int width, int height) {
  // Scans for the bytes FF C0. The bound i + 9 < size keeps every write up to i + 8 inside the
  // buffer. Height goes to offsets 5–6 and width to 7–8 after the marker, each high byte first, so
  // 65500 is written as 0xFF, 0xDC.
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  // Reached only when no FF C0 pair was found. The test is marked failed, but the unchanged bytes
  // are still returned so the case runs to the end.
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// Bytes after the end of the picture, which a decoder does not read.
std::vector<std::uint8_t> withPadding(std::vector<std::uint8_t> jpeg, std::size_t padding) {
  // New bytes are zero. The case below pads a picture to exactly (16 << 20) + 1 bytes in total,
  // one byte past 16 MiB.
  jpeg.resize(jpeg.size() + padding, 0);
  return jpeg;
}

// Every case must fail with INVALID_SELFIE. The cases reach from no bytes, through other formats
// and broken JPEG structure, to an oversized header claim and an oversized input.
TEST_F(CoreIdentityTest, SelfieVerificationRefusesBytesThatAreNotAJpeg) {
  auto account = createdAccount("alice");
  // The default picture is reused for the truncation to its first four bytes and for the padded
  // case, whose padding is computed from its size.
  auto jpeg = testing::makeJpeg();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'s', 'e', 'l', 'f', 'i', 'e'}},
      {"a PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
      {"a JPEG cut after its start marker", {jpeg.begin(), jpeg.begin() + 4}},
      {"a JPEG cut in its data", cutInItsData(testing::makeJpeg(256, 256))},
      {"a header claiming 65500 x 65500 pixels", withClaimedSize(testing::makeJpeg(), 65500, 65500)},
      {"more bytes than any selfie", withPadding(jpeg, (16u << 20) + 1 - jpeg.size())},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(Errors::INVALID_SELFIE, failureOf(account->verifySelfieImage(bytes(item.bytes))));
  }
  // verifySelfieImage keeps what it issues (see AttestationsAreListedInOrderOfReceipt), so an
  // empty list shows that no refused image produced an attestation.
  EXPECT_TRUE(account->attestations().empty());
}

// An owner registers a selfie; other accounts then claim that identity with register_(identifier,
// base64 selfie). This succeeds only when the identifier, the exact selfie bytes and the
// environment all match the owner's registration.
TEST_F(CoreIdentityTest, RegistrationByIdentifierAdoptsAKnownIdentityWithItsSelfie) {
  auto selfie = testing::makeJpeg(32, 32);
  auto owner = createdAccount("owner");
  auto identifier = *await(owner->register_(bytes(selfie), await(owner->verifySelfieImage(bytes(selfie)))));
  // The selfie is passed as base64 text made with SodiumManager::companion(); text that does not
  // decode gives INVALID_SELFIE rather than UNKNOWN_IDENTITY.
  std::string selfieText = SodiumManager::companion().bin2base64(bytes(selfie));
  std::string otherSelfie = SodiumManager::companion().bin2base64(bytes(testing::makeJpeg(8, 8)));

  struct Case {
    const char* name;
    Environment environment;
    std::string identifier;
    std::string selfie;
    std::string failure;
  } cases[] = {
      {"unknown identifier", Environment::staging, "ovra:00000000000000000000000000000000", selfieText,
       Errors::UNKNOWN_IDENTITY},
      {"another selfie", Environment::staging, identifier, otherSelfie, Errors::UNKNOWN_IDENTITY},
      {"selfie that is not base64", Environment::staging, identifier, "not base64!", Errors::INVALID_SELFIE},
      {"another environment", Environment::sandbox, identifier, selfieText, Errors::UNKNOWN_IDENTITY},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // Each case gets a fresh unnamed account in its own environment, so a failure in one case
    // cannot leave state that affects the next.
    auto account = createdAccount("", item.environment);
    EXPECT_EQ(item.failure, failureOf(account->register_(item.identifier, item.selfie)));
    EXPECT_EQ(std::nullopt, account->identifier());
  }

  auto device = createdAccount("device");
  // Adoption returns the existing identifier unchanged rather than minting a new one.
  EXPECT_EQ(identifier, await(device->register_(identifier, selfieText)));
  EXPECT_EQ(identifier, device->identifier());
  // The adopted identity receives, and the new device's key is known to the network.
  EXPECT_TRUE(owner->verify(device->sign("from the new device")));
}

// bob_ checks what alice_ signed, so verification depends on the network knowing the signer's key
// rather than on the verifier holding it.
TEST_F(CoreIdentityTest, SignaturesVerifyExactlyWhenUnalteredAndTheKeyIsKnown) {
  auto alice = registeredAccount("alice");
  auto bob = registeredAccount("bob", Environment::staging, 24);
  auto signable = alice->sign("pay 10");
  ASSERT_NE(nullptr, signable);
  EXPECT_EQ(alice->identifier(), signable->signer()->ovraIdentifier());
  EXPECT_GT(signable->signer()->signedAt(), 0);
  // A created but unregistered account in Environment::review signs the same text, so its payload
  // matches and only the key differs.
  auto strangerSignable = createdAccount("", Environment::review)->sign("pay 10");

  // Decodes the base64 signature, flips the lowest bit of its first byte and re-encodes it. The
  // result is well-formed and of the right length, but no longer matches the payload.
  auto signature = SodiumManager::companion().base64ToBin(signable->signedValue())->toNSData();
  signature[0] ^= 1;
  std::string alteredSignature = SodiumManager::companion().bin2base64(bytes(signature));
  struct Case {
    const char* name;
    std::shared_ptr<Signable> signable;
    bool valid;
  } cases[] = {
      {"as signed", signable, true},
      {"altered payload", std::make_shared<Signable>("pay 99", signable->signedValue(), signable->signer()),
       false},
      {"altered signature", std::make_shared<Signable>("pay 10", alteredSignature, signable->signer()),
       false},
      {"signature that is not base64", std::make_shared<Signable>("pay 10", "???", signable->signer()),
       false},
      {"key of another environment", strangerSignable, false},
      {"no signer", std::make_shared<Signable>("pay 10", signable->signedValue(), nullptr), false},
      {"null", nullptr, false},
  };
  // Every case, the null signable and the null signer included, must give a plain true or false
  // from verify and never throw.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(item.valid, bob->verify(item.signable));
  }
}

// makeAccount gives an account that no key has been created for, so each credential call answers
// with null, nullopt or an empty list instead of failing.
TEST_F(CoreIdentityTest, AnAccountWithoutKeyGivesAbsentCredentials) {
  auto account = makeAccount("fresh");
  EXPECT_EQ(nullptr, account->sign("x"));
  EXPECT_EQ(nullptr, account->makeOvraSignedAttestation("s", "n", "v"));
  EXPECT_EQ(std::nullopt, account->identifier());
  EXPECT_TRUE(account->attestations().empty());
}

// A self-signed attestation verifies against its own account, but changing its fact's value while
// keeping payload and signature must fail, so verification ties the fact to what was signed. The
// attestation is handed back to the caller and is not added to attestations().
TEST_F(CoreIdentityTest, ASelfSignedAttestationVerifiesAndIsNotKept) {
  auto account = registeredAccount("alice");
  auto held = account->attestations().size();
  auto attestation = account->makeOvraSignedAttestation("app", "age", "over 18");
  ASSERT_NE(nullptr, attestation);
  EXPECT_EQ("app", attestation->fact()->source());
  EXPECT_EQ("age", attestation->fact()->name());
  EXPECT_EQ("over 18", attestation->fact()->value());
  EXPECT_FALSE(attestation->id().empty());
  EXPECT_TRUE(account->verify(attestation));
  auto relabelled = std::make_shared<Attestation>(
      attestation->id(), std::make_shared<Fact>("app", "age", "over 21"), attestation->payload(),
      attestation->signedValue(), attestation->signer());
  EXPECT_FALSE(account->verify(relabelled));
  EXPECT_EQ(held, account->attestations().size());
}

// A signable made outside the core with a raw Ed25519 key, named as the core names keys.
std::shared_ptr<Signable> signOutside(const std::string& payload, const std::vector<std::uint8_t>& secretKey,
                                      const std::vector<std::uint8_t>& publicKey) {
  // Detached Ed25519 signature from libsodium over the raw payload bytes; crypto_sign_BYTES is 64.
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size(), secretKey.data());
  // The key identifier is a 32-byte BLAKE2b digest (crypto_generichash) of the public key, of
  // which the first 8 bytes are printed as 16 hex digits; the 17th char is the terminator.
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, publicKey.data(), publicKey.size(), nullptr, 0);
  char keyIdentifier[17];
  sodium_bin2hex(keyIdentifier, sizeof keyIdentifier, digest, 8);
  auto& sodium = SodiumManager::companion();
  // In the Signer only the key identifier refers to the key; the other two arguments are an empty
  // string and 1.
  return std::make_shared<Signable>(payload,
                                    sodium.bin2base64(bytes({signature, signature + sizeof signature})),
                                    std::make_shared<Signer>("", keyIdentifier, 1));
}

// The outside signature fails to verify until handleSignInRequestForSDK accepts its base64 public
// key under a non-empty device identifier; after that the same account verifies it.
TEST_F(CoreIdentityTest, SignInAuthorisesAnotherDevicesKey) {
  // sodium_init returns 0 or 1 when the library is ready and -1 on failure; it must succeed before
  // crypto_sign_keypair is called.
  ASSERT_GE(sodium_init(), 0);
  std::vector<std::uint8_t> publicKey(crypto_sign_PUBLICKEYBYTES), secretKey(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(publicKey.data(), secretKey.data());
  auto& sodium = SodiumManager::companion();
  std::string publicKeyText = sodium.bin2base64(bytes(publicKey));
  auto account = registeredAccount("alice");
  auto fromDevice = signOutside("device says hi", secretKey, publicKey);
  EXPECT_FALSE(account->verify(fromDevice));

  struct Case {
    const char* name;
    std::string deviceId;
    std::string key;
    bool accepted;
  } cases[] = {
      {"no device identifier", "", publicKeyText, false},
      {"a 16-byte key", "DEVICE", sodium.bin2base64(sodium.randomByteArray(16)), false},
      {"a key that is not base64", "DEVICE", "not a key", false},
      {"a 32-byte key", "DEVICE", publicKeyText, true},
  };
  // The cases run in order on one account and only the last is accepted, so the verify that
  // follows succeeds because of that 32-byte key.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(item.accepted, await(account->handleSignInRequestForSDK(item.deviceId, item.key)));
  }
  EXPECT_TRUE(account->verify(fromDevice));
  // An account that never registered is refused with NOT_REGISTERED as a failure, instead of
  // answering false.
  EXPECT_EQ(Errors::NOT_REGISTERED,
            failureOf(createdAccount("unregistered")->handleSignInRequestForSDK("DEVICE", publicKeyText)));
}

// The host callback given to setOnAttatestationInfo must run exactly once while createdAccount
// creates the account, off the main thread; the explicit createAccount call that follows does not
// run it again.
TEST_F(CoreIdentityTest, CreationReportsTheDeviceAttestationOnACoreThread) {
  Inbox<bool> calls;
  OvraSdkKMP::companion().setOnAttatestationInfo([&] {
    calls.add(dispatch::isMainThread());
    return std::map<std::string, std::string>{{"keyId", "-"}, {"challenge", "-"}, {"appattest", "-"}};
  });
  auto account = createdAccount("alice");
  // The callback runs on another thread, so the test waits for its first call before reading what
  // it recorded.
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_EQ(std::vector<bool>{false}, calls.values());
  await(account->createAccount());
  EXPECT_EQ(1u, calls.values().size());
}

// Storing under the same key twice keeps only the latest value. A sensitive record is returned
// only when get is given the account's own network liveness attestation. A plain record needs no
// attestation but is withheld when one that is supplied fails to verify.
TEST_F(CoreIdentityTest, KeyValueRecordsGiveTheLatestAndGuardSensitiveOnes) {
  auto account = registeredAccount("alice");
  EXPECT_EQ(nullptr, account->get("email", {}));
  EXPECT_TRUE(account->store(std::make_shared<KeyValue>("email", "old@example.org", "text/plain", false)));
  EXPECT_TRUE(account->store(std::make_shared<KeyValue>("email", "new@example.org", "text/plain", false)));
  EXPECT_TRUE(account->store(std::make_shared<KeyValue>("passport", "P123", "text/plain", true)));
  // An empty key and a null record are both refused with false rather than a failure.
  EXPECT_FALSE(account->store(std::make_shared<KeyValue>("", "v", "", false)));
  EXPECT_FALSE(account->store(nullptr));

  auto held = account->attestations();  // the registration's liveness attestation
  ASSERT_FALSE(held.empty());
  // This liveness is genuine network output, but for another account and another selfie.
  auto otherLiveness = await(registeredAccount("bob", Environment::staging, 24)
                                 ->verifySelfieImage(bytes(testing::makeJpeg(24, 24))));
  // forged keeps the genuine payload and signature but claims a different value, so its fact no
  // longer matches what was signed.
  auto forged = std::make_shared<Attestation>(held[0]->id(), std::make_shared<Fact>("ovra", "liveness", "x"),
                                              held[0]->payload(), held[0]->signedValue(), held[0]->signer());
  // Self-signed with the right source, name and value, yet not issued by the network.
  auto selfMade = account->makeOvraSignedAttestation("ovra", "liveness", held[0]->fact()->value());

  struct Case {
    const char* name;
    std::string key;
    std::vector<std::shared_ptr<Attestation>> attestations;
    std::optional<std::string> value;
  } cases[] = {
      {"plain record, no attestation", "email", {}, "new@example.org"},
      {"plain record, a forged attestation", "email", {forged}, std::nullopt},
      {"sensitive record, no attestation", "passport", {}, std::nullopt},
      {"sensitive record, own liveness", "passport", {held[0]}, "P123"},
      {"sensitive record, another account's liveness", "passport", otherLiveness, std::nullopt},
      {"sensitive record, a self-made liveness", "passport", {selfMade}, std::nullopt},
      {"no record", "phone", {held[0]}, std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    auto record = account->get(item.key, item.attestations);
    // get returns null when it finds no record or refuses one; the ternary maps that to nullopt so
    // each case compares a single optional.
    EXPECT_EQ(item.value, record ? std::optional(record->value()) : std::nullopt);
  }
  auto record = account->get("passport", {held[0]});
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("text/plain", record->mime());
  EXPECT_TRUE(record->isSensitive());
}

// A record is plausible when latitude is within ±90, longitude within ±180, both accuracies are
// non-negative numbers no larger than the globe, and the time runs from 1 to the last second of
// 9999. An accuracy of 2e7 metres, about half the Earth's circumference, still passes, while huge
// (1e308) and NaN do not.
TEST_F(CoreIdentityTest, LocationAttestationsOnlyForPlausibleRecords) {
  auto account = registeredAccount("alice");
  constexpr double huge = 1e308;
  constexpr std::int64_t now = 1'700'000'000, endOf9999 = 253402300799;
  struct Case {
    const char* name;
    double latitude, longitude, accuracy, altitudeAccuracy;
    std::int64_t time;
    bool plausible;
  } cases[] = {
      {"a city", 52.52, 13.405, 5, 3, now, true},
      {"the poles and the date line", -90, 180, 0, 0, now, true},
      {"latitude beyond 90", 90.0001, 0, 5, 3, now, false},
      {"longitude beyond -180", 0, -180.5, 5, 3, now, false},
      {"negative accuracy", 0, 0, -1, 3, now, false},
      {"negative altitude accuracy", 0, 0, 1, -0.5, now, false},
      {"not a number", std::nan(""), 0, 1, 1, now, false},
      {"an accuracy of half the globe", 0, 0, 2e7, 2e7, now, true},
      {"an accuracy beyond the globe", 0, 0, huge, 3, now, false},
      {"an altitude accuracy beyond the globe", 0, 0, 5, huge, now, false},
      {"the first second after 1970", 0, 0, 5, 3, 1, true},
      {"the last second of the year 9999", 0, 0, 5, 3, endOf9999, true},
      {"no time", 0, 0, 5, 3, 0, false},
      {"a time before 1970", 0, 0, 5, 3, -12, false},
      {"a time past the year 9999", 0, 0, 5, 3, endOf9999 + 1, false},
      {"the largest time", 0, 0, 5, 3, std::numeric_limits<std::int64_t>::max(), false},
      {"the smallest time", 0, 0, 5, 3, std::numeric_limits<std::int64_t>::min(), false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    auto location = std::make_shared<LocationData>();
    location->setTime(item.time);
    location->setLatitude(item.latitude);
    location->setLongitude(item.longitude);
    location->setCoordinateAccuracy(item.accuracy);
    // Altitude is the same in every case, so only the altitude accuracy varies among the altitude
    // fields.
    location->setAltitude(30);
    location->setAltitudeAccuracy(item.altitudeAccuracy);
    auto result = account->verifyLocation(location);
    // A plausible record must be awaited to get its one attestation. An implausible one fails the
    // returned result itself, with INVALID_LOCATION.
    if (item.plausible) {
      auto attestations = await(result);
      ASSERT_EQ(1u, attestations.size());
      EXPECT_EQ("location", attestations[0]->fact()->name());
      EXPECT_TRUE(account->verify(attestations[0]));
    } else {
      EXPECT_EQ(Errors::INVALID_LOCATION, failureOf(result));
    }
  }
  // A null record is refused in the same way as an implausible one, not by a crash or another
  // error.
  EXPECT_EQ(Errors::INVALID_LOCATION, failureOf(account->verifyLocation(nullptr)));
}

// A liveness, a location and a second liveness, issued in that order, come back from
// attestations() in the same order. The stored copies keep the issued id, payload and signer, and
// still verify.
TEST_F(CoreIdentityTest, AttestationsAreListedInOrderOfReceipt) {
  auto account = createdAccount("alice");
  auto liveness = await(account->verifySelfieImage(bytes(testing::makeJpeg())))[0];
  auto location = await(account->verifyLocation(plausibleLocation()))[0];
  auto second = await(account->verifySelfieImage(bytes(testing::makeJpeg(8, 8))))[0];
  auto held = account->attestations();
  ASSERT_EQ(3u, held.size());
  EXPECT_EQ(liveness->id(), held[0]->id());
  EXPECT_EQ(location->id(), held[1]->id());
  EXPECT_EQ(second->id(), held[2]->id());
  EXPECT_EQ(liveness->payload(), held[0]->payload());
  EXPECT_EQ(liveness->signer()->keyIdentifier(), held[0]->signer()->keyIdentifier());
  EXPECT_TRUE(account->verify(held[0]));
}

// After close, every network operation fails with ACCOUNT_CLOSED. Each call is made while the
// table is built, and its failure string is stored for checking below.
TEST_F(CoreIdentityTest, AClosedAccountRefusesNetworkOperations) {
  auto account = registeredAccount("alice");
  await(account->close());
  auto selfie = bytes(testing::makeJpeg());
  auto chat =
      std::make_shared<ChatMessage>("", "ovra:x", "", "hi", std::vector<std::shared_ptr<Attachment>>{});
  struct Case {
    const char* name;
    std::string failure;
  } cases[] = {
      {"createAccount", failureOf(account->createAccount())},
      {"register with selfie", failureOf(account->register_(selfie, {}))},
      {"register with identifier", failureOf(account->register_("ovra:x", "x"))},
      {"verifySelfieImage", failureOf(account->verifySelfieImage(selfie))},
      {"handleSignInRequestForSDK", failureOf(account->handleSignInRequestForSDK("d", "k"))},
      {"send", failureOf(account->send(chat, {}))},
      {"upload", failureOf(account->upload(std::make_shared<DataObject>()))},
      {"download", failureOf(account->download(std::make_shared<DataObjectLink>("l", 0, "k")))},
      {"backup", failureOf(account->backup(path("backup")))},
      {"restore", failureOf(account->restore(path("backup"), selfie))},
      {"verifyLocation", failureOf(account->verifyLocation(std::make_shared<LocationData>()))},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(Errors::ACCOUNT_CLOSED, item.failure);
  }
  // Closing an account that is already closed succeeds again instead of failing.
  EXPECT_EQ("none", failureOf(account->close()));
  // Local records stay readable.
  EXPECT_TRUE(account->identifier().has_value());
}

}  // namespace
}  // namespace ovra_mobile_kmp::test
