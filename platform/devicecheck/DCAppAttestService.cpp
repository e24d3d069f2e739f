/*
 * Simulates the app attestation service in-process with Ed25519 keys from libsodium and one shared
 * State guarded by a single mutex. Each request is recorded and its answer deadline fixed under
 * that mutex, then the real work runs later as a block on a serial queue. When run, key generation
 * and attestation first use up any scripted test answer and only then do the real work. The
 * internal controls change the same State, so tests can script failures, delays and support, and
 * read back the recorded calls.
 */
#include "platform/devicecheck/DCAppAttestService.hpp"

#include <sodium.h>

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/devicecheck/internal/Seams.hpp"

namespace devicecheck {
namespace {

using SecretKey = std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES>;
using PublicKey = std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES>;
// The attestation object signs the public key followed by a hash of exactly this many bytes.
constexpr std::size_t clientDataHashSize = 32;

// Not copyable, so the secret key exists in one place only, and that place is zeroed when the key
// is destroyed.
struct StoredKey {
  SecretKey secret{};
  PublicKey publicKey{};
  StoredKey() = default;
  StoredKey(const StoredKey&) = delete;
  StoredKey& operator=(const StoredKey&) = delete;
  ~StoredKey() { sodium_memzero(secret.data(), secret.size()); }
};

// A scripted attestation answer: an error, or neither error nor object.
using AttestationScript = std::optional<DCError>;

struct State {
  std::mutex mutex;
  bool supported = true;
  // An empty entry makes a key generation answer with neither an identifier nor an error.
  std::deque<std::optional<DCError>> keyGenerationFailures;
  std::deque<AttestationScript> attestationScripts;
  std::chrono::nanoseconds answerDelay{0};
  // Held through unique_ptr, so erasing an entry or calling reset destroys the StoredKey and wipes
  // its secret.
  std::map<std::string, std::unique_ptr<StoredKey>> keys;
  internal::Calls calls;
};

State& state() {
  static auto* shared = new State;  // never released, like the queue whose answers use it
  return *shared;
}

const std::shared_ptr<dispatch::Queue>& queue() {
  // Never released: answers may still be on their way when the process ends.
  static const auto* shared =
      new std::shared_ptr<dispatch::Queue>(dispatch::makeSerialQueue("com.apple.devicecheck.appattest"));
  return *shared;
}

void ensureSodium() {
  static const int status = sodium_init();
  if (status < 0) throw std::runtime_error("devicecheck: libsodium could not be initialised");
}

// When a request's answer is due: fixed while the request is recorded (under the state's lock), so a
// test that has seen the request and then moves the virtual clock cannot push the answer later.
std::optional<dispatch::Time> answerDeadline() {
  // Called with the state's mutex held, so the delay read here is the one in force when the
  // request was recorded.
  const auto delay = state().answerDelay;
  // A zero or negative delay means no deadline, and the answer goes straight onto the queue.
  if (delay.count() <= 0) return std::nullopt;
  return dispatch::Time::now() + delay;
}

void answer(std::optional<dispatch::Time> deadline, dispatch::Block block) {
  if (deadline) {
    queue()->asyncAfter(*deadline, std::move(block));
  } else {
    queue()->async(std::move(block));
  }
}

std::string keyIdentifier(const PublicKey& publicKey) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), publicKey.data(), publicKey.size());
  // The buffer length includes the terminating NUL: a 32-byte digest becomes 44 base64 characters
  // with one "=" of padding.
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)>
      text{};
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return std::string(text.data());
}

// Runs on the service's queue.
void makeKey(const DCAppAttestService::KeyCompletion& completion) {
  ensureSodium();
  auto& shared = state();
  std::unique_lock lock(shared.mutex);
  // An unsupported device wins over a scripted failure, and that failure stays queued for a later
  // request.
  if (!shared.supported) {
    shared.calls.keyGenerationAnswers.push_back(std::nullopt);
    // The mutex is released before the completion runs, so a completion that calls back into the
    // service or a test control does not deadlock on it.
    lock.unlock();
    completion(std::nullopt, DCError(DCError::Code::featureUnsupported));
    return;
  }
  if (!shared.keyGenerationFailures.empty()) {
    auto error = std::move(shared.keyGenerationFailures.front());
    shared.keyGenerationFailures.pop_front();
    shared.calls.keyGenerationAnswers.push_back(std::nullopt);
    lock.unlock();
    completion(std::nullopt, std::move(error));
    return;
  }
  auto key = std::make_unique<StoredKey>();
  crypto_sign_keypair(key->publicKey.data(), key->secret.data());
  const std::string keyId = keyIdentifier(key->publicKey);
  shared.keys[keyId] = std::move(key);
  // Every answered generation is recorded here, after the key is stored and before the completion
  // runs.
  shared.calls.keyGenerationAnswers.push_back(keyId);
  lock.unlock();
  completion(keyId, std::nullopt);
}

