// Virtual passports read end to end by the reader, and every fault of a read reported as its own
// error without a model.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/dispatch/Testing.hpp"
#include "platform/nfcpassport/NFCPassportReader.hpp"
#include "platform/nfcpassport/SecurityObject.hpp"
#include "platform/nfcpassport/Testing.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"
#include "tests/platform/nfcpassport/Passports.hpp"

using namespace std::chrono_literals;

namespace nfcpassport {
namespace {

using Case = NFCPassportReaderError::Case;

using testdata::await;
using testdata::failureOf;

// Starts from default ChipFaults and lets the lambda set the fields a row needs, so a table row
// can build its faults in one expression.
template <class Set>
testing::ChipFaults faults(Set set) {
  testing::ChipFaults faults;
  set(faults);
  return faults;
}

// Dereferences both groups, so it may only be called on a read that returned DG1 and DG2.
std::map<int, Bytes> groupsOf(const NFCPassportModel& passport) {
  return {{1, passport.getDataGroup(DataGroupId::DG1)->data()},
          {2, passport.getDataGroup(DataGroupId::DG2)->data()}};
}

TEST(VirtualPassport, ReadsEveryFileAsIssued) {
  // 40 KiB takes the reader past the offsets READ BINARY can name in its parameters.
  for (std::size_t faceSize : {std::size_t{300}, std::size_t{20 * 1024}, std::size_t{40 * 1024}}) {
    // At each size the whole read, including the face in DG2, must come back byte for byte.
    SCOPED_TRACE(faceSize);
    auto details = testdata::details(faceSize);
    auto issued = VirtualPassport::issue(details);
    // The issued passport's transport factory stands in for a real reader.
    NFCPassportReader reader(LogLevel::none, std::nullopt, issued->transport());

    // With no tags given, the read covers COM, DG1, DG2 and SOD in that order.
    auto passport = await(reader.readPassport(issued->mrzKey()));

    EXPECT_EQ(passport->dataGroupsRead(), (std::vector<DataGroupId>{DataGroupId::COM, DataGroupId::DG1,
                                                                    DataGroupId::DG2, DataGroupId::SOD}));
    for (const auto& [id, file] : issued->files())
      EXPECT_EQ(passport->getDataGroup(id)->data(), file) << nameOf(id);
    EXPECT_EQ(passport->faceImage(), details.faceJpeg);
    auto mrz = passport->passportMRZ();
    ASSERT_TRUE(mrz);
    EXPECT_TRUE(mrz->checkDigitsValid);
    // The details were given in mixed case; the MRZ holds them in upper case.
    EXPECT_EQ(mrz->surname, "ERIKSSON");
    EXPECT_EQ(mrz->givenNames, "ANNA MARIA");
    EXPECT_EQ(mrz->documentNumber, "L898902C");
    // The 24-character key is L898902C< 3 690806 1 940623 6: the document number padded to nine
    // characters, then birth date and expiry, each followed by one digit.
    EXPECT_EQ(mrz->accessKey(), "L898902C<369080619406236");
    // The SOD read from the chip must verify against the groups read with it.
    auto verification = sod::verify(passport->getDataGroup(DataGroupId::SOD)->data(), groupsOf(*passport),
                                    {testCountrySigningCertificate()});
    EXPECT_TRUE(verification.passed()) << sod::describe(*verification.failure);
  }
}

TEST(VirtualPassport, AHostWithoutAReaderSetsItAsTheDefault) {
  auto issued = VirtualPassport::issue(testdata::details(300));
  // Set before the reader is made, so it uses this factory as its default. It is reset as soon as
  // the read has started, so later tests get the usual default, and the read already under way
  // must still succeed.
  setDefaultTransportFactory(issued->transport());
  NFCPassportReader reader(LogLevel::warning);
  auto read = reader.readPassport(issued->mrzKey());
  setDefaultTransportFactory({});
  EXPECT_EQ(await(read)->getDataGroup(DataGroupId::DG1)->data(), issued->files().at(DataGroupId::DG1));
}

// The reader is always given the issued key; each row breaks one thing and expects its own error
// and no passport.
TEST(VirtualPassport, EachFaultIsItsOwnErrorAndGivesNoModel) {
  auto issued = VirtualPassport::issue(testdata::details());
  struct Row {
    const char* name;
    testing::ChipFaults faults;
    std::shared_ptr<const VirtualPassport> passport;
    NFCPassportReaderError expected;
  };
  const Row rows[] = {
      {"user cancels at the start", faults([](auto& f) { f.cancelAtStart = true; }), issued,
       NFCPassportReaderError(Case::userCanceled)},
      {"user cancels mid-read", faults([](auto& f) { f.cancelAfterCommands = 9; }), issued,
       NFCPassportReaderError(Case::userCanceled)},
      {"chip lost after authentication", faults([](auto& f) { f.loseAfterCommands = 3; }), issued,
       NFCPassportReaderError(Case::connectionError)},
      {"chip lost in DG2", faults([](auto& f) { f.loseAfterCommands = 40; }), issued,
       NFCPassportReaderError(Case::connectionError)},
      {"wrong MRZ key", testing::ChipFaults{}, testing::withAccessKey(*issued, "L898902C<369080619406244"),
       NFCPassportReaderError(Case::invalidMRZKey)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // faultyTransport wraps the passport's transport and applies the row's faults to it.
    NFCPassportReader reader(LogLevel::none, std::nullopt,
                             testing::faultyTransport(row.passport->transport(), row.faults));
    EXPECT_EQ(failureOf(reader.readPassport(issued->mrzKey())), row.expected);
  }
}

// Each of SOD, DG1 and DG2 is removed in turn from a copy of the passport.
TEST(VirtualPassport, AMissingFileIsAbsentUnlessRequired) {
  auto issued = VirtualPassport::issue(testdata::details(2000));
  for (auto missing : {DataGroupId::SOD, DataGroupId::DG1, DataGroupId::DG2}) {
    SCOPED_TRACE(nameOf(missing));
    auto passport = testing::withoutFile(*issued, missing);
    NFCPassportReader reader(LogLevel::none, std::nullopt, passport->transport());

    // A default read passes over the missing file and returns the other three.
    auto read = await(reader.readPassport(issued->mrzKey()));
    EXPECT_EQ(read->getDataGroup(missing), nullptr);
    EXPECT_EQ(read->dataGroupsRead().size(), 3u);

    // With the fifth argument set, the same missing file fails the read with dataGroupNotFound.
    EXPECT_EQ(failureOf(reader.readPassport(issued->mrzKey(), {}, true, false, true)),
              NFCPassportReaderError(Case::dataGroupNotFound));
  }
}

TEST(VirtualPassport, OptionsChooseTheFilesAndWhatARefusalMeans) {
  auto issued = VirtualPassport::issue(testdata::details(300));
  auto files = issued->files();
  // EF.COM now also lists DG3 and DG11, and files are added for them. The SOD is left unchanged,
  // and these reads do not verify it.
  files[DataGroupId::COM] =
      lds::buildCom({DataGroupId::DG1, DataGroupId::DG2, DataGroupId::DG3, DataGroupId::DG11});
  files[DataGroupId::DG3] = fromHex("6303010203");
  files[DataGroupId::DG11] = fromHex("6B035F0E00");
  // The passport is rebuilt from the altered files under the same access key.
  auto passport = std::make_shared<const VirtualPassport>(files, issued->mrzKey());
  using Ids = std::vector<DataGroupId>;
  const Ids standard{DataGroupId::COM, DataGroupId::DG1, DataGroupId::DG2, DataGroupId::SOD};
  struct Row {
    const char* name;
    Ids tags;
    bool skipProtected, readOptional;
    std::optional<Ids> read;
    // The rows show DG3 as the file the chip refuses. With skipProtected it is left out; without
    // it, asking for optional files fails with accessDenied. Reading only the standard files never
    // asks for DG3. Explicit tags are returned in group order, with neither COM nor SOD added.
    std::optional<NFCPassportReaderError> error;
  } rows[] = {
      {"the standard files", {}, true, false, standard, std::nullopt},
      {"optional ones, the refused one left out",
       {},
       true,
       true,
       Ids{DataGroupId::COM, DataGroupId::DG1, DataGroupId::DG2, DataGroupId::DG11, DataGroupId::SOD},
       std::nullopt},
      {"optional ones, a refusal fails",
       {},
       false,
       true,
       std::nullopt,
       NFCPassportReaderError(Case::accessDenied)},
      {"the standard files pass by the refused one", {}, false, false, standard, std::nullopt},
      {"the files asked for",
       {DataGroupId::DG11, DataGroupId::DG1},
       true,
       true,
       Ids{DataGroupId::DG1, DataGroupId::DG11},
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NFCPassportReader reader(LogLevel::none, std::nullopt, passport->transport());
    auto read = reader.readPassport(issued->mrzKey(), row.tags, row.skipProtected, row.readOptional);
    // A row with an expected file list must succeed; otherwise only its error is compared.
    if (row.read) {
      EXPECT_EQ(await(read)->dataGroupsRead(), *row.read);
    } else {
      EXPECT_EQ(failureOf(read), row.error);
    }
  }
}

// The chip serves a changed copy of the group under the original SOD. The reader returns what the
// chip holds, and the later hash check fails.
TEST(VirtualPassport, AFileAlteredAfterSigningIsReadAsItIsAndFailsItsHash) {
  auto issued = VirtualPassport::issue(testdata::details(2000));
  for (auto altered : {DataGroupId::DG1, DataGroupId::DG2}) {
    SCOPED_TRACE(nameOf(altered));
    auto passport = testing::withAlteredFile(*issued, altered);
    NFCPassportReader reader(LogLevel::none, std::nullopt, passport->transport());

    auto read = await(reader.readPassport(issued->mrzKey()));

    EXPECT_EQ(read->getDataGroup(altered)->data(), passport->files().at(altered));
    EXPECT_NE(read->getDataGroup(altered)->data(), issued->files().at(altered));
    auto verification = sod::verify(read->getDataGroup(DataGroupId::SOD)->data(), groupsOf(*read),
                                    {testCountrySigningCertificate()});
    EXPECT_EQ(verification.failure, sod::Failure::hashMismatch);
  }
}

TEST(VirtualPassport, AFileWithABrokenHeaderStopsTheRead) {
  auto issued = VirtualPassport::issue(testdata::details(300));
  struct Row {
    const char* name;
    const char* dg2;
    // The rows' first bytes set a length: one with no definite length, one claiming 256 MiB, and
    // one claiming 4096 bytes that carries only 8.
    NFCPassportReaderError expected;
  } rows[] = {
      {"indefinite length", "7580010203", NFCPassportReaderError(Case::cannotDecodeASN1Length)},
      {"claims 256 MiB", "75841000000001020304", NFCPassportReaderError(Case::fileTooLarge)},
      {"shorter than it claims", "758210000102030405060708", NFCPassportReaderError(Case::invalidResponse)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto files = issued->files();
    files[DataGroupId::DG2] = fromHex(row.dg2);
    // A new chip built from the altered files under the same access key.
    auto passport = std::make_shared<const VirtualPassport>(files, issued->mrzKey());
    NFCPassportReader reader(LogLevel::none, std::nullopt, passport->transport());
    EXPECT_EQ(failureOf(reader.readPassport(issued->mrzKey())), row.expected);
  }
}

// Without a master list the result is nullopt, meaning not checked. With one, an untrusted issuer,
// altered data or a missing SOD gives false, and the read itself still succeeds.
TEST(VirtualPassport, AReaderWithAMasterListChecksTheSecurityObject) {
  auto issued = VirtualPassport::issue(testdata::details(2000));
  struct Row {
    const char* name;
    std::shared_ptr<const VirtualPassport> passport;
    std::optional<std::vector<Bytes>> masterList;
    std::optional<bool> expected;
  };
  const Row rows[] = {
      {"no master list", issued, std::nullopt, std::nullopt},
      {"the issuer listed", issued, std::vector<Bytes>{testCountrySigningCertificate()}, true},
      {"an empty list", issued, std::vector<Bytes>{}, false},
      {"DG2 altered", testing::withAlteredFile(*issued, DataGroupId::DG2),
       std::vector<Bytes>{testCountrySigningCertificate()}, false},
      {"no SOD", testing::withoutFile(*issued, DataGroupId::SOD),
       std::vector<Bytes>{testCountrySigningCertificate()}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NFCPassportReader reader(LogLevel::none, row.masterList, row.passport->transport());
    EXPECT_EQ(await(reader.readPassport(issued->mrzKey()))->passiveAuthenticationPassed(), row.expected);
  }
}

// The slow chip's 50 ms delays run on the dispatch clock, which this test advances by hand.
TEST(VirtualPassport, ASlowChipTakesItsTimeOnTheDispatchClock) {
  dispatch::testing::VirtualClock clock;
  auto issued = VirtualPassport::issue(testdata::details(2000));
  auto counters = std::make_shared<testing::ChipCounters>();
  auto slow = faults([](auto& f) { f.delayPerCommand = 50ms; });
  NFCPassportReader reader(LogLevel::none, std::nullopt,
                           testing::faultyTransport(issued->transport(), slow, counters));

  auto read = reader.readPassport(issued->mrzKey());
  // 10 ms of real time passes while the clock stands still; no command may be counted and no
  // answer given.
  EXPECT_FALSE(read.waitFor(10ms)) << "answered before the clock moved";
  EXPECT_EQ(counters->commands.load(), 0u);
  std::chrono::nanoseconds waited{0};
  // Each poll that finds the read unfinished advances the virtual clock by one delay and adds it
  // to waited.
  while (!read.waitFor(1ms)) {
    clock.advanceBy(50ms);
    waited += 50ms;
  }
  ASSERT_TRUE(read.get());
  // The virtual time spent must cover at least one 50 ms delay per command counted.
  EXPECT_GE(waited, 50ms * counters->commands.load());
}

TEST(VirtualPassport, TheChipRefusesWhatAChipRefuses) {
  auto issued = VirtualPassport::issue(testdata::details(300));
  // One chip serves all rows and none of them authenticates, so every row meets the chip in its
  // unauthenticated state.
  VirtualChip chip(issued);
  struct Row {
    const char* name;
    const char* command;
    const char* response;
  } rows[] = {
      {"read before authentication", "00B0000004", "6982"},
      {"select a file before authentication", "00A4020C02011E", "6982"},
      {"another application", "00A4040C07A0000002471002", "6A82"},
      {"authenticate without a challenge",
       "0082000028"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "28",
       "6985"},
      {"an unknown instruction", "00CA000000", "6D00"},
      {"a broken command", "00B0", "6700"},
  };
  // Only the status words the chip returns are compared.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(toHex(chip.transmit(fromHex(row.command))), row.response);
  }
}

}  // namespace
}  // namespace nfcpassport
