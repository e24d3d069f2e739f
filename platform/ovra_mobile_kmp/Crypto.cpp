/*
 * Wraps libsodium for the core: randomness, hex and Base64 text, BLAKE2b hashes and identifiers
 * derived from them, Ed25519 signatures and secret-box sealing. Functions that need the library
 * call ensureSodium first, which runs sodium_init once per process. There are two random sources.
 * randomBytes calls randombytes_buf on every call. streamRandomHex reads a per-thread ChaCha20
 * stream that is keyed from randombytes_buf and rekeyed after a fork.
 */
#include "platform/ovra_mobile_kmp/Crypto.hpp"

#include <pthread.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ovra_mobile_kmp::crypto {
namespace {

void ensureSodium() {
  // The lambda runs once per process, under the language's guarantee for function-local statics.
  // sodium_init returns 1 when the library is already initialised, so only a negative result
  // counts as failure.
  static const bool ready = [] { return sodium_init() >= 0; }();
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

// Bumped in a forked child, whose thread-local streams would otherwise repeat the parent's.
std::atomic<unsigned> forkGeneration{0};

// A per-thread ChaCha20 stream with fast key erasure: every refill makes the next key along with
// the bytes it hands out, and the old key is gone.
class RandomStream {
 public:
  RandomStream() {
    // Installed once, before any stream hands out bytes.
    static const bool forkHandled =
        pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); }) == 0;
    if (!forkHandled) throw std::runtime_error("cannot watch for forks");
  }
  ~RandomStream() {
    sodium_memzero(key_.data(), key_.size());
    sodium_memzero(output_.data(), output_.size());
  }

  void fill(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
      // Refills when all 512 bytes are used or when the process has forked since the last key. For
      // example, asking for 40 bytes with 500 already used takes 12, refills, then takes 28.
      if (used_ == output_.size() || generation_ != forkGeneration.load(std::memory_order_relaxed)) refill();
      std::size_t taken = std::min(count, output_.size() - used_);
      std::memcpy(out, output_.data() + used_, taken);
      // Handed-out bytes are erased from the buffer at once, so no copy of them stays in the
      // stream.
      sodium_memzero(output_.data() + used_, taken);
      used_ += taken;
      out += taken;
      count -= taken;
    }
  }

 private:
  void refill() {
    unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    // Only the first refill, and the first one after a fork, draw a fresh key from
    // randombytes_buf. Every other refill continues from the key produced by the previous block.
    if (!keyed_ || generation != generation_) {
      ensureSodium();
      randombytes_buf(key_.data(), key_.size());
      generation_ = generation;
      keyed_ = true;
    }
    // The key changes on every refill, so one nonce serves them all.
    static constexpr unsigned char nonce[crypto_stream_chacha20_ietf_NONCEBYTES] = {};
    // Each refill produces one 544-byte ChaCha20 output. The first 32 bytes replace the key and
    // the other 512 become output, so the key that produced those bytes no longer exists.
    std::array<std::uint8_t, 32 + 512> block;
    crypto_stream_chacha20_ietf(block.data(), block.size(), nonce, key_.data());
    std::memcpy(key_.data(), block.data(), key_.size());
    std::memcpy(output_.data(), block.data() + key_.size(), output_.size());
    sodium_memzero(block.data(), block.size());
    used_ = 0;
  }

  std::array<std::uint8_t, crypto_stream_chacha20_ietf_KEYBYTES> key_{};
  std::array<std::uint8_t, 512> output_{};
  // Starts as used up, so the first fill refills and keys the stream.
  std::size_t used_ = output_.size();
  unsigned generation_ = 0;
  bool keyed_ = false;
};

}  // namespace

Bytes randomBytes(std::size_t count) {
  ensureSodium();
  Bytes bytes(count);
  // A zero count returns an empty vector without calling into libsodium.
  if (count > 0) randombytes_buf(bytes.data(), count);
  return bytes;
}

std::string randomHex(std::size_t byteCount) { return toHex(randomBytes(byteCount)); }

