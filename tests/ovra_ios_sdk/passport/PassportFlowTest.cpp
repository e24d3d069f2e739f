// The passport check end to end: liveness, the passport screens, the chip read from a virtual
// passport, the verification request answered by the simulated network.
#include <atomic>

#include "ovra_ios_sdk/liveness/LivenessFlow.hpp"
#include "platform/OvraUI/PassportScreens.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "tests/ovra_ios_sdk/passport/PassportFixture.hpp"

using namespace passporttest;

namespace {

using ovra::PassportFlowState;

// Fixture for the passport flow tests, built on PassportRun. A test starts the flow with
// startFlow, reaches the chip read with enterManually or through the scan screen, and then checks
// the console lines, the recorder's counts and the completions. The two helpers here fetch the
// request that was sent and check a verified end.
class PassportFlow : public PassportRun {
 protected:
  // The request the flow sent, as the core got it.
  std::shared_ptr<ovra_mobile_kmp::VerificationRequest> sentRequest(const kmptest::CallRecorder& recorder) {
    // The EXPECT marks a failed wait but does not stop the method. When no send was recorded it
    // returns null, so callers ASSERT on the result.
    EXPECT_TRUE(recorder.waitForCount(kmptest::Operation::send, 1));
    auto calls = recorder.calls(kmptest::Operation::send);
    if (calls.empty()) return nullptr;
    // Takes the last send's first argument as a Message and downcasts it. A send whose message is
    // not a VerificationRequest gives null.
    return std::dynamic_pointer_cast<ovra_mobile_kmp::VerificationRequest>(
        calls.back().argument<std::shared_ptr<ovra_mobile_kmp::Message>>(0));
  }

  // Checks a verified end in a fixed order. First exactly one completion, then the flow closed,
  // then the main queue drained and one transition played, and only then the recorded completion,
  // read under the lock.
  void expectVerifiedAndClosed() {
    // This is an ASSERT because completions[0] below must exist.
    ASSERT_TRUE(dispatch::runUntil([&] { return completionCount() == 1; }));
    // The completion runs on the core's thread once the flow's end has been queued for the main one.
    EXPECT_TRUE(dispatch::runUntil([&] { return flowClosed(); }));
    // Draining main and advancing one transition lets the queued close finish its animation. Later
    // steps then start from a settled screen stack.
    dispatch::testing::drainMain();
    clock.advanceBy(transition);
    // Completions are written from the core's thread, so they are read under the fixture's mutex.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(completions[0].verified);
    EXPECT_FALSE(completions[0].onMainThread);  // the core's delivery thread
  }
};

// Chip faults under which the read is cancelled before any command. The flow reports this as a
// user cancel.
nfcpassport::testing::ChipFaults cancellingAtStart() {
  nfcpassport::testing::ChipFaults faults;
  faults.cancelAtStart = true;
  return faults;
}

// Chip faults that drop the connection once the given number of commands has been exchanged. The
// LostChip case below uses 6.
nfcpassport::testing::ChipFaults losingAfter(std::size_t commands) {
  nfcpassport::testing::ChipFaults faults;
  faults.loseAfterCommands = commands;
  return faults;
}

using Proof = std::pair<ovra::Data, std::string>;

// Reduces a request's proofs to key → (bytes, content type), so they can be compared with a
// literal expected map by ==.
std::map<std::string, Proof> proofsOf(const ovra_mobile_kmp::VerificationRequest& request) {
  std::map<std::string, Proof> proofs;
  for (const auto& [key, object] : request.proofs())
    proofs[key] = {object->content()->toNSData(), object->contentType()};
  return proofs;
}

TEST_F(PassportFlow, ManualEntryReadsTheChipAndAVerifiedAnswerCompletesTheFlow) {
  kmptest::CallRecorder recorder;
  startFlow();
  enterManually();
  expectVerifiedAndClosed();
  // The completion can arrive before the last console line, so that line is waited on separately.
  ASSERT_TRUE(console.waitForLine("verifyPassport = true"));

  // The whole expected log, in order: the start line, which carries the selfie's byte count and
  // the root controller's description; the masked typed data; the masked key; the verification
  // lines; and then the two result lines.
  std::vector<std::string> expected{
      "Start passport verification: " + std::to_string(PassportFlowState::selfieData()->size()) +
          " from vc: " + root->description(),
      maskedEntryLine, std::string("Mrz key: ") + maskedMrzKey};
  for (const auto& line : verificationLines()) expected.push_back(line);
  expected.push_back("Do verify passport: true");
  expected.push_back("verifyPassport = true");
  EXPECT_EQ(passportLines(), expected);

  // The request: type "passport", for the verifier (no recipient), the chip's files as read and the
  // liveness selfie; no MRZ and no passport image.
  auto request = sentRequest(recorder);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->type(), "passport");
  EXPECT_EQ(request->recipient(), std::nullopt);
  const auto& files = passport->files();
  // Copies one data group's bytes out of the virtual passport into Data. at() throws for a group
  // the chip lacks.
  auto fileOf = [&](nfcpassport::DataGroupId id) {
    const auto& bytes = files.at(id);
    return ovra::Data(bytes.begin(), bytes.end());
  };
  const std::map<std::string, Proof> expectedProofs{
      {"dg1", {fileOf(nfcpassport::DataGroupId::DG1), "application/x-binary"}},
      {"dg2", {fileOf(nfcpassport::DataGroupId::DG2), "application/x-binary"}},
      {"sod", {fileOf(nfcpassport::DataGroupId::SOD), "application/x-binary"}},
      {"selfie_image", {*PassportFlowState::selfieData(), "image/jpeg"}}};
  EXPECT_EQ(proofsOf(*request), expectedProofs);
  // Out of dev mode, the flow never calls setDevMode on the core.
  EXPECT_EQ(recorder.count(kmptest::Operation::setDevMode), 0u);

