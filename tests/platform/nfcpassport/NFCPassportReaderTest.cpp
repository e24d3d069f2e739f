// The reader against scripted chips: the worked example's exchange replayed byte for byte, and the
// errors of the transport and of a misbehaving chip.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "platform/foundation/Testing.hpp"
#include "platform/nfcpassport/NFCPassportReader.hpp"
#include "platform/nfcpassport/PcscTransport.hpp"
#include "tests/platform/nfcpassport/Passports.hpp"
#include "tests/platform/nfcpassport/TestData.hpp"
#include "tests/support/ForeignExceptions.hpp"

namespace nfcpassport {
namespace {

using Case = NFCPassportReaderError::Case;
using testdata::await;
using testdata::failureOf;

// Reads a JSON string holding hex digits and returns its bytes. nlohmann's get<std::string> throws
// if the value is not a string, so a malformed data file fails the test at once.
Bytes hex(const nlohmann::json& value) { return fromHex(value.get<std::string>()); }

// A chip that expects exactly the scripted commands and answers each with its scripted response.
class ScriptedTransport : public ApduTransport {
 public:
  // One round trip: the exact command the chip must receive, and the bytes it answers with, status
  // words included.
  struct Step {
    Bytes command;
    Bytes response;
  };
  // Steps are consumed front to back, so their order is the order the reader must send its
  // commands.
  explicit ScriptedTransport(std::deque<Step> steps) : steps_(std::move(steps)) {}

  // Connecting always succeeds; the chip is present from the start.
  void connect() override {}
  // When the script runs out, the next command throws connectionError, so cutting a script short
  // simulates a chip taken away. A command that differs from the script is recorded as a non-fatal
  // failure, but the scripted response is still returned so the read goes on.
  Bytes transmit(const Bytes& command) override {
    if (steps_.empty()) throw NFCPassportReaderError(Case::connectionError);
    // Copied before pop_front, which would invalidate a reference to the front element.
    Step step = steps_.front();
    steps_.pop_front();
    EXPECT_EQ(toHex(command), toHex(step.command));
    return step.response;
  }
  // Zero after a read means the reader sent every scripted command and none beyond them.
  std::size_t remaining() const { return steps_.size(); }

 private:
  std::deque<Step> steps_;
};

// Each test gets a fresh copy of the worked example, loaded from the JSON file; appendixD throws
// if the file is missing.
class WorkedExampleReplay : public ::testing::Test {
 protected:
  nlohmann::json data = testdata::appendixD();
  // Binds into data, so it must be declared after data: members are initialised in declaration
  // order.
  const nlohmann::json& authentication = data["mutual_authentication"];
  // Taken from the first MRZ entry of the example; the reader must derive the example's keys from
  // it.
  std::string mrzKey = data["mrz_information"][0]["mrz_information"].get<std::string>();

  // The worked example's steps, after the application is selected in the clear.
  std::deque<ScriptedTransport::Step> exchange() {
    // Indexes matter to EachBrokenStepIsItsOwnError: 0 is the selection, 1 the challenge, 2 the
    // authentication carrying the example's cryptograms, and 3 onward the protected exchanges.
    std::deque<ScriptedTransport::Step> steps{
        {fromHex("00A4040C07A0000002471001"), fromHex("9000")},
        {fromHex("0084000008"), concat({hex(authentication["rnd_ic"]), fromHex("9000")})},
        {concat({fromHex("0082000028"), hex(authentication["e_ifd"]), hex(authentication["m_ifd"]),
                 fromHex("28")}),
         concat({hex(authentication["e_ic"]), hex(authentication["m_ic"]), fromHex("9000")})},
    };
    // Each pair adds the already-protected command and its protected response, in the example's
    // order.
    for (const auto& pair : data["secure_messaging"])
      steps.push_back({hex(pair["protected"]), hex(pair["response"])});
    return steps;
  }

