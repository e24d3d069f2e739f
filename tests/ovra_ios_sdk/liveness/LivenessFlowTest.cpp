// The SDK's liveness flow, driven through its screens as a user would, over a host's window.
#include <cstdlib>
#include <fstream>
#include <limits>

#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "ovra_ios_sdk/liveness/LivenessFlow.hpp"
#include "platform/ovra_mobile_kmp/Account.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"
#include "platform/uikit/UIGraphics.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "platform/uikit/UserActions.hpp"
#include "tests/ovra_ios_sdk/liveness/LivenessFixture.hpp"

using namespace livenesstest;
namespace kmptest = ovra_mobile_kmp::testing;

namespace {

// Virtual time given to each presentation, push or dismissal to finish before a test reads the
// screen.
constexpr auto transition = std::chrono::milliseconds(350);
// Account setting under which the flow keeps the remaining-retry counter as text.
const std::string counterKey{LivenessCheck::SettingKeyLivenessErrorNumber};

// Adds a window and root controller on top of the LivenessRun fixture, so the flow's screens can
// be presented, read and tapped by button title.
class LivenessFlow : public LivenessRun {
 protected:
  void SetUp() override {
    LivenessRun::SetUp();
    window = std::make_shared<uikit::UIWindow>(foundation::CGRect{{0, 0}, {390, 844}});
    root = std::make_shared<uikit::UIViewController>();
    window->setRootViewController(root);
    // Results reach `results` only through the callback given to presentLiveness, never through
    // the fixture's handler.
    check->onResult = nullptr;
  }
  void TearDown() override {
    window->setRootViewController(nullptr);
    LivenessRun::TearDown();
  }

  // Presents the flow with the fixture's check, as startLiveness does with a check of its own.
  void present(bool verification = true) {
    LivenessCheckInternals::presentLiveness(
        *check, account, root, verification,
        [this](const ovra::Data& selfie, const std::vector<std::shared_ptr<ovra::Attestation>>& list,
               std::optional<LivenessCheck::Error> error) {
          // Records the title at the moment the host hears the result, to tell whether the camera
          // screen was still up.
          screenAtResult = title();
          results.push_back({selfie, list, error});
        });
    // Lets the introduction finish appearing before the test reads it.
    clock.advanceBy(transition);
  }

  std::string title() const { return screenTitle(root); }
  std::vector<std::string> lines() const { return screenLines(root); }
  void tap(const std::string& button) {
    // Fails when the visible screen has no button with that title; the message names the screen.
    ASSERT_TRUE(uikit::performAction(root, button)) << button << " on " << title();
    clock.advanceBy(transition);
  }

  // Get started on the introduction, then the whole check on the camera screen.
  void runCamera() {
    tap("Get started");
    ASSERT_EQ(title(), "Liveness camera");
    // Cleared so the wait below sees the session of this camera screen, not one left over from an
    // earlier round.
    session.reset();
    ASSERT_TRUE(dispatch::runUntil([this] {
      session = LivenessCheckInternals::captureSession(*check);
      return session && session->isRunning() && !session->inputs().empty() && !session->outputs().empty();
    }));
    runToCompletion();
  }

  void verificationGivesNoAttestations() {
    // The next verification returns an empty attestation list, which the flow treats as a failed
    // verification.
    kmptest::scriptNext(kmptest::Operation::verifySelfieImage,
                        kmptest::Outcome::value(std::vector<std::shared_ptr<ovra_mobile_kmp::Attestation>>{}));
  }

  // Waits for the host's result, then for the failed screen pushed after it.
  void awaitFailedScreen(std::size_t resultCount) {
    // The host's result arrives first. Draining the main queue and one more transition then bring
    // up the failed screen.
    ASSERT_TRUE(dispatch::runUntil([&] { return results.size() == resultCount; }));
    dispatch::testing::drainMain();
    clock.advanceBy(transition);
    ASSERT_EQ(title(), "Verification failed");
  }

  std::optional<std::string> storedCounter() const {
    // nullopt as long as the flow has never written the counter.
    return ovra::AccountInternals::coreAccount(*account)->getSetting(counterKey);
  }

