// The steps that the passport flow's screens and the chip reading share: the stored state's writes
// and the reading screen's actions. SDK-internal; the state's reads are in PassportFlowInternals.hpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ovra_ios_sdk/core/Data.hpp"
#include "platform/OvraUI/PassportScreens.hpp"

namespace uikit {
class UINavigationController;
}

namespace ovra {

class Account;

// The shared holder of a reading screen: the retry action holds it, and the result of a retried
// reading shows its alert on the value it holds. Main thread.
struct ReadingScreenHolder {
  OvraUI::PassportReadingChipView screen;
};

class PassportFlowSteps {
 public:
  PassportFlowSteps() = delete;

  // Replaces the account, the selfie, the completion and the flag (in this order) with a new flow's,
  // and ends the reference cycles of the previous flow's reading screens. Main thread.
  static void storeFlow(std::shared_ptr<Account> account, Data selfie, std::function<void(bool)> completion,
                        bool isDevMode);
  static void storeNavigationController(std::shared_ptr<uikit::UINavigationController> navigationController);
  // Keeps track of a holder of this flow, so that the next flow's start can end its cycle.
  static void keepReadingScreen(const std::shared_ptr<ReadingScreenHolder>& holder);

  // The reading screen's actions; main thread.
  static void readingScreenAppeared(const std::shared_ptr<Account>& account, const Data& selfie,
                                    const std::string& mrzKey, OvraUI::PassportReadingChipView screen);
  static void retryReadingChip(const std::shared_ptr<Account>& account, const Data& selfie,
                               const std::string& mrzKey, const std::shared_ptr<ReadingScreenHolder>& holder);
  static void openSorryPage();
};

}  // namespace ovra