std::string streamRandomHex(std::size_t byteCount) {
  thread_local RandomStream stream;
  constexpr std::size_t chunk = 32;
  std::string text(byteCount * 2, '\0');
  std::array<std::uint8_t, chunk> bytes;
  // Holds 65 characters: sodium_bin2hex writes two digits per byte plus a terminating zero, and
  // only count * 2 of them are copied. For 40 bytes the loop takes 32 bytes, then 8, and fills all
  // 80 characters.
  char digits[chunk * 2 + 1];
  for (std::size_t done = 0; done < byteCount; done += chunk) {
    std::size_t count = std::min(chunk, byteCount - done);
    stream.fill(bytes.data(), count);
    sodium_bin2hex(digits, sizeof digits, bytes.data(), count);
    std::memcpy(text.data() + done * 2, digits, count * 2);
  }
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), data, size);
  text.pop_back();
  return text;
}

std::string toHex(const Bytes& bytes) { return toHex(bytes.data(), bytes.size()); }

std::string toBase64(const std::uint8_t* data, std::size_t size) {
  ensureSodium();
  std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::string toBase64(const Bytes& bytes) { return toBase64(bytes.data(), bytes.size()); }

std::optional<Bytes> fromBase64(std::string_view text) {
  ensureSodium();
  // An upper bound on the decoded size: every 4 characters give at most 3 bytes, and 3 more bytes
  // cover a final partial group. For 8 characters the buffer is 9 bytes and at most 6 are written.
  Bytes bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // sodium_base642bin stops at the first character that is not Base64 and can still succeed.
  // Requiring end to reach the end of the text rejects such trailing characters.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

Bytes hash(const std::uint8_t* data, std::size_t size, std::size_t outputSize) {
  ensureSodium();
  Bytes out(outputSize);
  // crypto_generichash is BLAKE2b. The callers in this file ask for 16 or 32 bytes of output.
  crypto_generichash(out.data(), out.size(), data, size, nullptr, 0);
  return out;
}

std::string fingerprint(const Bytes& bytes) { return toHex(hash(bytes.data(), bytes.size(), 32)); }

KeyPair newSigningKey() {
  ensureSodium();
  KeyPair pair{Bytes(crypto_sign_PUBLICKEYBYTES), Bytes(crypto_sign_SECRETKEYBYTES)};
  crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
  return pair;
}

Bytes publicKeyOf(const Bytes& secretKey) {
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
    throw std::invalid_argument("not an Ed25519 secret key");
  Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_ed25519_sk_to_pk(publicKey.data(), secretKey.data());
  return publicKey;
}

std::string identityIdentifier(const Bytes& publicKey) {
  // Uses a 16-byte hash, so the identifier is "ovra:" followed by 32 hex digits.
  return "ovra:" + toHex(hash(publicKey.data(), publicKey.size(), 16));
}

std::string keyIdentifier(const Bytes& publicKey) {
  // Takes the first 8 bytes of a 32-byte hash, giving 16 hex digits. BLAKE2b folds the output
  // length into the digest, so this differs from an 8-byte hash of the same key.
  Bytes digest = hash(publicKey.data(), publicKey.size(), 32);
  return toHex(digest.data(), 8);
}

std::string sign(std::string_view text, const Bytes& secretKey) {
  ensureSodium();
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
    throw std::invalid_argument("not an Ed25519 secret key");
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       secretKey.data());
  return toBase64(signature, sizeof signature);
}

bool verify(std::string_view text, std::string_view signatureBase64, const Bytes& publicKey) {
  ensureSodium();
  auto signature = fromBase64(signatureBase64);
  // Malformed input is reported as a failed check rather than thrown.
  if (!signature || signature->size() != crypto_sign_BYTES ||
      publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
    return false;
  }
  return crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size(), publicKey.data()) == 0;
}

Bytes seal(const Bytes& plain, const Bytes& key) {
  ensureSodium();
  if (key.size() != crypto_secretbox_KEYBYTES) throw std::invalid_argument("not a secret box key");
  // The buffer starts with the random nonce, then grows to hold the MAC and ciphertext after it.
  // For example, 100 plain bytes give 24 + 16 + 100 = 140.
  Bytes sealed = randomBytes(crypto_secretbox_NONCEBYTES);
  sealed.resize(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(),
                        sealed.data(), key.data());
  return sealed;
}

std::optional<Bytes> open(const Bytes& sealed, const Bytes& key) {
  ensureSodium();
  // Anything shorter than nonce plus MAC, 40 bytes, cannot hold a box. A wrong key length or
  // failed authentication also gives nothing.
  if (key.size() != crypto_secretbox_KEYBYTES ||
      sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  Bytes plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                 key.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

void wipe(Bytes& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
}

}  // namespace ovra_mobile_kmp::crypto