  std::shared_ptr<uikit::UIWindow> window;
  std::shared_ptr<uikit::UIViewController> root;
  std::string screenAtResult;
};

TEST_F(LivenessFlow, AVerifiedCheckGivesTheHostItsResultThenCloses) {
  foundation::testing::ConsoleCapture console;
  present();
  EXPECT_EQ(title(), "Liveness check");
  runCamera();
  ASSERT_TRUE(dispatch::runUntil([&] { return !results.empty(); }));
  // The host hears the result while the camera screen still shows.
  EXPECT_EQ(screenAtResult, "Liveness camera");
  EXPECT_FALSE(results[0].attestations.empty());
  // One more transition and the whole flow is dismissed from root.
  clock.advanceBy(transition);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(title(), "");

  const auto printed = console.lines();
  for (const char* line : {"Open liveness camera.", "Liveness view appeared.", "Status changed: Passed",
                           "Start...."}) {
    EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line;
  }
  // The camera is opened before the check prints that it starts.
  EXPECT_LT(std::find(printed.begin(), printed.end(), "Open liveness camera."),
            std::find(printed.begin(), printed.end(), "Start...."));

  // Nothing of the flow stays alive.
  std::weak_ptr<LivenessCheck> weak = check;
  // With the test's references gone, runUntil keeps the run loop turning until the last reference
  // to the check is released.
  check.reset();
  session.reset();
  EXPECT_TRUE(dispatch::runUntil([&] { return weak.expired(); }));
}

TEST_F(LivenessFlow, FailedVerificationsCountDownTheRetriesThenClose) {
  foundation::testing::ConsoleCapture console;
  present();
  // With no stored counter, the first failure shows 2. Tapping Get started writes shown - 1 and
  // returns to the introduction, except at 0, where the tap closes the flow.
  for (const char* shown : {"2", "1", "0"}) {
    SCOPED_TRACE(shown);
    const auto resultsBefore = results.size();
    verificationGivesNoAttestations();
    runCamera();
    awaitFailedScreen(resultsBefore + 1);
    EXPECT_EQ(lines(), std::vector<std::string>{std::string("Remaining retries: ") + shown});
    EXPECT_TRUE(console.waitForLine(std::string("Remaining retry number: ") + shown));
    tap("Get started");
    if (std::string(shown) != "0") {
      EXPECT_EQ(storedCounter(), std::to_string(std::stoi(shown) - 1));
      EXPECT_EQ(title(), "Liveness check");
    }
  }
  // At 0 the flow closes and the counter is not written again.
  EXPECT_EQ(root->presentedViewController(), nullptr);
  // Still "0", written when the round showing 1 was retried.
  EXPECT_EQ(storedCounter(), "0");
  // The host heard each result, with no attestations.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[2].attestations.empty());

  std::weak_ptr<LivenessCheck> weak = check;
  check.reset();
  session.reset();
  EXPECT_TRUE(dispatch::runUntil([&] { return weak.expired(); }));
}

TEST_F(LivenessFlow, BackOnTheIntroductionClosesWithoutAResult) {
  foundation::testing::ConsoleCapture console;
  present();
  tap("Back");
  EXPECT_EQ(root->presentedViewController(), nullptr);
  // Draining the main queue lets any queued result arrive before the test checks that there is
  // none.
  dispatch::testing::drainMain();
  EXPECT_TRUE(results.empty());
  std::weak_ptr<LivenessCheck> weak = check;
  check.reset();
  EXPECT_TRUE(dispatch::runUntil([&] { return weak.expired(); }));
}

TEST_F(LivenessFlow, BackFromTheCameraThenAgainMakesANewOverlayAndSession) {
  present();
  tap("Get started");
  ASSERT_TRUE(dispatch::runUntil([&] { return LivenessCheckInternals::captureSession(*check) != nullptr; }));
  auto firstSession = LivenessCheckInternals::captureSession(*check);
  auto firstOverlay = uikit::visibleScreen(root)->displayState();
  foundation::testing::ConsoleCapture console;
  tap("Back");
  EXPECT_EQ(title(), "Liveness check");
  EXPECT_EQ(console.lines().front(), "Liveness navigation back.");
  // Going back to the introduction tears down the capture session.
  EXPECT_EQ(LivenessCheckInternals::captureSession(*check), nullptr);
  tap("Get started");
  ASSERT_TRUE(dispatch::runUntil([&] { return LivenessCheckInternals::captureSession(*check) != nullptr; }));
  // The second visit builds a new session and a new overlay state.
  EXPECT_NE(LivenessCheckInternals::captureSession(*check), firstSession);
  EXPECT_NE(uikit::visibleScreen(root)->displayState(), firstOverlay);
}

TEST_F(LivenessFlow, WithoutVerificationTheFlowClosesBeforeTheResult) {
  foundation::testing::ConsoleCapture console;
  present(false);
  runCamera();
  ASSERT_TRUE(dispatch::runUntil([&] { return !results.empty(); }));
  // Without verification, the flow is dismissed first, and the host gets a selfie with no
  // attestations. The retry line follows "not required", and the counter is never stored.
  EXPECT_EQ(screenAtResult, "");  // already dismissed
  EXPECT_TRUE(results[0].attestations.empty());
  EXPECT_FALSE(results[0].selfie.empty());
  EXPECT_TRUE(console.waitForLine("Remaining retry number: 2"));
  const auto printed = console.lines();
  EXPECT_LT(std::find(printed.begin(), printed.end(), "Liveness verification is not required."),
            std::find(printed.begin(), printed.end(), "Remaining retry number: 2"));
  EXPECT_EQ(storedCounter(), std::nullopt);
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(LivenessFlow, WithoutAnAccountTheCheckEndsWithoutAResult) {
  foundation::testing::ConsoleCapture console;
  // The same check is presented once per mode. With no account, neither mode gives a result, and
  // the camera screen stays until two Backs: first to the introduction, then out.
  for (const bool verification : {true, false}) {
    SCOPED_TRACE(verification ? "verification required" : "verification off");
    LivenessCheckInternals::presentLiveness(*check, nullptr, root, verification,
                                            [this](auto&&...) { results.push_back({}); });
    clock.advanceBy(transition);
    runCamera();
    EXPECT_TRUE(console.waitForLine("Account is required to verify livess image."));
    dispatch::testing::drainMain();
    clock.advanceBy(transition);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(title(), "Liveness camera");
    tap("Back");
    tap("Back");
    EXPECT_EQ(root->presentedViewController(), nullptr);
    console.clear();
  }
}

// What a person sees: the window drawn into an image, through PNG as the example host saves it.
std::shared_ptr<uikit::UIImage> picture(uikit::UIView& root) {
  uikit::UIGraphicsBeginImageContext(root.bounds().size);
  EXPECT_TRUE(root.drawHierarchy(root.bounds(), true));
  const auto drawn = uikit::UIGraphicsGetImageFromCurrentImageContext();
  uikit::UIGraphicsEndImageContext();
  const auto png = uikit::UIImagePNGRepresentation(drawn);
  // Setting LIVENESS_PICTURES writes the PNG into that folder so it can be looked at.
  if (const char* folder = std::getenv("LIVENESS_PICTURES")) {
    std::ofstream(std::string(folder) + "/camera-screen.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  return png ? uikit::UIImage::create(*png) : nullptr;
}

TEST_F(LivenessFlow, TheCameraScreenShowsThePreviewUnderTheChallengeOverlay) {
  present();
  tap("Get started");
  ASSERT_TRUE(dispatch::runUntil([this] {
    session = LivenessCheckInternals::captureSession(*check);
    return session && session->isRunning() && !session->inputs().empty() && !session->outputs().empty();
  }));
  clock.advanceBy(3s);
  performCurrent();  // passed: highlighted until the next challenge is announced
  const auto offered = current();
  // One more frame, so the overlay shows the passed state with the next challenge offered.
  deliver({lookingAtTheCamera()});
  auto screen = uikit::visibleScreen(root);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->body().title, "Liveness camera");
  EXPECT_EQ(screen->body().lines,
            (std::vector<std::string>{"Challenge: " + ovra::rawValue(offered), "Is passed: true", "Highlight: passed"}));

  auto shown = picture(*window);
  ASSERT_TRUE(shown);
  // The frame fills the screen behind the overlay (aspect fill): its colour shows between the lines
  // and the button; the overlay's title is drawn over it near the top.
  const uikit::UIImage::Pixel frameColour{40, 120, 200, 255};
  // A tolerance of under 8 on each channel allows for scaling the frame to the screen.
  auto near = [](uikit::UIImage::Pixel a, uikit::UIImage::Pixel b) {
    return std::abs(a.red - b.red) < 8 && std::abs(a.green - b.green) < 8 && std::abs(a.blue - b.blue) < 8;
  };
  // Both the middle and the top-left corner of the window show the frame's main colour.
  EXPECT_TRUE(near(shown->pixelAt(195, 420), frameColour));
  EXPECT_TRUE(near(shown->pixelAt(5, 5), frameColour));
  int titlePixels = 0;
  // The title band covers x from 16 to 373 and y from 60 to 99. More than 100 pixels there must
  // differ from the frame colour.
  for (int x = 16; x < 374; ++x) {
    for (int y = 60; y < 100; ++y) titlePixels += near(shown->pixelAt(x, y), frameColour) ? 0 : 1;
  }
  EXPECT_GT(titlePixels, 100);
  // The back button's bar at the bottom is not the frame.
  EXPECT_FALSE(near(shown->pixelAt(195, 844 - 16 - 24), frameColour));
}

// stored is the counter text saved before the flow opens, shown is the number the failed screen
// displays, and saved is the text written after one retry.
struct CounterCase {
  const char* stored;
  std::int64_t shown;
  const char* saved;
};

// Quoted, so empty and space-led values stay visible in test names.
void PrintTo(const CounterCase& c, std::ostream* out) { *out << '"' << c.stored << '"'; }

class StoredCounter : public LivenessFlow, public testing::WithParamInterface<CounterCase> {};

TEST_P(StoredCounter, IsReadAsAnIntegerAndLoweredOnRetry) {
  const auto& c = GetParam();
  // Saved before present, so the flow reads this value on its first failure.
  ovra::AccountInternals::coreAccount(*account)->saveSetting(counterKey, c.stored);
  present();
  verificationGivesNoAttestations();
  runCamera();
  awaitFailedScreen(1);
  EXPECT_EQ(lines(), std::vector<std::string>{"Remaining retries: " + std::to_string(c.shown)});
  tap("Get started");
  EXPECT_EQ(storedCounter(), c.saved);
  EXPECT_EQ(title(), "Liveness check");
}

// Only "+3" and "-1" are read as given. " 3", "3.0", "", "+-3" and a value beyond 64 bits all show
// 2, the same as an unset counter. The 64-bit minimum is shown as is and saved unchanged rather
// than lowered.
INSTANTIATE_TEST_SUITE_P(
    Texts, StoredCounter,
    testing::Values(CounterCase{"+3", 3, "2"}, CounterCase{" 3", 2, "1"}, CounterCase{"3.0", 2, "1"},
                    CounterCase{"", 2, "1"}, CounterCase{"+-3", 2, "1"}, CounterCase{"99999999999999999999", 2, "1"},
                    CounterCase{"-1", -1, "-2"},
                    CounterCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min(),
                                "-9223372036854775808"}));

TEST(LivenessFlowEntry, StartLivenessPresentsTheIntroduction) {
  dispatch::testing::VirtualClock clock;
  kmptest::resetNetwork();
  auto account = ovra::Account::Builder().withEnvironment(ovra::Environment::sandbox).withStoragePath("").build();
  auto window = std::make_shared<uikit::UIWindow>(foundation::CGRect{{0, 0}, {390, 844}});
  auto root = std::make_shared<uikit::UIViewController>();
  window->setRootViewController(root);
  // No completion is passed, so this test checks only what gets presented.
  ovra::OvraSDK::startLiveness(account, root, true, nullptr);
  clock.advanceBy(transition);
  ASSERT_TRUE(uikit::visibleScreen(root));
  EXPECT_EQ(uikit::visibleScreen(root)->body().title, "Liveness check");
  // The flow is presented as a full-screen navigation controller with its bar hidden.
  auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(root->presentedViewController());
  ASSERT_TRUE(navigation);
  EXPECT_TRUE(navigation->isNavigationBarHidden());
  EXPECT_EQ(navigation->modalPresentationStyle(), uikit::UIModalPresentationStyle::fullScreen);
  EXPECT_TRUE(uikit::performAction(root, "Back"));
  clock.advanceBy(transition);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  window->setRootViewController(nullptr);
  dispatch::awaitResult(account->close());
}

TEST(LivenessFlowEntryDeathTest, ANullPresentingControllerStopsTheProcess) {
  kmptest::resetNetwork();
  auto account =
      ovra::Account::Builder().withEnvironment(ovra::Environment::sandbox).withStoragePath("").build();
  // The anchored pattern requires exactly this message and its newline.
  EXPECT_DEATH(ovra::OvraSDK::startLiveness(account, nullptr, true, nullptr),
               "^Fatal error: OvraSDK.startLiveness: null currentVC\n");
  dispatch::awaitResult(account->close());
}

}  // namespace
