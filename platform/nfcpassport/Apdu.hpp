// Command and response APDUs (ISO/IEC 7816-4), short form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/nfcpassport/Bytes.hpp"

namespace nfcpassport {

struct CommandApdu {
  std::uint8_t cla = 0x00;
  std::uint8_t ins = 0x00;
  std::uint8_t p1 = 0x00;
  std::uint8_t p2 = 0x00;
  Bytes data;                                 // at most 255 bytes
  std::optional<std::size_t> expectedLength;  // Ne from 1 to 256; absent when no data is expected

  // CLA INS P1 P2 [Lc data] [Le], Le 256 written as 00.
  Bytes encode() const;
  // Nullopt when the bytes are no well-formed short command.
  static std::optional<CommandApdu> parse(ByteView bytes);
};

struct ResponseApdu {
  Bytes data;
  std::uint8_t sw1 = 0x90;
  std::uint8_t sw2 = 0x00;

  std::uint16_t status() const { return static_cast<std::uint16_t>(sw1 << 8 | sw2); }
  bool succeeded() const { return sw1 == 0x90 && sw2 == 0x00; }
  Bytes encode() const;
  // Nullopt when fewer than the two status bytes are given.
  static std::optional<ResponseApdu> parse(ByteView bytes);
};

namespace status {
inline constexpr std::uint16_t success = 0x9000;
inline constexpr std::uint16_t endOfFileReached = 0x6282;
inline constexpr std::uint16_t authenticationFailed = 0x6300;
inline constexpr std::uint16_t wrongLength = 0x6700;
inline constexpr std::uint16_t securityStatusNotSatisfied = 0x6982;
inline constexpr std::uint16_t conditionsNotSatisfied = 0x6985;
inline constexpr std::uint16_t secureMessagingObjectsMissing = 0x6987;
inline constexpr std::uint16_t secureMessagingObjectsIncorrect = 0x6988;
inline constexpr std::uint16_t wrongData = 0x6A80;
inline constexpr std::uint16_t fileNotFound = 0x6A82;
inline constexpr std::uint16_t wrongParameters = 0x6B00;
inline constexpr std::uint16_t instructionNotSupported = 0x6D00;
}  // namespace status

inline ResponseApdu statusOnly(std::uint16_t sw) {
  return ResponseApdu{{}, static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw & 0xFF)};
}

}  // namespace nfcpassport
