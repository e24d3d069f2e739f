/*
 * Implements both sides of the Basic Access Control handshake over the crypto primitives.
 * documentKeys turns MRZ text into Kenc and Kmac. The reader seals RND.IFD, RND.IC and K.IFD with
 * authenticationData. The chip checks that and replies in answerReader, and the reader verifies
 * the reply with acceptChipAnswer. Both sides then derive identical session keys from K.IFD xor
 * K.IC.
 */
#include "platform/nfcpassport/BasicAccessControl.hpp"

#include "platform/nfcpassport/Crypto.hpp"

namespace nfcpassport::bac {
namespace {

Bytes xorOf(ByteView first, ByteView second) {
  Bytes out(first.size());
  // second must be at least as long as first; here both are 16-byte key halves.
  for (std::size_t i = 0; i < first.size(); ++i) out[i] = first[i] ^ second[i];
  return out;
}

// E = 3DES(Kenc, S) and M = MAC(Kmac, E), the form both sides send.
Bytes sealed(const DocumentKeys& keys, ByteView plain) {
  Bytes cryptogram = crypto::encrypt(keys.encryption, plain);
  // Every plain text sealed here is 32 bytes, so the result is a 32-byte cryptogram plus an 8-byte
  // MAC, the 40 bytes opened() requires.
  return concat({cryptogram, crypto::mac(keys.mac, crypto::pad(cryptogram))});
}

// The 32 plain bytes of a sealed 40-byte message; nullopt when its MAC is wrong.
std::optional<Bytes> opened(const DocumentKeys& keys, ByteView message) {
  if (message.size() != 40) return std::nullopt;
  auto cryptogram = message.first(32);
  // The MAC is compared in constant time before anything is decrypted, so a message with a wrong
  // MAC never reaches decryption.
  if (!crypto::equal(crypto::mac(keys.mac, crypto::pad(cryptogram)), message.subspan(32)))
    return std::nullopt;
  return crypto::decrypt(keys.encryption, cryptogram);
}

bool same(ByteView first, ByteView second) { return crypto::equal(first, second); }

}  // namespace

bool isMrzInformation(std::string_view mrzInformation) {
  if (mrzInformation.size() < 24) return false;
  for (char c : mrzInformation) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '<')) return false;
  }
  return true;
}

DocumentKeys documentKeys(std::string_view mrzInformation) {
  Bytes text(mrzInformation.begin(), mrzInformation.end());
  Bytes seed = crypto::sha1(text);
  // Kseed keeps the first 16 of SHA-1's 20 bytes. Counters 1 and 2 then give Kenc and Kmac.
  seed.resize(16);
  return {seed, crypto::deriveKey(seed, 1), crypto::deriveKey(seed, 2)};
}

SessionKeys sessionKeys(ByteView kIfd, ByteView kIc, ByteView rndIc, ByteView rndIfd) {
  Bytes seed = xorOf(kIfd, kIc);
  return {crypto::deriveKey(seed, 1), crypto::deriveKey(seed, 2),
          concat({rndIc.subspan(4, 4), rndIfd.subspan(4, 4)})};
}

Bytes authenticationData(const DocumentKeys& keys, ByteView rndIc, ByteView rndIfd, ByteView kIfd) {
  return sealed(keys, concat({rndIfd, rndIc, kIfd}));
}

std::optional<SessionKeys> acceptChipAnswer(const DocumentKeys& keys, ByteView answer, ByteView rndIc,
                                            ByteView rndIfd, ByteView kIfd) {
  auto plain = opened(keys, answer);
  if (!plain) return std::nullopt;
  ByteView r(*plain);
  // The chip answers RND.IC || RND.IFD || K.IC.
  if (!same(r.first(8), rndIc) || !same(r.subspan(8, 8), rndIfd)) return std::nullopt;
  // K.IC is plain bytes 16 to 31. XOR is symmetric, so both sides get the same seed.
  return sessionKeys(kIfd, r.subspan(16, 16), rndIc, rndIfd);
}

std::optional<ChipAnswer> answerReader(const DocumentKeys& keys, ByteView data, ByteView rndIc,
                                       ByteView kIc) {
  auto plain = opened(keys, data);
  if (!plain) return std::nullopt;
  ByteView s(*plain);
  // The reader sent RND.IFD, RND.IC and K.IFD in that order, so the chip's own challenge must sit
  // at bytes 8 to 15.
  if (!same(s.subspan(8, 8), rndIc)) return std::nullopt;
  auto rndIfd = s.first(8);
  auto kIfd = s.subspan(16, 16);
  // The reply puts RND.IC first and RND.IFD second, the order acceptChipAnswer checks.
  return ChipAnswer{sealed(keys, concat({rndIc, rndIfd, kIc})), sessionKeys(kIfd, kIc, rndIc, rndIfd)};
}

}  // namespace nfcpassport::bac
