#include "platform/nfcpassport/Crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "platform/nfcpassport/NFCPassportReaderError.hpp"

namespace nfcpassport::crypto {
namespace {

[[noreturn]] void fail() { throw NFCPassportReaderError(NFCPassportReaderError::Case::unexpectedError); }

Bytes digest(const EVP_MD* algorithm, ByteView data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, algorithm, nullptr) != 1) fail();
  out.resize(length);
  return out;
}

// Triple DES (three 8-byte keys) in ECB or CBC mode, zero IV, no padding. Single DES runs as 3DES
// with the same key three times, which keeps it in OpenSSL's default provider.
Bytes cipher(const EVP_CIPHER* algorithm, const Bytes& key24, ByteView data, bool encrypting) {
  if (data.size() % 8 != 0) fail();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  const unsigned char iv[8] = {};
  if (!context ||
      EVP_CipherInit_ex(context.get(), algorithm, nullptr, key24.data(), iv, encrypting ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    fail();
  }
  Bytes out(data.size() + 8);
  int written = 0, finalWritten = 0;
  if (EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) !=
          1 ||
      EVP_CipherFinal_ex(context.get(), out.data() + written, &finalWritten) != 1) {
    fail();
  }
  out.resize(static_cast<std::size_t>(written + finalWritten));
  return out;
}

Bytes twoKey(ByteView key) {
  if (key.size() != 16) fail();
  return concat({key, key.first(8)});
}

Bytes singleKey(ByteView key8) { return concat({key8, key8, key8}); }

}  // namespace

Bytes sha1(ByteView data) { return digest(EVP_sha1(), data); }
Bytes sha256(ByteView data) { return digest(EVP_sha256(), data); }

Bytes pad(ByteView data) {
  Bytes padded(data.begin(), data.end());
  padded.push_back(0x80);
  while (padded.size() % 8 != 0) padded.push_back(0x00);
  return padded;
}

bool unpad(ByteView padded, Bytes& data) {
  std::size_t end = padded.size();
  while (end > 0 && padded[end - 1] == 0x00) --end;
  if (end == 0 || padded[end - 1] != 0x80 || padded.size() - end >= 8) return false;
  data.assign(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(end - 1));
  return true;
}

Bytes encrypt(ByteView key, ByteView data) { return cipher(EVP_des_ede3_cbc(), twoKey(key), data, true); }
Bytes decrypt(ByteView key, ByteView data) { return cipher(EVP_des_ede3_cbc(), twoKey(key), data, false); }

Bytes mac(ByteView key, ByteView paddedData) {
  if (key.size() != 16 || paddedData.empty() || paddedData.size() % 8 != 0) fail();
  // Single-DES CBC with the first key over all blocks but the last, then the last block through
  // E(K1) D(K2) E(K1): the same as the final 3DES step of the retail MAC.
  auto leading = paddedData.first(paddedData.size() - 8);
  Bytes chain(8, 0);
  if (!leading.empty()) {
    auto encrypted = cipher(EVP_des_ede3_cbc(), singleKey(key.first(8)), leading, true);
    chain.assign(encrypted.end() - 8, encrypted.end());
  }
  Bytes last(8);
  for (std::size_t i = 0; i < 8; ++i) last[i] = paddedData[paddedData.size() - 8 + i] ^ chain[i];
  return cipher(EVP_des_ede3_ecb(), twoKey(key), last, true);
}

Bytes deriveKey(ByteView keySeed, std::uint32_t counter) {
  Bytes input(keySeed.begin(), keySeed.end());
  for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<std::uint8_t>(counter >> shift));
  Bytes key = sha1(input);
  key.resize(16);
  for (auto& byte : key) {
    // Odd parity in each byte's lowest bit, as DES keys have it.
    std::uint8_t high = byte & 0xFE;
    byte = static_cast<std::uint8_t>(high | ((__builtin_popcount(high) % 2 == 0) ? 1 : 0));
  }
  return key;
}

bool equal(ByteView first, ByteView second) {
  return first.size() == second.size() && CRYPTO_memcmp(first.data(), second.data(), first.size()) == 0;
}

Bytes randomBytes(std::size_t count) {
  Bytes bytes(count);
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) fail();
  return bytes;
}

}  // namespace nfcpassport::crypto
