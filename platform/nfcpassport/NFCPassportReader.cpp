/*
 * Runs one passport read as a background task, moving through connect, application select, Basic
 * Access Control and secure-messaging file reads. readPassport copies its arguments into a
 * ReadRequest and starts a task that calls read(). read() drives a ChipSession, which holds the
 * secure messaging session and sends every APDU through exchange() for logging. Connection
 * connects in its constructor and disconnects when read() leaves. Every failure leaves as one
 * NFCPassportReaderError through readerErrorOf, and failures after connecting are also shown on
 * the transport unless the user canceled.
 */
#include "platform/nfcpassport/NFCPassportReader.hpp"

#include <algorithm>
#include <exception>
#include <mutex>

#include "platform/foundation/Console.hpp"
#include "platform/nfcpassport/Apdu.hpp"
#include "platform/nfcpassport/BasicAccessControl.hpp"
#include "platform/nfcpassport/Crypto.hpp"
#include "platform/nfcpassport/SecureMessaging.hpp"
#include "platform/nfcpassport/SecurityObject.hpp"
#include "platform/nfcpassport/Tlv.hpp"

namespace nfcpassport {
namespace {

using Case = NFCPassportReaderError::Case;

const Bytes passportApplication{0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
// Most chips take this Le under secure messaging: the protected response then fits a short APDU.
constexpr std::size_t chunkLength = 0xDF;
// Beyond this offset READ BINARY cannot carry it in P1-P2; the odd instruction takes it as data.
constexpr std::size_t largestShortOffset = 0x7FFF;
// Far above any data group a passport holds; a larger declared length is a broken or hostile chip.
constexpr std::size_t largestFile = 16 * 1024 * 1024;

// Writes a line only when its level reaches the configured one; LogLevel::none turns all output
// off.
class Log {
 public:
  explicit Log(LogLevel level) : level_(level) {}
  void at(LogLevel level, const std::string& line) const {
    if (level >= level_ && level_ != LogLevel::none)
      foundation::console::writeErrorLine("NFCPassportReader: " + line);
  }

 private:
  LogLevel level_;
};

// The one error a read fails with: the reader's own, or unexpectedError for whatever else a
// transport or a library threw, which is logged, as its text goes no further.
NFCPassportReaderError readerErrorOf(const std::exception_ptr& failure, const Log& log) {
  // Rethrowing is how the type held by an exception_ptr is inspected.
  try {
    std::rethrow_exception(failure);
  } catch (const NFCPassportReaderError& error) {
    return error;
  } catch (const std::exception& error) {
    // what() of a broken exception class may be null.
    const char* text = error.what();
    log.at(LogLevel::error, std::string("read failed: ") + (text ? text : "unknown error"));
  } catch (...) {
    log.at(LogLevel::error, "read failed: unknown error");
  }
  return NFCPassportReaderError(Case::unexpectedError);
}

// The files a read asks for, in reading order.
std::vector<DataGroupId> plannedFiles(const std::vector<DataGroupId>& tags) {
  // An explicit list is used as given. The default reads COM first so that read() can append the
  // groups COM lists, and SOD before DG1 and DG2.
  if (!tags.empty()) return tags;
  return {DataGroupId::COM, DataGroupId::SOD, DataGroupId::DG1, DataGroupId::DG2};
}

// One read: the connection, authentication and the secure messaging session.
class ChipSession {
 public:
  ChipSession(ApduTransport& transport, const RandomSource& random, const Log& log)
      : transport_(transport), random_(random), log_(log) {}

  void selectApplication() {
    // No Le is sent: the select expects no response data.
    auto response = plain(CommandApdu{0x00, 0xA4, 0x04, 0x0C, passportApplication, std::nullopt});
    // These statuses report a card without the application as tagNotValid; any other failure
    // becomes a response error naming the step.
    if (response.status() == status::fileNotFound || response.status() == status::wrongParameters ||
        response.status() == status::instructionNotSupported) {
      throw NFCPassportReaderError(Case::tagNotValid);
    }
    requireSuccess(response, "SELECT passport application");
  }

  void authenticate(const std::string& mrzKey) {
    // Keys come from the MRZ information before any command is sent.
    auto keys = bac::documentKeys(mrzKey);
    auto challenge = plain(CommandApdu{0x00, 0x84, 0x00, 0x00, {}, 8});
    requireSuccess(challenge, "GET CHALLENGE");
    if (challenge.data.size() != 8) throw NFCPassportReaderError(Case::invalidResponse);
    // A RandomSource that returns other lengths ends the read as unexpectedError.
    Bytes rndIfd = random_(8), kIfd = random_(16);
    if (rndIfd.size() != 8 || kIfd.size() != 16) throw NFCPassportReaderError(Case::unexpectedError);
    const CommandApdu authentication{
        0x00, 0x82, 0x00, 0x00, bac::authenticationData(keys, challenge.data, rndIfd, kIfd), 40};
    // Passing the data length masks the whole command data and the response data in the verbose
    // log.
    auto answer = parse(exchange(authentication.encode(), authentication.data.size()));
    // The chip refuses the cryptogram when the MRZ key does not match, so these statuses become
    // invalidMRZKey.
    if (answer.status() == status::authenticationFailed ||
        answer.status() == status::securityStatusNotSatisfied) {
      throw NFCPassportReaderError(Case::invalidMRZKey);
    }
    requireSuccess(answer, "EXTERNAL AUTHENTICATE");
    auto session = bac::acceptChipAnswer(keys, answer.data, challenge.data, rndIfd, kIfd);
    // The chip's answer did not verify against the keys and nonces, so no session starts.
    if (!session) throw NFCPassportReaderError(Case::basicAccessControlFailed);
    // readFile must follow this, since secured() uses messaging_ without checking it.
    messaging_.emplace(std::move(*session));
    log_.at(LogLevel::debug, "Basic Access Control done");
  }

  // The file's bytes; nullopt when the chip does not hold it. Throws accessDenied when the chip
  // will not let it be selected or read.
  std::optional<Bytes> readFile(DataGroupId id) {
    std::string name = "EF." + nameOf(id);
    std::uint16_t identifier = fileIdentifierOf(id);
    // Select by file identifier, two bytes big-endian; DG1 sends 01 01.
    auto selected = secured(
        CommandApdu{0x00, 0xA4, 0x02, 0x0C,
                    Bytes{static_cast<std::uint8_t>(identifier >> 8), static_cast<std::uint8_t>(identifier)},
                    std::nullopt});
    // A missing file is no error here; read() decides by requireAllDataGroups.
    if (selected.status() == status::fileNotFound) return std::nullopt;
    if (selected.status() == status::securityStatusNotSatisfied)
      throw NFCPassportReaderError(Case::accessDenied);
    requireSuccess(selected, "SELECT " + name);

    Bytes file = readBinary(0, 4, name);
    auto header = tlv::readHeader(file);
    // A length in three or four bytes after 0x83 or 0x84 makes a 5- or 6-byte header, so 0x84
    // reads 0x84 - 0x80 - 2 = 2 more bytes.
    if (!header && file.size() == 4 && (file[1] == 0x83 || file[1] == 0x84)) {
      auto rest = readBinary(4, file[1] - 0x80 - 2, name);
      file.insert(file.end(), rest.begin(), rest.end());
      header = tlv::readHeader(file);
    }
    if (!header) throw NFCPassportReaderError(Case::cannotDecodeASN1Length);
    // Written as a subtraction so the sum cannot overflow; a declared 20 MiB value is refused
    // before any further read.
    if (header->valueLength > largestFile - header->headerLength)
      throw NFCPassportReaderError(Case::fileTooLarge);
    std::size_t total = header->totalLength();
    // The first read can run past a short file; e.g. a 3-byte object read in 4 bytes keeps 3.
    if (file.size() > total) file.resize(total);
    while (file.size() < total) {
      // At most 223 bytes per command: a 1000-byte file after its first 4 bytes takes four reads
      // of 223 and one of 104.
      auto chunk = readBinary(file.size(), std::min(chunkLength, total - file.size()), name);
      // An empty answer before the declared end would otherwise repeat the same read forever.
      if (chunk.empty()) throw NFCPassportReaderError(Case::invalidResponse);
      file.insert(file.end(), chunk.begin(), chunk.end());
    }
    log_.at(LogLevel::debug, "read " + name + " (" + std::to_string(file.size()) + " bytes)");
    return file;
  }

 private:
  // Only for commands sent before the session exists.
  ResponseApdu plain(const CommandApdu& command) { return parse(exchange(command.encode())); }

  ResponseApdu secured(const CommandApdu& command) {
    auto response = messaging_->unprotect(exchange(messaging_->protect(command)));
    // The chip rejected the secure messaging wrapping itself.
    if (response.status() == status::secureMessagingObjectsMissing ||
        response.status() == status::secureMessagingObjectsIncorrect) {
      throw NFCPassportReaderError(Case::secureMessagingRefused);
    }
    return response;
  }

  // The verbose log shows each exchange as the chip sees it: plain commands and, under secure
  // messaging, ciphertext. Only the mutual authentication's cryptograms (`maskedDataLength` bytes of
  // the command's data, and the answer's data) are masked: with the chip's challenge beside them they
  // would let whoever holds the log try MRZ keys offline, and with the key found, take the session
  // keys out of them and read every protected response.
  Bytes exchange(const Bytes& command, std::size_t maskedDataLength = 0) {
    // A short command's data follows CLA, INS, P1, P2 and Lc; a response's data precedes SW1-SW2.
    log_.at(LogLevel::verbose, "> " + maskedHex(command, 5, maskedDataLength));
    Bytes response = transport_.transmit(command);
    // A response shorter than two bytes has no data to mask.
    const std::size_t responseData = response.size() > 2 ? response.size() - 2 : 0;
    // Response data is masked only in exchanges whose command data was masked.
    log_.at(LogLevel::verbose, "< " + maskedHex(response, 0, maskedDataLength > 0 ? responseData : 0));
    return response;
  }

  // The bytes in hex, `length` of them from `offset` masked.
  static std::string maskedHex(const Bytes& bytes, std::size_t offset, std::size_t length) {
    if (length == 0 || offset + length > bytes.size()) return toHex(bytes);
    const ByteView view(bytes);
    // E.g. offset 5 and length 40 on a 46-byte command leave the five header bytes and the final
    // byte visible.
    return toHex(view.first(offset)) + foundation::console::masked(toHex(view.subspan(offset, length))) +
           toHex(view.subspan(offset + length));
  }

  static ResponseApdu parse(const Bytes& response) {
    auto parsed = ResponseApdu::parse(response);
    if (!parsed) throw NFCPassportReaderError(Case::invalidResponse);
    return *parsed;
  }

  static void requireSuccess(const ResponseApdu& response, const std::string& step) {
    // Any status other than success fails the step, carrying its name and SW1-SW2.
    if (!response.succeeded()) throw NFCPassportReaderError::responseError(step, response.sw1, response.sw2);
  }

  // Up to `length` bytes of the selected file from `offset`; fewer only at the file's end.
  Bytes readBinary(std::size_t offset, std::size_t length, const std::string& name) {
    ResponseApdu response;
    // Offsets up to 0x7FFF fit in P1-P2 with the top bit of P1 clear.
    if (offset <= largestShortOffset) {
      response = secured(CommandApdu{0x00,
                                     0xB0,
                                     static_cast<std::uint8_t>(offset >> 8),
                                     static_cast<std::uint8_t>(offset & 0xFF),
                                     {},
                                     length});
    } else {
      Bytes position;
      // Big-endian offset without leading zero bytes: 0x8000 gives 80 00.
      for (std::size_t rest = offset; rest > 0; rest >>= 8) position.insert(position.begin(), rest & 0xFF);
      // The answer comes wrapped in a '53' object, whose header takes room of the expected length.
      std::size_t wrapped = std::min<std::size_t>(length + 4, chunkLength);
      response = secured(CommandApdu{0x00, 0xB1, 0x00, 0x00, tlv::encode(0x54, position), wrapped});
      // The answer must be exactly one 0x53 object, and its value replaces the data before the
      // common checks below.
      if (response.succeeded() || response.status() == status::endOfFileReached) {
        auto object = tlv::readTagged(response.data, 0x53);
        if (!object || object->totalLength != response.data.size())
          throw NFCPassportReaderError(Case::invalidResponse);
        response.data.assign(object->value.begin(), object->value.end());
      }
    }
    // A refusal in mid-file is reported like a refused select.
    if (response.status() == status::securityStatusNotSatisfied)
      throw NFCPassportReaderError(Case::accessDenied);
    if (response.status() != status::success && response.status() != status::endOfFileReached) {
      throw NFCPassportReaderError::responseError("READ BINARY " + name + " at " + std::to_string(offset),
                                                  response.sw1, response.sw2);
    }
    // The chip may not return more than was asked for.
    if (response.data.size() > length) throw NFCPassportReaderError(Case::invalidResponse);
    // An end-of-file status together with a full-length answer is rejected as an invalid response.
    if (response.status() == status::endOfFileReached && response.data.size() == length) {
      throw NFCPassportReaderError(Case::invalidResponse);
    }
    return response.data;
  }

  ApduTransport& transport_;
  const RandomSource& random_;
  const Log& log_;
  // Empty until authenticate succeeds.
  std::optional<SecureMessaging> messaging_;
};

// Holds copies of readPassport's arguments and the reader's master list, so the task owns all it
// uses.
struct ReadRequest {
  std::string mrzKey;
  std::vector<DataGroupId> tags;
  bool skipProtectedDataGroups, readOptionalDataGroups, requireAllDataGroups;
  DisplayMessageProvider display;
  std::optional<std::vector<Bytes>> masterList;
};

class Connection {
 public:
  explicit Connection(std::unique_ptr<ApduTransport> transport) : transport_(std::move(transport)) {
    // A missing factory, or one that gives null, is reported as nfcNotSupported.
    if (!transport_) throw NFCPassportReaderError(Case::nfcNotSupported);
    transport_->connect();
    connected_ = true;
  }
  ~Connection() {
    if (connected_) transport_->disconnect();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ApduTransport& operator*() const { return *transport_; }

 private:
  std::unique_ptr<ApduTransport> transport_;
  bool connected_ = false;
};

void show(ApduTransport& transport, const ReadRequest& request, const NFCViewDisplayMessage& message,
          const Log& log) {
  // A provider may return nullopt to keep the default text for that message.
  std::optional<std::string> text = request.display ? request.display(message) : std::nullopt;
  std::string shown = text.value_or(message.defaultText());
  log.at(LogLevel::debug, "shows \"" + shown + "\"");
  transport.display(shown);
}

// Passive authentication of what was read, against the master list.
bool passesPassiveAuthentication(const std::map<DataGroupId, Bytes>& files,
                                 const std::vector<Bytes>& masterList) {
  auto sod = files.find(DataGroupId::SOD);
  // Without EF.SOD the check fails instead of giving no result.
  if (sod == files.end()) return false;
  std::map<int, Bytes> groups;
  for (const auto& [id, file] : files) {
    // Only DG1 to DG16 are passed, keyed by number; COM and SOD have number 0.
    if (numberOf(id) > 0) groups.emplace(numberOf(id), file);
  }
  return sod::verify(sod->second, groups, masterList).passed();
}

std::shared_ptr<NFCPassportModel> read(const TransportFactory& factory, const RandomSource& random,
                                       const Log& log, const ReadRequest& request) {
  using Kind = NFCViewDisplayMessage::Kind;
  // The key is checked before any transport is created, so a malformed key never connects.
  if (!bac::isMrzInformation(request.mrzKey)) throw NFCPassportReaderError(Case::invalidMRZKey);
  // Thrown outside the try below, so a transport failure here shows no message.
  Connection connection(factory ? factory() : nullptr);
  ApduTransport& transport = *connection;
  try {
    show(transport, request, {Kind::requestPresentPassport, {}, {}}, log);
    ChipSession session(transport, random, log);
    session.selectApplication();
    show(transport, request, {Kind::authenticatingWithPassport, {}, {}}, log);
    session.authenticate(request.mrzKey);

    std::map<DataGroupId, Bytes> files;
    std::vector<DataGroupId> queue = plannedFiles(request.tags);
    // Indexed because the queue grows while it runs; an identifier already stored is skipped, so
    // COM listing DG1 again does not read it twice.
    for (std::size_t next = 0; next < queue.size(); ++next) {
      DataGroupId id = queue[next];
      if (files.count(id)) continue;
      show(transport, request, {Kind::readingDataGroup, id, {}}, log);
      std::optional<Bytes> file;
      try {
        file = session.readFile(id);
      } catch (const NFCPassportReaderError& error) {
        // Only accessDenied may be skipped, and only when asked; every other error ends the read.
        if (error.caseWithoutPayload() != Case::accessDenied || !request.skipProtectedDataGroups) throw;
        log.at(LogLevel::debug, "EF." + nameOf(id) + " refused, left out");
        continue;
      }
      if (!file) {
        // Any absent file fails the read here, including a group added from COM's list.
        if (request.requireAllDataGroups) throw NFCPassportReaderError(Case::dataGroupNotFound);
        log.at(LogLevel::debug, "EF." + nameOf(id) + " not on the chip");
        continue;
      }
      // COM's list extends the queue only under the default plan; a COM that does not parse is
      // still kept but adds nothing.
      if (id == DataGroupId::COM && request.tags.empty() && request.readOptionalDataGroups) {
        if (auto com = lds::parseCom(*file)) {
          for (auto listed : com->dataGroups) queue.push_back(listed);
        }
      }
      files.emplace(id, std::move(*file));
    }
    show(transport, request, {Kind::successfulRead, {}, {}}, log);
    std::optional<bool> authenticated;
    // Without a master list the model reports nullopt for passive authentication.
    if (request.masterList) authenticated = passesPassiveAuthentication(files, *request.masterList);
    return std::make_shared<NFCPassportModel>(files, authenticated);
  } catch (...) {
    auto error = readerErrorOf(std::current_exception(), log);
    // A canceled read shows no error message.
    if (error.caseWithoutPayload() != Case::userCanceled) {
      show(transport, request, {Kind::error, {}, error}, log);
    }
    throw error;
  }
}

}  // namespace

std::string NFCViewDisplayMessage::defaultText() const {
  switch (kind) {
    case Kind::requestPresentPassport:
      return "Hold your device near the chip of your passport.";
    case Kind::authenticatingWithPassport:
      return "Authenticating with the passport...";
    case Kind::readingDataGroup:
      // A reading message without a data group shows COM's name.
      return "Reading " + nameOf(dataGroup.value_or(DataGroupId::COM)) + "...";
    case Kind::error:
      return readingError ? readingError->description() : "The passport could not be read.";
    case Kind::successfulRead:
      return "The passport has been read.";
  }
  return {};
}

NFCPassportReader::NFCPassportReader(LogLevel logLevel, std::optional<std::vector<Bytes>> masterList)
    : NFCPassportReader(logLevel, std::move(masterList), TransportFactory{}) {}

// An empty RandomSource falls back to crypto::randomBytes; an empty transport factory is replaced
// by defaultTransportFactory when a read starts.
NFCPassportReader::NFCPassportReader(LogLevel logLevel, std::optional<std::vector<Bytes>> masterList,
                                     TransportFactory transport, RandomSource random)
    : logLevel_(logLevel),
      masterList_(std::move(masterList)),
      transport_(std::move(transport)),
      random_(random ? std::move(random) : RandomSource(crypto::randomBytes)) {}

dispatch::Future<std::shared_ptr<NFCPassportModel>> NFCPassportReader::readPassport(
    std::string mrzKey, std::vector<DataGroupId> tags, bool skipProtectedDataGroups,
    bool readOptionalDataGroups, bool requireAllDataGroups, DisplayMessageProvider customDisplayMessage) {
  ReadRequest request{std::move(mrzKey),
                      std::move(tags),
                      skipProtectedDataGroups,
                      readOptionalDataGroups,
                      requireAllDataGroups,
                      std::move(customDisplayMessage),
                      masterList_};
  // The task captures copies of the factory, random source, log and request, so it does not depend
  // on the reader after readPassport returns.
  return dispatch::startTask([factory = transport_ ? transport_ : defaultTransportFactory(), random = random_,
                              log = Log(logLevel_), request = std::move(request)]() {
    try {
      return read(factory, random, log, request);
    } catch (...) {
      // This also normalises errors thrown before read()'s own handler, such as invalidMRZKey and
      // nfcNotSupported.
      auto error = readerErrorOf(std::current_exception(), log);
      log.at(LogLevel::debug, "read failed: " + error.description());
      throw error;
    }
  });
}

}  // namespace nfcpassport
