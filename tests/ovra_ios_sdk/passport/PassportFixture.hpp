// Whole passport checks as a user runs them: the liveness step on scripted frames, then the
// passport screens through the user-action interface, a virtual passport issued for the test's
// traveller on the reader's default transport, and the simulated network's verifier.
#pragma once

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "ovra_ios_sdk/passport/PassportFlow.hpp"
#include "ovra_ios_sdk/passport/internal/PassportFlowInternals.hpp"
#include "platform/nfcpassport/ApduTransport.hpp"
#include "platform/nfcpassport/Testing.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "platform/uikit/UserActions.hpp"
#include "tests/ovra_ios_sdk/liveness/LivenessFixture.hpp"

namespace passporttest {

using namespace livenesstest;
namespace kmptest = ovra_mobile_kmp::testing;

constexpr auto transition = std::chrono::milliseconds(350);

// The traveller's data page: document number, date of birth, date of expiry.
constexpr const char* documentNumber = "L898902C3";
constexpr const char* dateOfBirth = "740812";
constexpr const char* dateOfExpiry = "320415";

// The lines of the typed data and the key, as printed: one asterisk a character.
constexpr const char* maskedEntryLine = "*********: ****** : ******";
constexpr const char* maskedMrzKey = "************************";

// What the SDK prints of the passport check (other layers print too).
inline bool isPassportLine(const std::string& line) {
  for (const char* prefix : {"Start passport verification: ",
                             "Mrz key: ",
                             "*",
                             "Require an account",
                             "Verify a passport needs",
                             "Error: ",
                             "User is cancelled.",
                             "Devmode: ",
                             "Do verify passport: ",
                             "Retry reading chip.",
                             "Open sorry page.",
                             "Account: ",
                             "SelfieData: ",
                             "mrz: ",
                             "isDevMode: ",
                             "Passport is nil.",
                             "SOD is missing.",
                             "DG1 is missing.",
                             "DG2 is missing.",
                             "verifyPassport = "}) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A chip that answers only once the test lets it: each read's connection waits until release(),
// so a test can look at what must come before the read's outcome. Released at the latest when the
// holder ends, so that no read is left waiting.
class HeldChip {
 public:
  explicit HeldChip(nfcpassport::TransportFactory inner) {
    nfcpassport::testing::ChipFaults held;
    held.connectAfter = goAhead_.get_future().share();
    factory_ = nfcpassport::testing::faultyTransport(std::move(inner), held);
  }
  HeldChip(const HeldChip&) = delete;
  HeldChip& operator=(const HeldChip&) = delete;
  ~HeldChip() { release(); }

  const nfcpassport::TransportFactory& factory() const { return factory_; }
  void release() {
    if (!released_) goAhead_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> goAhead_;
  bool released_ = false;
  nfcpassport::TransportFactory factory_;
};

class PassportRun : public LivenessRun {
 protected:
  void SetUp() override {
    LivenessRun::SetUp();
    check->onResult = nullptr;
    window = std::make_shared<uikit::UIWindow>(foundation::CGRect{{0, 0}, {390, 844}});
    root = std::make_shared<uikit::UIViewController>();
    window->setRootViewController(root);
    registerAccount(*account);
    passport =
        nfcpassport::VirtualPassport::issue({"TRAVELLER", "ANNA", documentNumber, "UTO", "UTO", dateOfBirth,
                                             "F", dateOfExpiry, kmptest::makeJpeg(64, 80)});
    useChip(passport);
  }
  void TearDown() override {
    nfcpassport::setDefaultTransportFactory(nullptr);
    window->setRootViewController(nullptr);
    LivenessRun::TearDown();
  }

  static void registerAccount(ovra::Account& account) {
    const auto selfie = kmptest::makeJpeg();
    auto attestations = dispatch::awaitResult(ovra::AccountInternals::verifySelfieImage(account, selfie));
    ASSERT_TRUE(dispatch::awaitResult(account.register_(selfie, attestations)));
  }

  void useChip(const std::shared_ptr<const nfcpassport::VirtualPassport>& chip,
               std::optional<nfcpassport::testing::ChipFaults> faults = std::nullopt) {
    auto transport = chip->transport();
    if (faults) transport = nfcpassport::testing::faultyTransport(transport, *faults);
    nfcpassport::setDefaultTransportFactory(transport);
  }

  // The check's liveness step on scripted frames, up to the passport flow's first screen.
  // The host's completion is the recorder's unless one is given.
  void startFlow(bool isDevMode = false, std::shared_ptr<ovra::Account> flowAccount = nullptr,
                 std::function<void(bool)> completion = nullptr) {
    ovra::PassportFlowInternals::startPassportVerification(*check, flowAccount ? flowAccount : account, root,
                                                           isDevMode,
                                                           completion ? completion : completionRecorder());
    clock.advanceBy(transition);
    ASSERT_EQ(title(), "Liveness check");
    tap("Get started");
    session.reset();
    ASSERT_TRUE(dispatch::runUntil([this] {
      session = LivenessCheckInternals::captureSession(*check);
      return session && session->isRunning() && !session->inputs().empty() && !session->outputs().empty();
    }));
    runToCompletion();
    ASSERT_TRUE(dispatch::runUntil([this] {
      return console.waitForLine([](const std::string& line) { return line.rfind("Start passport", 0) == 0; },
                                 std::chrono::milliseconds(0));
    }));
    clock.advanceBy(transition);
    ASSERT_EQ(title(), "Select your document");
  }

  std::function<void(bool)> completionRecorder() {
    return [this](bool verified) {
      std::lock_guard lock(mutex);
      completions.push_back({verified, dispatch::isMainThread()});
    };
  }
  std::size_t completionCount() const {
    std::lock_guard lock(mutex);
    return completions.size();
  }

  // Document choice, introduction, chip question and instructions, to the MRZ scan.
  void goToScan() {
    for (const char* step : {"Passport", "Continue", "Continue", "Continue"}) tap(step);
    ASSERT_EQ(title(), "Scan your passport");
  }
  // The manual entry of the traveller's data; the reading screen follows (and may be gone again by
  // the time this returns, when the chip is read and verified within the transition).
  void enterManually(const std::string& number = documentNumber) {
    goToScan();
    tap("Enter manually");
    ASSERT_EQ(title(), "Enter your passport details");
    tap("Submit", {number, dateOfBirth, dateOfExpiry});
  }

  // Waits until the reading's outcome line is printed, then lets the main queue show what follows.
  void awaitLine(const std::string& line) {
    ASSERT_TRUE(console.waitForLine(line)) << line;
    dispatch::testing::drainMain();
    clock.advanceBy(transition);
  }

  std::string title() const { return screenTitle(root); }
  std::vector<std::string> lines() const { return screenLines(root); }
  bool alertShown() const {
    const auto shown = lines();
    return std::find(shown.begin(), shown.end(), "Alert: the passport could not be verified.") != shown.end();
  }
  void tap(const std::string& button, const std::vector<std::string>& texts = {}) {
    ASSERT_TRUE(uikit::performAction(root, button, texts)) << button << " on " << title();
    clock.advanceBy(transition);
  }
  // Waits until the reading screen shows the failure alert.
  void awaitAlert() {
    ASSERT_TRUE(dispatch::runUntil([this] { return alertShown(); }));
    clock.advanceBy(transition);
  }
  bool flowClosed() const { return root->presentedViewController() == nullptr; }

  std::vector<std::string> passportLines() const {
    std::vector<std::string> kept;
    for (const auto& line : console.lines()) {
      if (isPassportLine(line)) kept.push_back(line);
    }
    return kept;
  }
  // The lines from the start of the verification, for the flow's account.
  std::vector<std::string> verificationLines(bool isDevMode = false) const {
    return {"Account: " + ovra::text::objectDescription("Account", account.get()),
            "SelfieData: " + std::to_string(ovra::PassportFlowState::selfieData()->size()), "mrz: nil",
            std::string("isDevMode: ") + (isDevMode ? "true" : "false")};
  }
  std::string mrzKey() const { return passport->mrzKey(); }

  struct Completion {
    bool verified;
    bool onMainThread;
  };

  foundation::testing::ConsoleCapture console;
  std::shared_ptr<uikit::UIWindow> window;
  std::shared_ptr<uikit::UIViewController> root;
  std::shared_ptr<const nfcpassport::VirtualPassport> passport;
  mutable std::mutex mutex;
  std::vector<Completion> completions;
};

}  // namespace passporttest
