// Internal: the libsodium operations the core uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra_mobile_kmp::crypto {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t secretKeySize = 64;  // Ed25519 secret key (seed and public key)
inline constexpr std::size_t publicKeySize = 32;
inline constexpr std::size_t boxKeySize = 32;

// Bytes straight from the system's random source: for keys and nonces.
Bytes randomBytes(std::size_t count);
std::string randomHex(std::size_t byteCount);
// Hexadecimal digits of as many unpredictable bytes, for identifiers made at a high rate: a
// ChaCha20 stream per thread, keyed once from the system's random source, so that most calls make
// no system call. Each refill replaces the stream's key with fresh output (an identifier seen
// later says nothing of earlier ones), and a forked child keys its streams anew.
std::string streamRandomHex(std::size_t byteCount);
std::string toHex(const std::uint8_t* data, std::size_t size);
std::string toHex(const Bytes& bytes);
std::string toBase64(const std::uint8_t* data, std::size_t size);
std::string toBase64(const Bytes& bytes);
// Nothing when the text is not standard base64.
std::optional<Bytes> fromBase64(std::string_view text);

// BLAKE2b of the given output size over the bytes.
Bytes hash(const std::uint8_t* data, std::size_t size, std::size_t outputSize);
// The hexadecimal BLAKE2b-256 hash of the bytes: how the network names a selfie.
std::string fingerprint(const Bytes& bytes);

struct KeyPair {
  Bytes publicKey;
  Bytes secretKey;
};
KeyPair newSigningKey();
// The public half of an Ed25519 secret key.
Bytes publicKeyOf(const Bytes& secretKey);
// "ovra:" and 32 hexadecimal digits of BLAKE2b-128 of the public key.
std::string identityIdentifier(const Bytes& publicKey);
// 16 hexadecimal digits: the first 8 bytes of BLAKE2b-256 of the public key.
std::string keyIdentifier(const Bytes& publicKey);

// The standard base64 text of the detached signature of the text.
std::string sign(std::string_view text, const Bytes& secretKey);
bool verify(std::string_view text, std::string_view signatureBase64, const Bytes& publicKey);

// XSalsa20-Poly1305 with a random nonce; the result is the nonce followed by the sealed bytes.
Bytes seal(const Bytes& plain, const Bytes& key);
// Nothing when the key is not 32 bytes or the content does not open with it.
std::optional<Bytes> open(const Bytes& sealed, const Bytes& key);

// Overwrites the bytes with zeros in a way the compiler keeps.
void wipe(Bytes& bytes);
void wipe(std::string& text);

}  // namespace ovra_mobile_kmp::crypto
