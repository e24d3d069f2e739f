// The passport flow's stored state, the chip reading and the end of the flow.
#include <mutex>
#include <utility>
#include <vector>

#include "ovra_ios_sdk/core/Ez.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/passport/internal/DocumentVerification.hpp"
#include "ovra_ios_sdk/passport/internal/PassportFlowInternals.hpp"
#include "ovra_ios_sdk/passport/internal/PassportFlowSteps.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/nfcpassport/NFCPassportReader.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "platform/uikit/UINavigationController.hpp"

namespace ovra {

namespace {

struct StoredFlow {
  std::mutex mutex;
  std::shared_ptr<Account> account;
  std::optional<Data> selfieData;
  std::function<void(bool)> completion;
  std::shared_ptr<uikit::UINavigationController> navigationController;
  bool isDevMode = false;
  // The reading screens' holders made since the flow started (main thread only).
  std::vector<std::weak_ptr<ReadingScreenHolder>> readingScreens;
};

// Made once and never destroyed: the last flow's objects stay until the process ends, and no
// static destructor releases screens off the main thread at exit.
StoredFlow& storedFlow() {
  static auto* flow = new StoredFlow;
  return *flow;
}

template <class Value>
Value read(Value StoredFlow::*field) {
  auto& flow = storedFlow();
  std::lock_guard lock(flow.mutex);
  return flow.*field;
}

// The result of a reading: the flow's end and the host's completion, or the screen's alert.
// `showAlert` shows it on the screen value the calling action holds.
void handleReadingResult(bool verified, const std::function<void()>& showAlert) {
  if (verified) {
    // The end is queued before the host hears of it: a next flow that the host queues on the main
    // queue from its completion then finds this one closing, and shows once it has closed.
    ez::runThisInMainThread([] {
      if (auto navigation = PassportFlowState::navigationController()) navigation->dismiss(true);
    });
    if (auto completion = PassportFlowState::completion()) completion(true);
    return;
  }
  ez::runThisInMainThread(showAlert);
}

// Reads the chip with the MRZ key in a task of its own, then sends what it read. Returns at once.
void readPassportChip(std::shared_ptr<Account> account, Data selfie, std::string mrzKey,
                      std::function<void(bool)> onResult) {
  dispatch::detachTask([account = std::move(account), selfie = std::move(selfie), mrzKey = std::move(mrzKey),
                        onResult = std::move(onResult)] {
    auto verification = DocumentVerification::make();
    auto verificationCallback = [onResult](bool verified) {
      print("Do verify passport: " + text::describe(verified));
      if (onResult) onResult(verified);
    };
    auto reader =
        std::make_unique<nfcpassport::NFCPassportReader>(nfcpassport::LogLevel::warning, std::nullopt);
    std::shared_ptr<nfcpassport::NFCPassportModel> passport;
    std::exception_ptr failure;
    try {
      passport = reader->readPassport(mrzKey, {}, true, false, false, {}).get();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      verification->startVerification(account, passport, selfie, std::nullopt, PassportFlowState::isDevMode(),
                                      verificationCallback);
      return;
    }
    reader.reset();
    print("Error: " + text::describe(failure));
    bool cancelled = false;
    try {
      std::rethrow_exception(failure);
    } catch (const nfcpassport::NFCPassportReaderError& error) {
      cancelled = error.indexWithoutPayload() == 18;  // the user cancelled the read
    } catch (...) {
    }
    if (!cancelled) return;
    print("User is cancelled.");
    const bool isDevMode = PassportFlowState::isDevMode();
    print("Devmode: " + text::describe(isDevMode));
    verification->startVerification(account, nullptr, selfie, std::nullopt, isDevMode, verificationCallback);
  });
}

}  // namespace

std::shared_ptr<Account> PassportFlowState::account() { return read(&StoredFlow::account); }
std::optional<Data> PassportFlowState::selfieData() { return read(&StoredFlow::selfieData); }
std::function<void(bool)> PassportFlowState::completion() { return read(&StoredFlow::completion); }
std::shared_ptr<uikit::UINavigationController> PassportFlowState::navigationController() {
  return read(&StoredFlow::navigationController);
}
bool PassportFlowState::isDevMode() { return read(&StoredFlow::isDevMode); }

void PassportFlowSteps::storeFlow(std::shared_ptr<Account> account, Data selfie,
                                  std::function<void(bool)> completion, bool isDevMode) {
  auto& flow = storedFlow();
  std::vector<std::weak_ptr<ReadingScreenHolder>> previousScreens;
  // The previous flow's objects are released after the lock, since releasing them may run code that
  // reads the state.
  std::shared_ptr<Account> previousAccount;
  std::function<void(bool)> previousCompletion;
  {
    std::lock_guard lock(flow.mutex);
    previousAccount = std::exchange(flow.account, std::move(account));
    flow.selfieData = std::move(selfie);
    previousCompletion = std::exchange(flow.completion, std::move(completion));
    flow.isDevMode = isDevMode;
    previousScreens.swap(flow.readingScreens);
  }
  // Each holder's retry action holds the holder: dropping the actions ends that cycle. A reading
  // still running may show its alert on the value afterwards.
  for (const auto& weakHolder : previousScreens) {
    if (auto holder = weakHolder.lock()) {
      holder->screen.onRetry = nullptr;
      holder->screen.onSorry = nullptr;
    }
  }
}

void PassportFlowSteps::storeNavigationController(
    std::shared_ptr<uikit::UINavigationController> navigationController) {
  auto& flow = storedFlow();
  std::shared_ptr<uikit::UINavigationController> previous;
  std::lock_guard lock(flow.mutex);
  previous = std::exchange(flow.navigationController, std::move(navigationController));
}

void PassportFlowSteps::keepReadingScreen(const std::shared_ptr<ReadingScreenHolder>& holder) {
  auto& flow = storedFlow();
  std::lock_guard lock(flow.mutex);
  flow.readingScreens.push_back(holder);
}

void PassportFlowSteps::readingScreenAppeared(const std::shared_ptr<Account>& account, const Data& selfie,
                                              const std::string& mrzKey,
                                              OvraUI::PassportReadingChipView screen) {
  readPassportChip(account, selfie, mrzKey, [screen = std::move(screen)](bool verified) {
    handleReadingResult(verified, [screen] { screen.displayAlert(true); });
  });
}

void PassportFlowSteps::retryReadingChip(const std::shared_ptr<Account>& account, const Data& selfie,
                                         const std::string& mrzKey,
                                         const std::shared_ptr<ReadingScreenHolder>& holder) {
  print("Retry reading chip.");
  readPassportChip(account, selfie, mrzKey, [holder](bool verified) {
    handleReadingResult(verified, [holder] { holder->screen.displayAlert(true); });
  });
}

void PassportFlowSteps::openSorryPage() {
  print("Open sorry page.");
  OvraUI::DocumentSorryView sorry(
      [] {
        if (auto navigation = PassportFlowState::navigationController())
          navigation->popToRootViewController(true);
      },
      [] {
        if (auto navigation = PassportFlowState::navigationController()) navigation->dismiss(true);
      });
  if (auto navigation = PassportFlowState::navigationController()) {
    navigation->pushViewController(
        std::make_shared<uikit::UIHostingController<OvraUI::DocumentSorryView>>(sorry), true);
  }
}

}  // namespace ovra
