// The passport flow's stored state and entry with a given liveness check, for the SDK's tests. Not
// part of the host's interface.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "ovra_ios_sdk/core/Data.hpp"

namespace uikit {
class UIViewController;
class UINavigationController;
}  // namespace uikit

namespace ovra {

class Account;
class LivenessCheck;

// The five values of the latest flow that got its selfie. Written on the main thread when a flow
// starts; read from the main thread, the chip reading's task and the core's delivery thread. Every
// access is guarded; a read gives a copy.
class PassportFlowState {
 public:
  PassportFlowState() = delete;

  static std::shared_ptr<Account> account();
  static std::optional<Data> selfieData();
  static std::function<void(bool)> completion();
  static std::shared_ptr<uikit::UINavigationController> navigationController();
  static bool isDevMode();
};

class PassportFlowInternals {
 public:
  // startPassportVerification with the liveness check the test drives.
  static void startPassportVerification(LivenessCheck& check, std::shared_ptr<Account> account,
                                        std::shared_ptr<uikit::UIViewController> currentVC, bool isDevMode,
                                        std::function<void(bool)> completion);
};

}  // namespace ovra