// Runs on the service's queue.
void attest(const std::string& keyId, const std::vector<std::uint8_t>& clientDataHash,
            const DCAppAttestService::AttestationCompletion& completion) {
  ensureSodium();
  auto& shared = state();
  std::unique_lock lock(shared.mutex);
  // Scripted answers come before every real check, including support, so a test can script the
  // outcome even for an unknown key.
  if (!shared.attestationScripts.empty()) {
    auto scripted = std::move(shared.attestationScripts.front());
    shared.attestationScripts.pop_front();
    lock.unlock();
    completion(std::nullopt, std::move(scripted));
    return;
  }
  std::optional<DCError> refusal;
  const auto found = shared.keys.find(keyId);
  // When several checks fail, this order decides the one error: unsupported first, then an unknown
  // key, then a wrong hash length.
  if (!shared.supported) {
    refusal = DCError(DCError::Code::featureUnsupported);
  } else if (found == shared.keys.end()) {
    refusal = DCError(DCError::Code::invalidKey);
  } else if (clientDataHash.size() != clientDataHashSize) {
    refusal = DCError(DCError::Code::invalidInput);
  }
  if (refusal) {
    lock.unlock();
    completion(std::nullopt, std::move(refusal));
    return;
  }
  // 32 public-key bytes plus the 32 hash bytes give the 64-byte statement that is signed.
  std::vector<std::uint8_t> object(found->second->publicKey.begin(), found->second->publicKey.end());
  object.insert(object.end(), clientDataHash.begin(), clientDataHash.end());
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, object.data(), object.size(), found->second->secret.data());
  // Signing stays under the mutex because it reads the stored secret, which reset or a new key
  // could otherwise remove.
  lock.unlock();
  // Appending the 64-byte signature makes the 128-byte object.
  object.insert(object.end(), signature.begin(), signature.end());
  completion(std::move(object), std::nullopt);
}

}  // namespace

std::shared_ptr<DCAppAttestService> DCAppAttestService::sharedService() {
  // The constructor is private, so the object is made with new here instead of make_shared.
  static const std::shared_ptr<DCAppAttestService> service(new DCAppAttestService);
  return service;
}

bool DCAppAttestService::isSupported() const {
  std::lock_guard lock(state().mutex);
  return state().supported;
}

void DCAppAttestService::generateKey(KeyCompletion completion) {
  std::optional<dispatch::Time> deadline;
  {
    std::lock_guard lock(state().mutex);
    ++state().calls.keyGenerationRequests;
    deadline = answerDeadline();
  }
  // The completion is moved into the block, and makeKey only borrows it while the block runs.
  answer(deadline, [completion = std::move(completion)] { makeKey(completion); });
}

void DCAppAttestService::attestKey(const std::string& keyId, const std::vector<std::uint8_t>& clientDataHash,
                                   AttestationCompletion completion) {
  std::optional<dispatch::Time> deadline;
  {
    std::lock_guard lock(state().mutex);
    state().calls.attestRequests.push_back({keyId, clientDataHash});
    deadline = answerDeadline();
  }
  // keyId and the hash are copied into the block, because the caller's arguments may be gone by
  // the time it runs.
  answer(deadline, [keyId, clientDataHash, completion = std::move(completion)] {
    attest(keyId, clientDataHash, completion);
  });
}

namespace internal {

void setSupported(bool supported) {
  std::lock_guard lock(state().mutex);
  state().supported = supported;
}

// A count of zero or less scripts nothing.
void failKeyGeneration(int times, std::optional<DCError> error) {
  std::lock_guard lock(state().mutex);
  for (int i = 0; i < times; ++i) state().keyGenerationFailures.push_back(error);
}

void failAttestation(int times, DCError error) {
  std::lock_guard lock(state().mutex);
  for (int i = 0; i < times; ++i) state().attestationScripts.emplace_back(error);
}

void answerAttestationWithNothing(int times) {
  std::lock_guard lock(state().mutex);
  for (int i = 0; i < times; ++i) state().attestationScripts.emplace_back(std::nullopt);
}

void setAnswerDelay(std::chrono::nanoseconds delay) {
  std::lock_guard lock(state().mutex);
  state().answerDelay = delay;
}

// Returns a copy taken under the mutex, so it does not change as later calls are recorded.
Calls calls() {
  std::lock_guard lock(state().mutex);
  return state().calls;
}

std::shared_ptr<dispatch::Queue> answerQueue() { return queue(); }

// Answers already on the queue still run afterwards, against the cleared state; for example, an
// attestation of a cleared key answers invalidKey.
void reset() {
  std::lock_guard lock(state().mutex);
  auto& shared = state();
  shared.supported = true;
  shared.keyGenerationFailures.clear();
  shared.attestationScripts.clear();
  shared.answerDelay = std::chrono::nanoseconds(0);
  shared.keys.clear();
  shared.calls = Calls{};
}

}  // namespace internal
}  // namespace devicecheck