  // The state of the flow stays after it ends.
  EXPECT_EQ(PassportFlowState::account(), account);
  EXPECT_FALSE(PassportFlowState::isDevMode());
  EXPECT_TRUE(PassportFlowState::navigationController());
}

TEST_F(PassportFlow, AScannedKeyShowsTheReadingScreenOneSecondLater) {
  startFlow();
  goToScan();
  // An empty scan result prints "Mrz key: nil" and leaves the flow on the scan screen.
  tap("Scan", {""});
  EXPECT_EQ(passportLines().back(), "Mrz key: nil");
  EXPECT_EQ(title(), "Scan your passport");

  // A non-empty key prints in masked form, wrapped in Optional("…"), and schedules the reading
  // screen.
  ASSERT_TRUE(uikit::performAction(root, "Scan", {mrzKey()}));
  EXPECT_EQ(passportLines().back(), std::string("Mrz key: Optional(\"") + maskedMrzKey + "\")");
  auto readingOnTop = [] {
    auto top = PassportFlowState::navigationController()->topViewController();
    return std::dynamic_pointer_cast<uikit::UIHostingController<OvraUI::PassportReadingChipView>>(top) !=
           nullptr;
  };
  // At 999 ms the reading screen is not yet on top. One more millisecond reaches the one-second
  // delay exactly, so the boundary is checked from both sides.
  clock.advanceBy(std::chrono::milliseconds(999));
  EXPECT_FALSE(readingOnTop());
  clock.advanceBy(std::chrono::milliseconds(1));
  EXPECT_TRUE(readingOnTop());
  // Lets the push transition finish before the chip read and the verification run to their end.
  clock.advanceBy(transition);
  expectVerifiedAndClosed();
}

// The lines that carry the passport's data keep their shape, the data masked one asterisk a
// character; no line of the whole check shows the number, a date or the key in the clear.
enum class KeyEntry { typed, scanned, scanGivesNone };

// One way of entering the MRZ data, with the data lines that way must print.
struct PrintedDataCase {
  const char* name;
  KeyEntry entry;
  std::vector<std::string> lines;  // the lines of the typed data and the key, in order
};

// gtest uses this to show a failing case by its name.
void PrintTo(const PrintedDataCase& c, std::ostream* out) { *out << c.name; }

class PrintedPassportData : public PassportFlow, public testing::WithParamInterface<PrintedDataCase> {};

