/*
 * Encodes and parses short-form command and response APDUs. For well-formed input each parse
 * undoes its encode. Malformed input gives nullopt, never a partial value.
 */
#include "platform/nfcpassport/Apdu.hpp"

namespace nfcpassport {

Bytes CommandApdu::encode() const {
  Bytes out{cla, ins, p1, p2};
  if (!data.empty()) {
    out.push_back(static_cast<std::uint8_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  // Ne 256 does not fit in one byte, so it is written as 00. parse maps 00 back to 256.
  if (expectedLength) out.push_back(static_cast<std::uint8_t>(*expectedLength == 256 ? 0 : *expectedLength));
  return out;
}

std::optional<CommandApdu> CommandApdu::parse(ByteView bytes) {
  if (bytes.size() < 4) return std::nullopt;
  CommandApdu command{bytes[0], bytes[1], bytes[2], bytes[3], {}, std::nullopt};
  auto body = bytes.subspan(4);
  auto expected = [](std::uint8_t le) -> std::size_t { return le == 0 ? 256 : le; };
  if (body.empty()) return command;
  // With only one byte after the header there is no Lc, so that byte can only be Le.
  if (body.size() == 1) {
    command.expectedLength = expected(body[0]);
    return command;
  }
  std::size_t lc = body[0];
  // Lc must be nonzero, and the body must hold exactly Lc data bytes (size 1+Lc) or those plus one
  // Le byte (size 2+Lc). For example, Lc 3 accepts body sizes 4 and 5 only.
  if (lc == 0 || body.size() < 1 + lc || body.size() > 2 + lc) return std::nullopt;
  command.data.assign(body.begin() + 1, body.begin() + 1 + static_cast<std::ptrdiff_t>(lc));
  if (body.size() == 2 + lc) command.expectedLength = expected(body[1 + lc]);
  return command;
}

Bytes ResponseApdu::encode() const {
  Bytes out = data;
  out.push_back(sw1);
  out.push_back(sw2);
  return out;
}

std::optional<ResponseApdu> ResponseApdu::parse(ByteView bytes) {
  if (bytes.size() < 2) return std::nullopt;
  // The last two bytes are SW1 and SW2 and everything before them is data, so a two-byte response
  // has empty data.
  return ResponseApdu{Bytes(bytes.begin(), bytes.end() - 2), bytes[bytes.size() - 2],
                      bytes[bytes.size() - 1]};
}

}  // namespace nfcpassport
