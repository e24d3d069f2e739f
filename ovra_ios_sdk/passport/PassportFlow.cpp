// The passport flow's start and its screens up to the chip reading. Main thread.
#include "ovra_ios_sdk/passport/PassportFlow.hpp"

#include <string>
#include <utility>

#include "ovra_ios_sdk/core/Ez.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/internal/LivenessCheckInternals.hpp"
#include "ovra_ios_sdk/passport/internal/PassportFlowInternals.hpp"
#include "ovra_ios_sdk/passport/internal/PassportFlowSteps.hpp"
#include "platform/OvraUI/PassportScreens.hpp"
#include "platform/OvraUI/PassportUtils.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "platform/uikit/UINavigationController.hpp"

namespace ovra {

namespace {

using Navigation = std::weak_ptr<uikit::UINavigationController>;
using Action = std::function<void()>;

// Wraps a screen value in its own hosting controller.
template <class Screen>
std::shared_ptr<uikit::UIHostingController<Screen>> hosted(Screen screen) {
  return std::make_shared<uikit::UIHostingController<Screen>>(std::move(screen));
}

template <class Screen>
void push(const Navigation& navigation, Screen screen) {
  // If the navigation controller is gone, nothing is pushed.
  if (auto controller = navigation.lock()) controller->pushViewController(hosted(std::move(screen)), true);
}

// The actions hold the navigation controller weakly: the screens that store them live in its
// stack, so a strong capture would keep it alive.
Action pop(Navigation navigation) {
  return [navigation] {
    if (auto controller = navigation.lock()) controller->popViewController(true);
  };
}

Action popToRoot(Navigation navigation) {
  return [navigation] {
    if (auto controller = navigation.lock()) controller->popToRootViewController(true);
  };
}

Action dismiss(Navigation navigation) {
  return [navigation] {
    if (auto controller = navigation.lock()) controller->dismiss(true);
  };
}

// Builds the chip-reading screen from the stored flow; without an account or a selfie it only
// prints and pushes nothing.
void showReadingScreen(const Navigation& navigation, const std::string& mrzKey) {
  auto account = PassportFlowState::account();
  if (!account) {
    print("Require an account to verify a passport.");
    return;
  }
  auto selfie = PassportFlowState::selfieData();
  if (!selfie) {
    print("Verify a passport needs a valid selfie data.");
    return;
  }
  OvraUI::PassportReadingChipView screen(
      [account, selfie = *selfie, mrzKey](OvraUI::PassportReadingChipView shown) {
        PassportFlowSteps::readingScreenAppeared(account, selfie, mrzKey, std::move(shown));
      },
      pop(navigation));
  // The holder lives on the heap so the retry action can capture it; that capture makes a cycle
  // that the next storeFlow breaks by clearing the actions.
  auto holder = std::make_shared<ReadingScreenHolder>(ReadingScreenHolder{std::move(screen)});
  holder->screen.onSorry = [] { PassportFlowSteps::openSorryPage(); };
  holder->screen.onRetry = [account, selfie = *selfie, mrzKey, holder] {
    PassportFlowSteps::retryReadingChip(account, selfie, mrzKey, holder);
  };
  // Registered so the next flow can find this holder and drop its actions.
  PassportFlowSteps::keepReadingScreen(holder);
  // The push takes a copy of the screen value, so both actions must be set beforehand or the
  // pushed screen would lack them.
  push(navigation, holder->screen);
}

void handleMRZScanResult(const Navigation& navigation, const std::optional<std::string>& mrzKey) {
  print("Mrz key: " + text::describe(foundation::console::masked(mrzKey)));
  // A scan that gave no key does nothing, and the scan screen stays.
  if (!mrzKey) return;
  // A scanned key shows the reading screen one second later on the main queue; a manual entry
  // shows it at once.
  ez::runThisAfterDelay(1.0, dispatch::mainQueue(),
                        [navigation, key = *mrzKey] { showReadingScreen(navigation, key); });
}

void handleManualMRZEntry(const Navigation& navigation, const std::string& passportNumber,
                          const std::string& dateOfBirth, const std::string& dateOfExpiry) {
  using foundation::console::masked;
  print(masked(passportNumber) + ": " + masked(dateOfBirth) + " : " + masked(dateOfExpiry));
  // The key is built from the three typed fields, each of which is logged only masked.
  const auto mrzKey = OvraUI::PassportUtils::getMRZKey(passportNumber, dateOfBirth, dateOfExpiry);
  print("Mrz key: " + masked(mrzKey));
  showReadingScreen(navigation, mrzKey);
}

// The caller chooses the back action: pop to root from the chip question, or a single pop from the
// introduction.
void showDocumentSorry(const Navigation& navigation, Action back, Action close) {
  push(navigation, OvraUI::DocumentSorryView(std::move(back), std::move(close)));
}

void showMRZScan(const Navigation& navigation) {
  // A scan result goes to handleMRZScanResult; the manual-entry button pushes the field form,
  // which leads to the same reading screen.
  OvraUI::PassportMRZView scan(
      [navigation](std::optional<std::string> mrzKey) { handleMRZScanResult(navigation, mrzKey); });
  scan.onNavigateBack = pop(navigation);
  scan.onManualEntry = [navigation] {
    push(navigation,
         OvraUI::PassportMRZFieldsManuallyView(
             [navigation](std::string passportNumber, std::string dateOfBirth, std::string dateOfExpiry) {
               handleManualMRZEntry(navigation, passportNumber, dateOfBirth, dateOfExpiry);
             },
             pop(navigation)));
  };
  push(navigation, std::move(scan));
}

void showChipQuestion(const Navigation& navigation) {
  // The chip question has three answers: yes leads through the instructions to the MRZ scan, back
  // pops, and no shows the sorry page.
  push(navigation,
       OvraUI::PassportCheckChipView(
           [navigation] {
             push(navigation, OvraUI::ReadingPassportChipInstructionView(
                                  [navigation] { showMRZScan(navigation); }, pop(navigation)));
           },
           pop(navigation),
           [navigation] { showDocumentSorry(navigation, popToRoot(navigation), dismiss(navigation)); }));
}

void handleDocumentChoice(const Navigation& navigation, int entry) {
  switch (entry) {
    // Entry 0 closes the whole flow, and entry 1 opens the passport introduction.
    case 0:
      dismiss(navigation)();
      return;
    case 1:
      push(navigation,
           OvraUI::PassportIntroductionView(
               [navigation] { showChipQuestion(navigation); }, pop(navigation),
               [navigation] { showDocumentSorry(navigation, pop(navigation), dismiss(navigation)); }));
      return;
    default:
      return;  // 2 and 3: nothing happens, the screen stays
  }
}

void presentPassportFlow(std::shared_ptr<Account> account, Data selfie,
                         const std::shared_ptr<uikit::UIViewController>& currentVC, bool isDevMode,
                         std::function<void(bool)> completion) {
  print("Start passport verification: " + std::to_string(selfie.size()) +
        " from vc: " + currentVC->description());
  // Replaces the previous flow's stored state; the previous flow's reading screens lose their
  // retry and sorry actions.
  PassportFlowSteps::storeFlow(std::move(account), std::move(selfie), std::move(completion), isDevMode);
  auto navigation = std::make_shared<uikit::UINavigationController>();
  // This strong reference in the shared state lets the sorry page and the end of a reading reach
  // the controller; the screen actions here hold it only weakly.
  PassportFlowSteps::storeNavigationController(navigation);

  auto root = hosted(OvraUI::SelectDocumentView(
      [weakNavigation = Navigation(navigation)](int entry) { handleDocumentChoice(weakNavigation, entry); }));
  navigation->setViewControllers({root});
  // The bar is hidden without animation, and the controller is presented full screen over
  // currentVC.
  navigation->setNavigationBarHidden(true, false);
  navigation->setModalPresentationStyle(uikit::UIModalPresentationStyle::fullScreen);
  currentVC->present(navigation, true);
}

}  // namespace

void PassportFlowInternals::startPassportVerification(LivenessCheck& check, std::shared_ptr<Account> account,
                                                      std::shared_ptr<uikit::UIViewController> currentVC,
                                                      bool isDevMode, std::function<void(bool)> completion) {
  // The liveness step's attestations and error are not looked at: any selfie leads on.
  auto onSelfie = [account, currentVC, isDevMode, completion](
                      const Data& selfie, const std::vector<std::shared_ptr<Attestation>>&,
                      std::optional<LivenessCheck::Error>) {
    presentPassportFlow(account, selfie, currentVC, isDevMode, completion);
  };
  // The liveness step runs first with verification not required; each selfie it delivers opens a
  // new passport flow with that selfie.
  LivenessCheckInternals::presentLiveness(check, account, currentVC, false, std::move(onSelfie));
}

void OvraSDK::startPassportVerification(std::shared_ptr<Account> account,
                                        std::shared_ptr<uikit::UIViewController> currentVC, bool isDevMode,
                                        std::function<void(bool)> completion) {
  // A null currentVC stops the program. Each call builds a fresh LivenessCheck for the liveness
  // step.
  if (!currentVC) preconditionFailure("OvraSDK.startPassportVerification: null currentVC");
  PassportFlowInternals::startPassportVerification(*LivenessCheck::make(), std::move(account),
                                                   std::move(currentVC), isDevMode, std::move(completion));
}

}  // namespace ovra