  // The reader's random source gives the example's RND.IFD, then its K.IFD.
  RandomSource exampleRandom() {
    // The queue sits behind a shared_ptr so every copy of the returned function draws from the
    // same two values, in order.
    auto values = std::make_shared<std::deque<Bytes>>(
        std::deque<Bytes>{hex(authentication["rnd_ifd"]), hex(authentication["k_ifd"])});
    auto mutex = std::make_shared<std::mutex>();
    // Each call takes the next value under the mutex. A request for a size other than the value's
    // records a failure but still returns that value.
    return [values, mutex](std::size_t count) {
      std::lock_guard lock(*mutex);
      Bytes next = values->front();
      values->pop_front();
      EXPECT_EQ(next.size(), count);
      return next;
    };
  }

  // The reader takes ownership of what the factory returns, so each call wraps the test's shared
  // transport in a new Forwarding object. The test keeps its own pointer and can read remaining()
  // after the read. Forwarding passes on only connect and transmit; other calls get
  // ApduTransport's own behaviour.
  template <class Transport>
  static TransportFactory handOver(std::shared_ptr<Transport> transport) {
    return [transport] {
      struct Forwarding : ApduTransport {
        std::shared_ptr<Transport> inner;
        void connect() override { inner->connect(); }
        Bytes transmit(const Bytes& command) override { return inner->transmit(command); }
      };
      auto forwarding = std::make_unique<Forwarding>();
      forwarding->inner = transport;
      return forwarding;
    };
  }
};

// Only EF.COM is asked for, so the exchange ends after its protected reads, and no other file may
// appear in the model.
TEST_F(WorkedExampleReplay, ReadsEfComThroughTheExactExchange) {
  auto chip = std::make_shared<ScriptedTransport>(exchange());
  NFCPassportReader reader(LogLevel::none, std::nullopt, handOver(chip), exampleRandom());

  // await waits up to 60 seconds and rethrows the read's failure.
  auto passport = await(reader.readPassport(mrzKey, {DataGroupId::COM}));

  // Any step left over means the reader stopped before the script's last command.
  EXPECT_EQ(chip->remaining(), 0u);
  ASSERT_TRUE(passport->getDataGroup(DataGroupId::COM));
  EXPECT_EQ(toHex(passport->getDataGroup(DataGroupId::COM)->data()),
            "60145F0104303130365F36063034303030305C026175");
  EXPECT_EQ(passport->dataGroupsRead(), std::vector<DataGroupId>{DataGroupId::COM});
  EXPECT_EQ(passport->getDataGroup(DataGroupId::DG1), nullptr);
  // The decrypted EF.COM must also parse, and it lists DG1 and DG2.
  auto com = lds::parseCom(passport->getDataGroup(DataGroupId::COM)->data());
  ASSERT_TRUE(com);
  EXPECT_EQ(com->dataGroups, (std::vector<DataGroupId>{DataGroupId::DG1, DataGroupId::DG2}));
}

// The verbose log shows each APDU as it crosses to the chip, the mutual authentication's cryptograms
// masked: nothing of the MRZ key, the keys derived from it or a protected response's plain data.
TEST_F(WorkedExampleReplay, VerboseLogShowsTheExchangeWithoutItsSecrets) {
  // Captures console output for the rest of the test, so the reader's log lines can be inspected.
  foundation::testing::ConsoleCapture console;
  auto chip = std::make_shared<ScriptedTransport>(exchange());
  NFCPassportReader reader(LogLevel::verbose, std::nullopt, handOver(chip), exampleRandom());
  await(reader.readPassport(mrzKey, {DataGroupId::COM}));

  // Lines with "> " after the prefix are commands sent to the chip; lines with "< " are its
  // answers.
  const std::string prefix = "NFCPassportReader: ";
  // Two hex digits per byte: the 80 asterisks stand in for the 40 bytes of cryptograms on each
  // side of the mutual authentication. The instruction bytes, the trailing length byte and the
  // status words stay visible. The chip's challenge is logged in the clear.
  std::vector<std::string> expected{prefix + "> 00A4040C07A0000002471001",
                                    prefix + "< 9000",
                                    prefix + "> 0084000008",
                                    prefix + "< " + authentication["rnd_ic"].get<std::string>() + "9000",
                                    prefix + "> 0082000028" + std::string(80, '*') + "28",
                                    prefix + "< " + std::string(80, '*') + "9000"};
  // Secure messaging lines show the protected form as it crosses the transport, never the plain
  // data.
  for (const auto& pair : data["secure_messaging"]) {
    expected.push_back(prefix + "> " + pair["protected"].get<std::string>());
    expected.push_back(prefix + "< " + pair["response"].get<std::string>());
  }
  // Only exchange lines are compared, in order; any other log lines are ignored.
  std::vector<std::string> exchanged;
  for (const auto& line : console.lines()) {
    // rfind with position 0 can only match at the start, so this is a prefix test.
    if (line.rfind(prefix + "> ", 0) == 0 || line.rfind(prefix + "< ", 0) == 0) exchanged.push_back(line);
  }
  EXPECT_EQ(exchanged, expected);

  // Every secret the exchange involves: the MRZ key, each document key, the authentication's
  // randoms, keys and cryptograms, the session keys and the send sequence counter.
  std::vector<std::string> secrets{mrzKey};
  for (const auto& [name, value] : data["document_keys"].items()) secrets.push_back(value.get<std::string>());
  for (const char* name : {"rnd_ifd", "k_ifd", "e_ifd", "m_ifd", "k_ic", "e_ic", "m_ic", "session_kseed",
                           "ks_enc", "ks_mac", "ssc"}) {
    secrets.push_back(authentication[name].get<std::string>());
  }
  for (const auto& pair : data["secure_messaging"]) {
    // An empty string is skipped because std::string::find of an empty string returns 0 on every
    // line, which would fail the check below.
    if (!pair["data"].get<std::string>().empty()) secrets.push_back(pair["data"].get<std::string>());
  }
  // Every captured line is searched, not only the exchange lines, so a secret leaked in any log
  // line fails.
  for (const auto& line : console.lines()) {
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_F(WorkedExampleReplay, EachBrokenStepIsItsOwnError) {
  struct Row {
    const char* name;
    std::size_t step;  // the step whose response is replaced
    Bytes response;
    std::string mrzKey;
    NFCPassportReaderError expected;
  };
  // base serves only to derive corrupted responses; each row rebuilds its own script.
  auto base = exchange();
  // Step 4 is the second protected exchange. The flipped byte is the last one before the two
  // status bytes, and the row expects it to be reported as invalidResponseChecksum.
  Bytes badMac = base[4].response;
  badMac[badMac.size() - 3] ^= 0x01;
  // Index 39 is the last of the 40 cryptogram bytes ahead of the status words in the chip's
  // authentication answer.
  Bytes badChipMac = base[2].response;
  badChipMac[39] ^= 0x01;
  std::string key = mrzKey;
  // Step 99 lies beyond any script, so the script stays whole and only the MRZ key is at fault.
  // The short key has 23 characters against the valid key's 24. An empty response cuts the script
  // before that step: "chip lost" keeps steps 0 to 4, so the sixth command throws connectionError.
  const Row rows[] = {
      {"not a passport", 0, fromHex("6A82"), key, NFCPassportReaderError(Case::tagNotValid)},
      {"challenge refused", 1, fromHex("6D00"), key,
       NFCPassportReaderError::responseError("GET CHALLENGE", 0x6D, 0x00)},
      {"short challenge", 1, fromHex("01029000"), key, NFCPassportReaderError(Case::invalidResponse)},
      {"MRZ key refused", 2, fromHex("6300"), key, NFCPassportReaderError(Case::invalidMRZKey)},
      {"chip answer forged", 2, badChipMac, key, NFCPassportReaderError(Case::basicAccessControlFailed)},
      {"response MAC wrong", 4, badMac, key, NFCPassportReaderError(Case::invalidResponseChecksum)},
      {"secure messaging refused", 3, fromHex("6988"), key,
       NFCPassportReaderError(Case::secureMessagingRefused)},
      {"no status words", 3, fromHex("90"), key, NFCPassportReaderError(Case::invalidResponse)},
      {"malformed key", 99, {}, "L898902C<36908061940623", NFCPassportReaderError(Case::invalidMRZKey)},
      {"key with lower case",
       99,
       {},
       "l898902C<369080619406236",
       NFCPassportReaderError(Case::invalidMRZKey)},
      {"chip lost", 5, {}, key, NFCPassportReaderError(Case::connectionError)},
  };
  // Each row starts from an untouched script and a new reader, so no row sees another's state.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto steps = exchange();
    // A step beyond the script leaves it unchanged.
    if (row.step < steps.size()) {
      if (row.response.empty()) {
        // resize(step) drops that step and everything after it.
        steps.resize(row.step);
      } else {
        steps[row.step].response = row.response;
        // The replaced step becomes the last one, so any further command would find the script
        // empty and fail with connectionError. The expected error therefore shows that the reader
        // stopped at the broken answer.
        steps.resize(row.step + 1);
      }
    }
    auto chip = std::make_shared<ScriptedTransport>(steps);
    // Each row gets its own random source, since every run consumes both values.
    NFCPassportReader reader(LogLevel::none, std::nullopt, handOver(chip), exampleRandom());
    // failureOf gives nullopt when a passport is returned, so a read that wrongly succeeds fails
    // this comparison.
    EXPECT_EQ(failureOf(reader.readPassport(row.mrzKey, {DataGroupId::COM})), row.expected);
  }
}

// A transport that throws at one stage of the read and records what the reader asked of it.
class ThrowingTransport : public ApduTransport {
 public:
  // The point at which the transport calls raise_; firstDisplay raises only on the first text
  // shown.
  enum class Stage { connect, transmit, firstDisplay };
  // Shared by the test and every transport the factory creates. The mutex guards it because the
  // transport is called by the reader while the test reads it afterwards.
  struct Record {
    std::mutex mutex;
    std::vector<std::string> shown;
    int disconnects = 0;
  };
  // raise is expected to throw; in the test it throws one of the foreign exception kinds, none of
  // them the reader's own error.
  ThrowingTransport(Stage stage, std::function<void()> raise, std::shared_ptr<Record> record)
      : stage_(stage), raise_(std::move(raise)), record_(std::move(record)) {}

  void connect() override {
    if (stage_ == Stage::connect) raise_();
  }
  // Outside its stage, every command gets the bare status 9000.
  Bytes transmit(const Bytes&) override {
    if (stage_ == Stage::transmit) raise_();
    return fromHex("9000");
  }
  // Each text is recorded. Only the first one triggers raise_ at that stage, and it is raised
  // after the lock's scope has closed.
  void display(std::string_view text) override {
    bool first = false;
    {
      std::lock_guard lock(record_->mutex);
      first = record_->shown.empty();
      record_->shown.emplace_back(text);
    }
    if (stage_ == Stage::firstDisplay && first) raise_();
  }
  // Counts disconnects; the test expects exactly one after a failure that comes after connect, and
  // none after a failed connect.
  void disconnect() noexcept override {
    std::lock_guard lock(record_->mutex);
    ++record_->disconnects;
  }

 private:
  const Stage stage_;
  const std::function<void()> raise_;
  const std::shared_ptr<Record> record_;
};

// Every foreign exception kind at every stage must end the read with unexpectedError rather than
// escape it.
TEST(NFCPassportReader, ATransportThrowingAnythingElseFailsTheReadWithOneUnexpectedError) {
  using Stage = ThrowingTransport::Stage;
  const std::pair<const char*, Stage> stages[] = {
      {"connect", Stage::connect}, {"transmit", Stage::transmit}, {"display", Stage::firstDisplay}};
  // The text the user must be shown last when the read fails this way.
  const std::string unexpected = NFCPassportReaderError(Case::unexpectedError).description();
  for (const auto& foreign : testsupport::foreignExceptions()) {
    for (const auto& [stageName, stage] : stages) {
      SCOPED_TRACE(std::string(foreign.name) + " at " + stageName);
      auto record = std::make_shared<ThrowingTransport::Record>();
      // The factory captures stage, raise and record by value, so each transport it makes shares
      // the one record. No random source is passed, so the reader uses its default.
      NFCPassportReader reader(LogLevel::none, std::nullopt, [stage, raise = foreign.raise, record] {
        return std::make_unique<ThrowingTransport>(stage, raise, record);
      });
      std::optional<NFCPassportReaderError> error;
      try {
        error = failureOf(reader.readPassport("L898902C<369080619406236"));
      } catch (...) {
        ADD_FAILURE() << "the read failed with something else than its own error";
      }
      EXPECT_EQ(error, NFCPassportReaderError(Case::unexpectedError));
      std::lock_guard lock(record->mutex);
      // A failed connect is followed by no display and no disconnect.
      if (stage == Stage::connect) {
        EXPECT_TRUE(record->shown.empty());
        EXPECT_EQ(record->disconnects, 0);
      } else {
        // The user is told, as of any other failed read, and the connection is ended.
        ASSERT_FALSE(record->shown.empty());
        // Only the last text is checked; earlier texts depend on how far the read got.
        EXPECT_EQ(record->shown.back(), unexpected);
        EXPECT_EQ(record->disconnects, 1);
      }
    }
  }
}

TEST(NFCPassportReaderError, CasesKeepTheirPositions) {
  // Pins the positions of these cases without payload; a reordering of the cases would change
  // these numbers.
  EXPECT_EQ(NFCPassportReaderError(Case::userCanceled).indexWithoutPayload(), 18u);
  EXPECT_EQ(NFCPassportReaderError(Case::unexpectedError).indexWithoutPayload(), 0u);
  auto response = NFCPassportReaderError::responseError("READ BINARY EF.SOD at 0", 0x6B, 0x00);
  // A response error carries a payload, so it has no index.
  EXPECT_EQ(response.indexWithoutPayload(), std::nullopt);
  EXPECT_TRUE(response.isResponseError());
  // The description joins the context and the two status bytes as four hex digits.
  EXPECT_EQ(response.description(), "ResponseError: READ BINARY EF.SOD at 0 (6B00)");
  EXPECT_EQ(std::string(NFCPassportReaderError(Case::userCanceled).what()), "The user canceled the read.");
}

// setenv's last argument 1 overwrites any earlier value, and the change lasts for the rest of the
// process.
TEST(PcscTransport, WithoutTheServiceTheReadSaysSo) {
  // pcsc-lite finds its service through this socket; none listens on it.
  setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
  // With no service to reach, the read fails with nfcNotSupported and the description below.
  NFCPassportReader reader(LogLevel::none, std::nullopt, [] { return std::make_unique<PcscTransport>(); });
  auto error = failureOf(reader.readPassport("L898902C<369080619406236"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseWithoutPayload(), Case::nfcNotSupported);
  EXPECT_EQ(error->description(), "No smart-card service is available (is pcscd running?).");
}

TEST(PcscTransport, TheDefaultTransportFailsClearlyWithoutAReader) {
  // A test machine has no contactless reader; whether pcscd runs or not, the read names the cause.
  NFCPassportReader reader(LogLevel::none);
  auto error = failureOf(reader.readPassport("L898902C<369080619406236"));
  ASSERT_TRUE(error);
  auto errorCase = error->caseWithoutPayload();
  // Any of the three cases passes, since which one arises depends on whether the service runs.
  EXPECT_TRUE(errorCase == Case::nfcNotSupported || errorCase == Case::noReaderAvailable ||
              errorCase == Case::noConnectedTag)
      << error->description();
}

}  // namespace
}  // namespace nfcpassport