TEST_P(PrintedPassportData, ShowsTheShapeOfTheDataAndNothingOfIt) {
  const auto& c = GetParam();
  startFlow();
  goToScan();
  switch (c.entry) {
    case KeyEntry::typed:
      tap("Enter manually");
      tap("Submit", {documentNumber, dateOfBirth, dateOfExpiry});
      break;
    case KeyEntry::scanned:
      tap("Scan", {mrzKey()});
      // A scanned key brings up the reading screen only after one second of clock time, so the
      // clock is advanced before the read can begin.
      clock.advanceBy(std::chrono::seconds(1));
      break;
    case KeyEntry::scanGivesNone:
      tap("Scan", {""});
      break;
  }
  // An empty scan leaves the flow on the scan screen and reads nothing, so only the other two
  // entries wait for a verified end.
  if (c.entry != KeyEntry::scanGivesNone) {
    expectVerifiedAndClosed();
    ASSERT_TRUE(console.waitForLine("verifyPassport = true"));
  }

  std::vector<std::string> dataLines;
  for (const auto& line : passportLines()) {
    // Keeps the lines that begin with "Mrz key: " or with an asterisk. The masked typed-data line
    // is the one that begins with an asterisk.
    if (line.rfind("Mrz key: ", 0) == 0 || line.rfind("*", 0) == 0) dataLines.push_back(line);
  }
  EXPECT_EQ(dataLines, c.lines);
  // Every console line is searched for each value in the clear, not only the passport lines.
  const std::string secrets[] = {documentNumber, dateOfBirth, dateOfExpiry, mrzKey()};
  for (const auto& line : console.lines()) {
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

// Each case is named after its name field. The typed entry prints the masked data and the key, a
// scan prints only the key line.
INSTANTIATE_TEST_SUITE_P(
    Entries, PrintedPassportData,
    testing::Values(
        PrintedDataCase{"Typed", KeyEntry::typed, {maskedEntryLine, std::string("Mrz key: ") + maskedMrzKey}},
        PrintedDataCase{
            "Scanned", KeyEntry::scanned, {std::string("Mrz key: Optional(\"") + maskedMrzKey + "\")"}},
        PrintedDataCase{"ScanGivesNone", KeyEntry::scanGivesNone, {"Mrz key: nil"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the flow runs in dev mode, and whether the network's answer then verifies. In the two
// instantiated cases, verified follows dev mode.
struct CancelCase {
  bool isDevMode;
  bool verified;
};

class CancelledRead : public PassportFlow, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledRead, SendsPlaceholdersWhoseAnswerDecides) {
  const auto& c = GetParam();
  // The chip cancels before any command, so nothing is read from it.
  useChip(passport, cancellingAtStart());
  kmptest::CallRecorder recorder;
  startFlow(c.isDevMode);
  enterManually();
  // The last line of each outcome.
  awaitLine(c.verified ? "verifyPassport = true" : "Do verify passport: false");

  auto request = sentRequest(recorder);
  ASSERT_TRUE(request);
  // After a cancel, each chip file is sent as a single zero byte, next to the real selfie.
  const std::map<std::string, Proof> placeholders{
      {"dg1", {{0}, "application/x-binary"}},
      {"dg2", {{0}, "application/x-binary"}},
      {"sod", {{0}, "application/x-binary"}},
      {"selfie_image", {*PassportFlowState::selfieData(), "image/jpeg"}}};
  EXPECT_EQ(proofsOf(*request), placeholders);
  // setDevMode is called exactly once when the flow started in dev mode, and never otherwise.
  EXPECT_EQ(recorder.count(kmptest::Operation::setDevMode), c.isDevMode ? 1u : 0u);

  auto printed = passportLines();
  // Skips the first three lines: the start line, the masked entry and the key line, as in the
  // manual-entry test.
  std::vector<std::string> tail(printed.begin() + 3, printed.end());
  std::vector<std::string> expected{"Error: The user canceled the read.", "User is cancelled.",
                                    std::string("Devmode: ") + (c.isDevMode ? "true" : "false")};
  for (const auto& line : verificationLines(c.isDevMode)) expected.push_back(line);
  // "Passport is nil." follows the verification lines because no passport was read.
  expected.push_back("Passport is nil.");
  if (c.verified) {
    expected.insert(expected.end(), {"Do verify passport: true", "verifyPassport = true"});
  } else {
    expected.insert(expected.end(), {"verifyPassport = false", "Do verify passport: false"});
  }
  EXPECT_EQ(tail, expected);
  if (c.verified) {
    expectVerifiedAndClosed();
  } else {
    // On refusal, the flow stays on the reading screen with its alert, and no completion runs.
    EXPECT_EQ(title(), "Reading the passport chip");
    awaitAlert();
    EXPECT_EQ(completionCount(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(DevelopmentMode, CancelledRead,
                         testing::Values(CancelCase{false, false}, CancelCase{true, true}),
                         [](const auto& info) { return info.param.isDevMode ? "On" : "Off"; });

// One failing chip read. chip builds the chip from the genuine passport, faults are optional, and
// error is the message the flow prints.
struct ReadFailure {
  const char* name;
  std::function<std::shared_ptr<const nfcpassport::VirtualPassport>(const nfcpassport::VirtualPassport&)>
      chip;
  std::optional<nfcpassport::testing::ChipFaults> faults;
  const char* error;
};

class FailedRead : public PassportFlow, public testing::WithParamInterface<ReadFailure> {};

TEST_P(FailedRead, PrintsOnlyTheErrorAndRetryReadsAgain) {
  const auto& c = GetParam();
  // Installs the case's chip, derived from the fixture's genuine passport, together with its
  // faults.
  useChip(c.chip(*passport), c.faults);
  kmptest::CallRecorder recorder;
  startFlow();
  enterManually();
  awaitLine(std::string("Error: ") + c.error);
  // Nothing follows the error: no request, no alert, no result.
  dispatch::testing::drainMain();
  EXPECT_EQ(passportLines().back(), std::string("Error: ") + c.error);
  EXPECT_EQ(recorder.count(kmptest::Operation::send), 0u);
  EXPECT_FALSE(alertShown());
  EXPECT_EQ(completionCount(), 0u);

  // With the passport laid on the reader properly, the retry reads it.
  useChip(passport);
  tap("Retry");
  // Index 4 comes after the start line, the masked entry, the key line and the error line.
  EXPECT_EQ(passportLines().at(4), "Retry reading chip.");
  expectVerifiedAndClosed();
}

INSTANTIATE_TEST_SUITE_P(
    Chips, FailedRead,
    testing::Values(ReadFailure{"WrongMrzKey",
                                [](const nfcpassport::VirtualPassport& genuine) {
                                  // The copy answers to a different access key, so the key derived
                                  // from the typed data no longer opens it.
                                  return nfcpassport::testing::withAccessKey(genuine,
                                                                             "X00000000072010101320101");
                                },
                                std::nullopt, "The MRZ key is not valid for this passport."},
                    ReadFailure{"LostChip",
                                [](const nfcpassport::VirtualPassport& genuine) {
                                  // The genuine passport shared as it is; only the fault of
                                  // dropping after 6 commands makes this read fail.
                                  return genuine.shared_from_this();
                                },
                                losingAfter(6), "The connection to the passport chip was lost."}),
    [](const auto& info) { return std::string(info.param.name); });

// The chip lacks DG2. The flow prints "DG2 is missing." and stops without a send, an alert or a
// completion.
TEST_F(PassportFlow, APassportWithoutDG2SendsNothing) {
  useChip(nfcpassport::testing::withoutFile(*passport, nfcpassport::DataGroupId::DG2));
  kmptest::CallRecorder recorder;
  startFlow();
  enterManually();
  awaitLine("DG2 is missing.");
  dispatch::testing::drainMain();
  EXPECT_EQ(passportLines().back(), "DG2 is missing.");
  EXPECT_EQ(recorder.count(kmptest::Operation::send), 0u);
  EXPECT_FALSE(alertShown());
  EXPECT_EQ(completionCount(), 0u);
}

TEST_F(PassportFlow, ATamperedDG1IsRejectedAndShowsTheAlert) {
  // A copy whose DG1 has been altered. The verifier refuses it, and the flow stays open behind its
  // alert.
  const auto tampered = nfcpassport::testing::withAlteredFile(*passport, nfcpassport::DataGroupId::DG1);
  useChip(tampered);
  startFlow();
  enterManually();
  awaitAlert();
  EXPECT_EQ(passportLines().back(), "Do verify passport: false");
  EXPECT_EQ(completionCount(), 0u);
  EXPECT_FALSE(flowClosed());
  // The alert's retry closes it and reads again; the tampered chip is rejected again. The chip
  // answers only after the closed alert has been seen.
  console.clear();
  // HeldChip holds back the tampered chip's answers until release(). The factory routes the flow's
  // next read through it.
  HeldChip held(tampered->transport());
  nfcpassport::setDefaultTransportFactory(held.factory());
  tap("Retry");
  // The Retry tap has closed the alert while the read is still held, so no new refusal can have
  // reopened it yet.
  EXPECT_FALSE(alertShown());
  held.release();
  awaitAlert();
  // The retry prints its own line, the verification lines and the refusal. The entry lines are not
  // printed again.
  std::vector<std::string> expected{"Retry reading chip."};
  for (const auto& line : verificationLines()) expected.push_back(line);
  expected.insert(expected.end(), {"verifyPassport = false", "Do verify passport: false"});
  EXPECT_EQ(passportLines(), expected);
}

// Answers that the network's verifier does not give by itself, delivered for the flow's request.
TEST_F(PassportFlow, AnswersOtherThanVerifiedShowTheAlertUntilAVerifiedOne) {
  // With no outcome scripted, the simulated verifier does not answer, and the test delivers its
  // own responses.
  kmptest::scriptNext(kmptest::Operation::send, kmptest::Outcome::nothing());
  kmptest::CallRecorder recorder;
  startFlow();
  enterManually();
  auto request = sentRequest(recorder);
  ASSERT_TRUE(request);
  // Responses go straight to the account's core object, carrying the request's id and coming from
  // "ovra:verifier".
  auto core = ovra::AccountInternals::coreAccount(*account);
  auto answer = [&](ovra_mobile_kmp::ResponseStatus status) {
    console.clear();
    kmptest::deliver(*core, std::make_shared<ovra_mobile_kmp::VerificationResponse>(
                                request->id(), *account->identifier(), "ovra:verifier", status,
                                std::vector<std::shared_ptr<ovra_mobile_kmp::Attestation>>{}));
  };
  // Accepted and pending each count as not verified: each prints the refusal, shows the alert and
  // runs no completion.
  for (auto status : {ovra_mobile_kmp::ResponseStatus::accepted, ovra_mobile_kmp::ResponseStatus::pending}) {
    answer(status);
    awaitLine("Do verify passport: false");
    awaitAlert();
    EXPECT_EQ(passportLines(),
              (std::vector<std::string>{"verifyPassport = false", "Do verify passport: false"}));
    EXPECT_EQ(completionCount(), 0u);
  }
  answer(ovra_mobile_kmp::ResponseStatus::verified);
  expectVerifiedAndClosed();
  ASSERT_TRUE(console.waitForLine("verifyPassport = true"));
  // A second verified answer to the same request completes again.
  answer(ovra_mobile_kmp::ResponseStatus::verified);
  ASSERT_TRUE(dispatch::runUntil([&] { return completionCount() == 2; }));
  ASSERT_TRUE(console.waitForLine("verifyPassport = true"));
  EXPECT_EQ(passportLines(), (std::vector<std::string>{"Do verify passport: true", "verifyPassport = true"}));
}

// An index into the document choice screen's buttons, and whether tapping that button closes the
// flow.
struct ChoiceCase {
  int entry;
  bool closes;
};

class DocumentChoice : public PassportFlow, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(DocumentChoice, OnlyCloseAndPassportDoSomething) {
  startFlow();
  const char* buttons[] = {"Close", "Passport", "Identity card", "Driving license"};
  // Index 1, Passport, is not instantiated here; it leads into the flow that the other tests
  // cover.
  tap(buttons[GetParam().entry]);
  if (GetParam().closes) {
    EXPECT_TRUE(flowClosed());
  } else {
    EXPECT_EQ(title(), "Select your document");
  }
  // Draining main shows that no completion was queued by closing or by the ignored buttons.
  dispatch::testing::drainMain();
  EXPECT_EQ(completionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Entries, DocumentChoice,
                         testing::Values(ChoiceCase{0, true}, ChoiceCase{2, false}, ChoiceCase{3, false}));

// The screen whose sorry page is opened, and the title that page's Back returns to. An empty path
// means the reading screen, which enterManually reaches.
struct SorryCase {
  const char* name;
  std::vector<std::string> path;  // buttons up to the screen whose "Sorry" is pressed
  const char* sorryOn;
  const char* backTo;
};

class SorryPage : public PassportFlow, public testing::WithParamInterface<SorryCase> {};

TEST_P(SorryPage, GoesBackOrClosesTheFlow) {
  const auto& c = GetParam();
  // One silent send per possible reading. The reading case reaches the reading screen twice, and
  // each reading sends once.
  for (int reading = 0; reading < 2; ++reading) {
    kmptest::scriptNext(kmptest::Operation::send, kmptest::Outcome::nothing());
  }
  startFlow();
  // Walks to the case's screen, checks its title and opens its sorry page. An ASSERT inside this
  // lambda returns only from the lambda.
  auto toSorryPage = [&] {
    for (const auto& button : c.path) tap(button);
    if (c.path.empty()) enterManually();
    ASSERT_EQ(title(), c.sorryOn);
    tap("Sorry");
    ASSERT_EQ(title(), "Sorry");
  };
  toSorryPage();
  tap("Back");
  EXPECT_EQ(title(), c.backTo);
  // When Back lands on the document choice, the sorry page is reached again along the whole path.
  // Otherwise the screen Back returned to has its own Sorry button.
  if (std::string(c.backTo) == "Select your document") {
    toSorryPage();
  } else {
    tap("Sorry");
  }
  tap("Close");
  EXPECT_TRUE(flowClosed());
  dispatch::testing::drainMain();
  EXPECT_EQ(completionCount(), 0u);
  // The readings of the reading screen run on after the flow has closed, up to their sends.
  if (c.path.empty()) {
    EXPECT_TRUE(dispatch::runUntil([] { return kmptest::pendingScripts(kmptest::Operation::send) == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SorryPage,
    testing::Values(SorryCase{"Introduction", {"Passport"}, "Verify your passport", "Verify your passport"},
                    SorryCase{"ChipQuestion",
                              {"Passport", "Continue"},
                              "Does your passport have a chip?",
                              "Select your document"},
                    SorryCase{"Reading", {}, "Reading the passport chip", "Select your document"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PassportFlow, TheReadingScreensSorryActionPrintsItsLine) {
  kmptest::scriptNext(kmptest::Operation::send, kmptest::Outcome::nothing());
  startFlow();
  enterManually();
  // This line appears once the request has been sent, so Sorry is tapped while the silent send is
  // outstanding.
  ASSERT_TRUE(console.waitForLine("isDevMode: false"));  // the reading has sent its request
  tap("Sorry");
  EXPECT_EQ(passportLines().back(), "Open sorry page.");
  EXPECT_EQ(title(), "Sorry");
  // The scripted send is still consumed while the sorry page covers the reading screen.
  EXPECT_TRUE(dispatch::runUntil([] { return kmptest::pendingScripts(kmptest::Operation::send) == 0; }));
}

TEST_F(PassportFlow, TheNextFlowReplacesTheStoredState) {
  // The first flow reaches the reading screen, then is closed from its sorry page unanswered.
  kmptest::scriptNext(kmptest::Operation::send, kmptest::Outcome::nothing());
  startFlow();
  enterManually();
  tap("Sorry");
  tap("Close");
  ASSERT_TRUE(flowClosed());
  ASSERT_TRUE(dispatch::runUntil([] { return kmptest::pendingScripts(kmptest::Operation::send) == 0; }));
  // Kept so the test can show that the second flow builds its own navigation controller.
  const auto firstNavigation = PassportFlowState::navigationController();

  // A second account, whose flow runs in dev mode. Its completion adds 1 for each verified answer
  // and 100 for each refusal, so a count of 1 means exactly one verified answer and no refusal.
  auto second =
      ovra::Account::Builder().withEnvironment(ovra::Environment::sandbox).withStoragePath("").build();
  registerAccount(*second);
  std::atomic<int> secondVerified{0};
  // A fresh liveness check, so the second flow gets its own capture session.
  check = LivenessCheck::make();
  console.clear();
  ovra::PassportFlowInternals::startPassportVerification(
      *check, second, root, true, [&](bool verified) { secondVerified += verified ? 1 : 100; });
  clock.advanceBy(transition);
  tap("Get started");
  // Reset so that the wait below picks up the new check's session and not the first one's.
  session.reset();
  ASSERT_TRUE(dispatch::runUntil([this] {
    session = LivenessCheckInternals::captureSession(*check);
    return session && session->isRunning() && !session->outputs().empty();
  }));
  // Runs liveness to its end; the passport start line then shows that the passport part has begun.
  runToCompletion();
  ASSERT_TRUE(console.waitForLine(
      [](const std::string& line) { return line.rfind("Start passport verification: ", 0) == 0; }));
  clock.advanceBy(transition);
  // The stored state is now the second flow's: its account, dev mode on, and a new navigation
  // controller.
  EXPECT_EQ(PassportFlowState::account(), second);
  EXPECT_TRUE(PassportFlowState::isDevMode());
  EXPECT_NE(PassportFlowState::navigationController(), firstNavigation);

  enterManually();
  ASSERT_TRUE(dispatch::runUntil([&] { return secondVerified == 1; }));
  // The first flow's completion count stays at zero.
  EXPECT_EQ(completionCount(), 0u);  // the first flow's completion is no longer reachable
  EXPECT_TRUE(dispatch::runUntil([&] { return flowClosed(); }));
  dispatch::testing::drainMain();
  clock.advanceBy(transition);
  dispatch::awaitResult(second->close());
}

// A host that starts the passport check from its liveness flow's result callback. With verification
// the flow's dismissal begins right after the callback, at the same time on the clock, and the host
// starts some time into it; without, the flow is closed before the callback, which starts at once.
struct PassportAfterLivenessCase {
  std::string name;
  // With verification, liveness returns attestations and its dismissal follows the callback;
  // without, the flow is closed before the callback.
  bool verification;
  std::optional<std::chrono::milliseconds> delay;  // none: inside the callback
};

// gtest uses this to show a failing case by its name.
void PrintTo(const PassportAfterLivenessCase& after, std::ostream* out) { *out << after.name; }

// Built on PassportRun directly; the flow here starts from liveness and not through startFlow.
class PassportAfterLiveness : public PassportRun,
                              public testing::WithParamInterface<PassportAfterLivenessCase> {};

TEST_P(PassportAfterLiveness, ThePassportChecksFirstScreenShows) {
  const auto& after = GetParam();
  bool started = false;
  std::shared_ptr<uikit::UIViewController> presentedAtStart;
  // Records what root was presenting when the passport check began. Null means liveness had been
  // dismissed or was being dismissed.
  const auto startPassport = [&] {
    presentedAtStart = root->presentedViewController();
    ovra::OvraSDK::startPassportVerification(account, root, false, nullptr);
    started = true;
  };
  LivenessCheckInternals::presentLiveness(
      *check, account, root, after.verification,
      [&](const ovra::Data&, const std::vector<std::shared_ptr<ovra::Attestation>>& attestations,
          std::optional<LivenessCheck::Error>) {
        // Attestations come back only when verification was asked for.
        EXPECT_EQ(attestations.empty(), !after.verification);
        if (after.delay) {
          // Queued on main for now plus the delay on the virtual clock. A zero delay still moves
          // the start out of the callback.
          dispatch::mainQueue()->asyncAfter(dispatch::Time::now() + *after.delay, startPassport);
        } else {
          startPassport();
        }
      });
  clock.advanceBy(transition);
  const auto livenessFlow = root->presentedViewController();
  tap("Get started");
  ASSERT_TRUE(dispatch::runUntil([this] {
    session = LivenessCheckInternals::captureSession(*check);
    return session && session->isRunning() && !session->inputs().empty() && !session->outputs().empty();
  }));
  runToCompletion();
  // Waits until root no longer presents the liveness flow.
  ASSERT_TRUE(dispatch::runUntil([&] { return root->presentedViewController() != livenessFlow; }));

  // Advances the clock by a positive delay so the queued start fires. A zero delay or a start
  // inside the callback needs no advance.
  if (after.delay && after.delay->count() > 0) clock.advanceBy(*after.delay);
  ASSERT_TRUE(dispatch::runUntil([&] { return started; }));
  EXPECT_EQ(presentedAtStart, nullptr) << "the liveness flow was dismissed or being dismissed";
  const auto passportFlow = root->presentedViewController();
  ASSERT_NE(passportFlow, nullptr);
  // Two transition lengths let the liveness dismissal and the passport presentation both finish,
  // in every case.
  clock.advanceBy(transition);
  clock.advanceBy(transition);
  // The passport check's first screen is its own liveness step.
  EXPECT_EQ(title(), "Liveness check");
  EXPECT_EQ(root->presentedViewController(), passportFlow);
  // The liveness flow's view has left the window.
  EXPECT_EQ(livenessFlow->viewIfLoaded()->window(), nullptr);
  for (const auto& line : console.lines())
    EXPECT_EQ(line.rfind("Attempt to present", 0), std::string::npos) << line;

  // Back from that liveness step closes the whole passport check.
  ASSERT_TRUE(uikit::performAction(root, "Back"));
  clock.advanceBy(transition);
  EXPECT_TRUE(flowClosed());
}

// Starts at the dismissal's start, 100 ms into it, 1 ms before it ends, and inside the callback
// without verification.
INSTANTIATE_TEST_SUITE_P(
    FromTheResultCallback, PassportAfterLiveness,
    testing::Values(PassportAfterLivenessCase{"AtTheDismissalsStart", true, std::chrono::milliseconds(0)},
                    PassportAfterLivenessCase{"DuringTheDismissal", true, std::chrono::milliseconds(100)},
                    PassportAfterLivenessCase{"JustBeforeTheDismissalEnds", true,
                                              transition - std::chrono::milliseconds(1)},
                    PassportAfterLivenessCase{"InsideTheCallbackWithoutVerification", false, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A host that starts the liveness flow from the passport check's completion as the README tells
// hosts to: queued on the main queue. The completion runs on the core's thread; the passport flow's
// close is queued before it, so the liveness flow begins once the passport flow has closed.
TEST_F(PassportFlow, TheNextFlowQueuedFromTheCompletionShowsOnceThisOneHasClosed) {
  // State shared by the test and the block the completion queues. presentedAtStart is written only
  // on main.
  struct NextFlow {
    std::atomic<bool> started{false};
    std::shared_ptr<uikit::UIViewController> presentedAtStart;  // main thread only
  };
  // Shared with the completion, which the flow's stored state keeps after the test.
  auto next = std::make_shared<NextFlow>();
  // The completion runs off the main thread and only queues the liveness start on main.
  startFlow(false, nullptr, [next, account = account, root = root](bool) {
    dispatch::mainQueue()->async([next, account, root] {
      next->presentedAtStart = root->presentedViewController();
      ovra::OvraSDK::startLiveness(account, root, true, [](auto&&...) {});
      next->started = true;
    });
  });
  const auto passportFlow = root->presentedViewController();
  ASSERT_NE(passportFlow, nullptr);
  enterManually();
  // started is atomic because the queued block sets it while the test's wait reads it.
  ASSERT_TRUE(dispatch::runUntil([&] { return next->started.load(); }));
  // Null means the passport flow's close had already taken effect when the queued block ran.
  EXPECT_EQ(next->presentedAtStart, nullptr) << "the passport flow was closing";
  const auto livenessFlow = root->presentedViewController();
  ASSERT_NE(livenessFlow, nullptr);
  EXPECT_NE(livenessFlow, passportFlow);
  // Two transition lengths let the passport dismissal and the liveness presentation both finish.
  clock.advanceBy(transition);
  clock.advanceBy(transition);
  EXPECT_EQ(title(), "Liveness check");
  // The passport flow's view has left the window.
  EXPECT_EQ(passportFlow->viewIfLoaded()->window(), nullptr);
  for (const auto& line : console.lines())
    EXPECT_EQ(line.rfind("Attempt to present", 0), std::string::npos) << line;

  // Back on the liveness screen closes it.
  tap("Back");
  EXPECT_TRUE(flowClosed());
}

// Sets up its own clock, network, console capture, account, window and root, without the fixture.
TEST(PassportFlowEntry, StartsWithTheLivenessIntroduction) {
  dispatch::testing::VirtualClock clock;
  kmptest::resetNetwork();
  foundation::testing::ConsoleCapture console;
  auto account =
      ovra::Account::Builder().withEnvironment(ovra::Environment::sandbox).withStoragePath("").build();
  auto window = std::make_shared<uikit::UIWindow>(foundation::CGRect{{0, 0}, {390, 844}});
  auto root = std::make_shared<uikit::UIViewController>();
  window->setRootViewController(root);
  ovra::OvraSDK::startPassportVerification(account, root, false, nullptr);
  clock.advanceBy(transition);
  ASSERT_TRUE(uikit::visibleScreen(root));
  // The first screen of the passport check is the liveness step.
  EXPECT_EQ(uikit::visibleScreen(root)->body().title, "Liveness check");
  // Leaving from the liveness step ends everything before the passport screens.
  EXPECT_TRUE(uikit::performAction(root, "Back"));
  clock.advanceBy(transition);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  // No passport line is printed when the check is left from the liveness step.
  for (const auto& line : console.lines()) EXPECT_FALSE(isPassportLine(line)) << line;
  // Detaches the root from the window before the account is closed.
  window->setRootViewController(nullptr);
  dispatch::awaitResult(account->close());
}

// A null presenting controller ends the process with a fatal error that names the call.
TEST(PassportFlowEntryDeathTest, ANullPresentingControllerStopsTheProcess) {
  kmptest::resetNetwork();
  auto account =
      ovra::Account::Builder().withEnvironment(ovra::Environment::sandbox).withStoragePath("").build();
  // The pattern is anchored at the start, so the fatal line must begin the death output.
  EXPECT_DEATH(ovra::OvraSDK::startPassportVerification(account, nullptr, false, nullptr),
               "^Fatal error: OvraSDK.startPassportVerification: null currentVC\n");
  dispatch::awaitResult(account->close());
}

}  // namespace
