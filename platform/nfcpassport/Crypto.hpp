// Internal: the cryptographic primitives of Basic Access Control and secure messaging, over
// OpenSSL's libcrypto. Keys are two-key 3DES keys of 16 bytes. Failures of the library throw
// NFCPassportReaderError(unexpectedError).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/nfcpassport/Bytes.hpp"

namespace nfcpassport::crypto {

Bytes sha1(ByteView data);
Bytes sha256(ByteView data);

// ISO/IEC 9797-1 padding method 2: 0x80, then zeros up to a multiple of 8 bytes.
Bytes pad(ByteView data);
// Puts the data before the padding into `data`; false when the padding is wrong.
bool unpad(ByteView padded, Bytes& data);

// 3DES in CBC mode with a zero IV, without padding (the length must be a multiple of 8).
Bytes encrypt(ByteView key, ByteView data);
Bytes decrypt(ByteView key, ByteView data);

// ISO/IEC 9797-1 MAC algorithm 3 (retail MAC) over data that is already padded.
Bytes mac(ByteView key, ByteView paddedData);

// A 16-byte 3DES key from a key seed and a counter (1: encryption, 2: MAC), parity bits set.
Bytes deriveKey(ByteView keySeed, std::uint32_t counter);

// Constant-time comparison of two byte strings.
bool equal(ByteView first, ByteView second);

// `count` bytes from the system's random generator.
Bytes randomBytes(std::size_t count);

}  // namespace nfcpassport::crypto
