/*
 * Wraps and unwraps APDUs under the session keys from Basic Access Control. protect and unprotect
 * serve the reader; unprotectCommand and protectResponse serve a chip. Both sides share helpers
 * that build or read the encrypted object, split protected data at its MAC object, and MAC the
 * counter followed by the data. The counter is state kept across calls: every wrap or check
 * increments it first, so the two sides stay in step only while each message passes through
 * exactly one call on each side.
 */
#include "platform/nfcpassport/SecureMessaging.hpp"

#include "platform/nfcpassport/Crypto.hpp"
#include "platform/nfcpassport/NFCPassportReaderError.hpp"
#include "platform/nfcpassport/Tlv.hpp"

namespace nfcpassport {
namespace {

constexpr std::uint32_t encryptedOddTag = 0x85;  // for odd instructions: no padding-content byte
constexpr std::uint32_t encryptedTag = 0x87;
constexpr std::uint32_t expectedLengthTag = 0x97;
constexpr std::uint32_t statusTag = 0x99;
constexpr std::uint32_t macTag = 0x8E;

// An odd instruction selects the '85' form, whose value is the cryptogram alone.
bool isOdd(std::uint8_t ins) { return (ins & 0x01) != 0; }

// For an even instruction, a cryptogram of n bytes becomes an '87' value of n+1 bytes, whose first
// byte is 01.
Bytes encryptedObject(const Bytes& key, ByteView data, std::uint8_t ins) {
  Bytes cryptogram = crypto::encrypt(key, crypto::pad(data));
  if (isOdd(ins)) return tlv::encode(encryptedOddTag, cryptogram);
  cryptogram.insert(cryptogram.begin(), 0x01);
  return tlv::encode(encryptedTag, cryptogram);
}

// The plain data of an encrypted object; nullopt when it is malformed.
std::optional<Bytes> decryptedObject(const Bytes& key, const tlv::Object& object) {
  ByteView cryptogram = object.value;
  // The 01 indicator is checked and stripped only for '87'; an '85' value is taken whole.
  if (object.tag == encryptedTag) {
    if (cryptogram.empty() || cryptogram[0] != 0x01) return std::nullopt;
    cryptogram = cryptogram.subspan(1);
  }
  // The cryptogram must be whole 8-byte blocks: 16 bytes pass, while 15 or 0 fail without any
  // decryption.
  if (cryptogram.empty() || cryptogram.size() % 8 != 0) return std::nullopt;
  Bytes plain;
  // Bad padding after decryption counts as a malformed object.
  if (!crypto::unpad(crypto::decrypt(key, cryptogram), plain)) return std::nullopt;
  return plain;
}

// Splits protected data into the objects before the MAC object (as sent) and the MAC object.
struct Split {
  std::vector<tlv::Object> objects;
  ByteView macInput;
  std::optional<tlv::Object> mac;
};

// Gives nullopt only when the data is not a run of well-formed objects. Without an '8E' object it
// still succeeds, with mac empty and macInput empty. Objects after '8E' are ignored.
std::optional<Split> split(ByteView data) {
  auto objects = tlv::readAll(data);
  if (!objects) return std::nullopt;
  Split result;
  std::size_t offset = 0;
  for (const auto& object : *objects) {
    if (object.tag == macTag) {
      // macInput keeps the raw bytes as received, because the MAC covers exactly those bytes and
      // not a re-encoding.
      result.macInput = data.first(offset);
      result.mac = object;
      break;
    }
    result.objects.push_back(object);
    // totalLength covers tag, length and value, so offset lands on the next object's first byte.
    offset += object.totalLength;
  }
  return result;
}

std::optional<tlv::Object> encryptedOf(const std::vector<tlv::Object>& objects) {
  auto found = tlv::find(objects, encryptedTag);
  // '87' is preferred when both '87' and '85' are present.
  return found ? found : tlv::find(objects, encryptedOddTag);
}

}  // namespace

// The counter starts from the session's initial send sequence counter and is owned by this object
// afterwards.
SecureMessaging::SecureMessaging(bac::SessionKeys keys)
    : keys_(std::move(keys)), counter_(keys_.sendSequenceCounter) {}

// Big-endian increment: the last byte goes up by one and a carry moves left while bytes wrap to
// zero. For example, …00FF becomes …0100, and all FF bytes wrap to all zero.
void SecureMessaging::increment() {
  for (auto byte = counter_.rbegin(); byte != counter_.rend(); ++byte) {
    if (++*byte != 0) break;
  }
}

// The MAC input is the current counter, then the data, padded together as one message.
Bytes SecureMessaging::macOver(ByteView data) const {
  return crypto::mac(keys_.mac, crypto::pad(concat({counter_, data})));
}

Bytes SecureMessaging::protect(const CommandApdu& command) {
  // Sets both secure-messaging bits in the class byte; the padded header enters the MAC ahead of
  // the objects.
  std::uint8_t cla = command.cla | 0x0C;
  Bytes header = crypto::pad(Bytes{cla, command.ins, command.p1, command.p2});
  Bytes objects;
  if (!command.data.empty()) objects = encryptedObject(keys_.encryption, command.data, command.ins);
  if (command.expectedLength) {
    // An expected length of 256 is written as 00, as in a short APDU's Le.
    std::uint8_t le = static_cast<std::uint8_t>(*command.expectedLength == 256 ? 0 : *command.expectedLength);
    auto expected = tlv::encode(expectedLengthTag, Bytes{le});
    objects.insert(objects.end(), expected.begin(), expected.end());
  }
  // Incremented before the MAC, so the first command is MACed with the initial counter plus one.
  increment();
  auto mac = tlv::encode(macTag, macOver(concat({header, objects})));
  objects.insert(objects.end(), mac.begin(), mac.end());
  // The protected command always asks for up to 256 bytes, whatever the plain command's Le was.
  return CommandApdu{cla, command.ins, command.p1, command.p2, objects, 256}.encode();
}

ResponseApdu SecureMessaging::unprotect(ByteView response) {
  using Case = NFCPassportReaderError::Case;
  auto plain = ResponseApdu::parse(response);
  // A response that cannot be parsed throws before the counter moves.
  if (!plain) throw NFCPassportReaderError(Case::invalidResponse);
  // The counter moves for every parsed response, including those rejected below.
  increment();
  if (plain->data.empty()) {
    // A bare success status is refused because it carries no MAC; a bare error status is passed on
    // unchecked.
    if (plain->succeeded()) throw NFCPassportReaderError(Case::missingMandatoryFields);
    return *plain;
  }
  auto parts = split(plain->data);
  if (!parts) throw NFCPassportReaderError(Case::invalidResponse);
  auto status = tlv::find(parts->objects, statusTag);
  if (!status || !parts->mac) throw NFCPassportReaderError(Case::missingMandatoryFields);
  // The MAC is checked before the status or data are read, over the exact bytes received ahead of
  // '8E'.
  if (!crypto::equal(macOver(parts->macInput), parts->mac->value)) {
    throw NFCPassportReaderError(Case::invalidResponseChecksum);
  }
  // The status words come from the protected '99' object, not from the outer trailer.
  if (status->value.size() != 2) throw NFCPassportReaderError(Case::invalidResponse);
  ResponseApdu result{{}, status->value[0], status->value[1]};
  if (auto encrypted = encryptedOf(parts->objects)) {
    auto data = decryptedObject(keys_.encryption, *encrypted);
    if (!data) throw NFCPassportReaderError(Case::invalidResponse);
    result.data = std::move(*data);
  }
  return result;
}

std::optional<CommandApdu> SecureMessaging::unprotectCommand(ByteView command) {
  auto parsed = CommandApdu::parse(command);
  // The counter moves for every received command, whether or not it parses, before any check is
  // made.
  increment();
  // Both secure-messaging bits must be set in the class byte.
  if (!parsed || (parsed->cla & 0x0C) != 0x0C) return std::nullopt;
  auto parts = split(parsed->data);
  if (!parts || !parts->mac) return std::nullopt;
  Bytes header = crypto::pad(Bytes{parsed->cla, parsed->ins, parsed->p1, parsed->p2});
  // Recomputes the MAC over the padded header and the received objects, the same input protect
  // uses.
  if (!crypto::equal(macOver(concat({header, parts->macInput})), parts->mac->value)) return std::nullopt;
  CommandApdu plain{
      static_cast<std::uint8_t>(parsed->cla & ~0x0C), parsed->ins, parsed->p1, parsed->p2, {}, std::nullopt};
  if (auto encrypted = encryptedOf(parts->objects)) {
    auto data = decryptedObject(keys_.encryption, *encrypted);
    if (!data) return std::nullopt;
    plain.data = std::move(*data);
  }
  if (auto expected = tlv::find(parts->objects, expectedLengthTag)) {
    if (expected->value.size() != 1) return std::nullopt;
    // A '97' value of 00 means 256, the inverse of protect's coding.
    plain.expectedLength = expected->value[0] == 0 ? 256 : expected->value[0];
  }
  return plain;
}

// A response's MAC covers only its objects, with no header, and uses the counter after its
// increment. The status is carried both in '99' and in the outer trailer.
Bytes SecureMessaging::protectResponse(const ResponseApdu& response, std::uint8_t ins) {
  Bytes objects;
  if (!response.data.empty()) objects = encryptedObject(keys_.encryption, response.data, ins);
  auto status = tlv::encode(statusTag, Bytes{response.sw1, response.sw2});
  objects.insert(objects.end(), status.begin(), status.end());
  increment();
  auto mac = tlv::encode(macTag, macOver(objects));
  objects.insert(objects.end(), mac.begin(), mac.end());
  return ResponseApdu{objects, response.sw1, response.sw2}.encode();
}

}  // namespace nfcpassport
