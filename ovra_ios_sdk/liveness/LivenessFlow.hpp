// The SDK's ready-made liveness flow: the liveness check with the SDK's own screens.
//
// The flow presents a navigation controller full screen over the host's controller: an
// introduction, the camera screen with the challenge overlay and, when the verification gives no
// attestations, a failed screen that offers a limited number of retries. The number of retries
// left is a setting of the account ("SettingKeyLivenessErrorNumber", decimal text; absent or
// unreadable counts as 2) that survives between flows; each retry lowers it by one and it is never
// raised or removed. A stored negative number never reaches 0 by lowering, so it always retries; the
// smallest 64-bit number stays as it is instead of wrapping around.
//
// Ownership: the flow keeps no reference of its own. The presenting controller holds the flow's
// navigation controller while it is shown; its screens hold the check; the check holds the
// navigation controller and its own callbacks only weakly. Dismissing the flow (any way: closing
// from the introduction, the verified result, the failed screen's back or last retry) therefore
// releases the screens and then the check, once the check's own pending work (a challenge timer, a
// pause, the verification) has run. A check left on its camera screen's challenges when the flow
// is closed keeps announcing challenges until it is released by that work ending.
#pragma once

#include <memory>

#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"

namespace uikit {
class UIViewController;
}

namespace ovra::OvraSDK {

// Presents the liveness flow over `currentVC` (animated) for `account`. With verification required
// the selfie is verified through the account and `onResult` receives the JPEG and its attestations;
// without, the flow closes when the check completes and `onResult` receives the JPEG and no
// attestations. `onResult` runs on the main thread, before the flow's screens change; it is not
// called when the user leaves. On the main thread; returns at once. A null `currentVC` stops the
// process ("Fatal error: OvraSDK.startLiveness: null currentVC"). A null `account` is not refused:
// the completed check then prints "Account is required to verify livess image." and gives no result,
// leaving the user on the camera screen, whose back action is the way out.
void startLiveness(std::shared_ptr<Account> account, std::shared_ptr<uikit::UIViewController> currentVC,
                   bool isVerificationRequired, LivenessCheck::ResultCallback onResult);

}  // namespace ovra::OvraSDK
