/*
 * Reaches a passport chip through PC/SC. connect() opens a system-wide context, lists the readers
 * and tries to connect to each one, keeping the single reader that accepts. transmit() sends one
 * APDU over the protocol negotiated at connect time. disconnect() releases the card and the
 * context. The handles live in a Handles struct behind a pointer, and its flags tell disconnect()
 * what is open, so it can run twice, or before connect(), without harm.
 */
#include "platform/nfcpassport/PcscTransport.hpp"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <string>
#include <vector>

#include "platform/nfcpassport/NFCPassportReaderError.hpp"

namespace nfcpassport {
namespace {

using Case = NFCPassportReaderError::Case;

// These results mean the chip, reader or service went away; transmit reports them as
// connectionError instead of unexpectedError.
bool chipGone(LONG result) {
  return result == SCARD_W_REMOVED_CARD || result == SCARD_E_NO_SMARTCARD || result == SCARD_W_RESET_CARD ||
         result == SCARD_E_READER_UNAVAILABLE || result == SCARD_E_NO_SERVICE;
}

// The names in a PC/SC multi-string: each ends in a zero byte, the list in another.
std::vector<std::string> namesOf(const std::vector<char>& list) {
  std::vector<std::string> names;
  // Stops at the end of the buffer or at an empty name, which is the list's closing zero. For
  // example, the bytes "A\0B\0\0" give "A" and then "B".
  for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
    std::string name(&list[at]);
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

struct PcscTransport::Handles {
  SCARDCONTEXT context = 0;
  bool hasContext = false;
  SCARDHANDLE card = 0;
  bool hasCard = false;
  DWORD protocol = 0;
};

PcscTransport::PcscTransport() : handles_(std::make_unique<Handles>()) {}

PcscTransport::~PcscTransport() { disconnect(); }

void PcscTransport::connect() {
  // Releases any earlier card and context first, so a second connect() leaves no handles open.
  disconnect();
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &handles_->context) != SCARD_S_SUCCESS) {
    throw NFCPassportReaderError(Case::nfcNotSupported);
  }
  handles_->hasContext = true;

  DWORD size = 0;
  // This first call, made with no buffer, only asks for the size needed; the second call fills a
  // buffer one byte longer, so the list always ends in a zero.
  LONG listed = SCardListReaders(handles_->context, nullptr, nullptr, &size);
  std::vector<char> list(size + 1, '\0');
  if (listed == SCARD_S_SUCCESS) listed = SCardListReaders(handles_->context, nullptr, list.data(), &size);
  if (listed == SCARD_E_NO_READERS_AVAILABLE) throw NFCPassportReaderError(Case::noReaderAvailable);
  if (listed == SCARD_E_NO_SERVICE) throw NFCPassportReaderError(Case::nfcNotSupported);
  if (listed != SCARD_S_SUCCESS) throw NFCPassportReaderError(Case::noReaderAvailable);

  // A successful SCardConnect means that reader holds a chip.
  int found = 0;
  for (const auto& name : namesOf(list)) {
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    if (SCardConnect(handles_->context, name.c_str(), SCARD_SHARE_SHARED,
                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol) != SCARD_S_SUCCESS) {
      continue;
    }
    // On the second chip, only that reader's new handle is released here; the first stays in
    // handles_ until disconnect() or the destructor.
    if (++found > 1) {
      SCardDisconnect(card, SCARD_LEAVE_CARD);
      throw NFCPassportReaderError(Case::moreThanOneTagFound);
    }
    handles_->card = card;
    handles_->protocol = protocol;
    handles_->hasCard = true;
  }
  if (found == 0) throw NFCPassportReaderError(Case::noConnectedTag);
}

Bytes PcscTransport::transmit(const Bytes& command) {
  if (!handles_->hasCard) throw NFCPassportReaderError(Case::connectionError);
  // Any protocol other than T=0 is sent with the T=1 control structure.
  const SCARD_IO_REQUEST* pci = handles_->protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  // Room for the longest extended answer: 65536 data bytes plus the two status words.
  Bytes response(65538);
  DWORD length = static_cast<DWORD>(response.size());
  LONG result = SCardTransmit(handles_->card, pci, command.data(), static_cast<DWORD>(command.size()),
                              nullptr, response.data(), &length);
  if (result == SCARD_E_TIMEOUT) throw NFCPassportReaderError(Case::timeOutError);
  if (result != SCARD_S_SUCCESS) {
    throw NFCPassportReaderError(chipGone(result) ? Case::connectionError : Case::unexpectedError);
  }
  // Trimmed to the bytes the card returned, status words included.
  response.resize(length);
  return response;
}

void PcscTransport::disconnect() noexcept {
  // SCARD_LEAVE_CARD leaves the chip as it is, without a reset or power-down.
  if (handles_->hasCard) SCardDisconnect(handles_->card, SCARD_LEAVE_CARD);
  if (handles_->hasContext) SCardReleaseContext(handles_->context);
  *handles_ = Handles{};
}

}  // namespace nfcpassport
