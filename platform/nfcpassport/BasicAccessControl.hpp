// Basic Access Control: the keys derived from the MRZ information and the mutual authentication
// of reader (IFD) and chip (IC), both sides. Throws NFCPassportReaderError(unexpectedError) only
// when the cryptographic library fails.
#pragma once

#include <optional>
#include <string_view>

#include "platform/nfcpassport/Bytes.hpp"

namespace nfcpassport::bac {

// The document basic access keys of one passport.
struct DocumentKeys {
  Bytes seed;        // Kseed, 16 bytes
  Bytes encryption;  // Kenc
  Bytes mac;         // Kmac
};

// The keys of one secure messaging session and its send sequence counter's start value.
struct SessionKeys {
  Bytes encryption;           // KSenc
  Bytes mac;                  // KSmac
  Bytes sendSequenceCounter;  // 8 bytes
};

// Whether the text has the form of MRZ information: at least 24 characters of 0-9, A-Z and '<'.
bool isMrzInformation(std::string_view mrzInformation);

// The keys from the MRZ information (document number, date of birth, date of expiry, each followed
// by its check digit).
DocumentKeys documentKeys(std::string_view mrzInformation);

SessionKeys sessionKeys(ByteView kIfd, ByteView kIc, ByteView rndIc, ByteView rndIfd);

// The reader's EXTERNAL AUTHENTICATE data: E.IFD (32 bytes) followed by M.IFD (8 bytes).
Bytes authenticationData(const DocumentKeys& keys, ByteView rndIc, ByteView rndIfd, ByteView kIfd);

// The session from the chip's answer to EXTERNAL AUTHENTICATE; nullopt when the answer's MAC is
// wrong or it does not return the reader's RND.IFD and the chip's RND.IC.
std::optional<SessionKeys> acceptChipAnswer(const DocumentKeys& keys, ByteView answer, ByteView rndIc,
                                            ByteView rndIfd, ByteView kIfd);

// The chip's side: given the reader's EXTERNAL AUTHENTICATE data, the chip's answer (E.IC and M.IC)
// and the session; nullopt when the reader's data does not authenticate under these keys.
struct ChipAnswer {
  Bytes answer;
  SessionKeys session;
};
std::optional<ChipAnswer> answerReader(const DocumentKeys& keys, ByteView data, ByteView rndIc, ByteView kIc);

}  // namespace nfcpassport::bac
