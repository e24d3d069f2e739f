// The SDK's passport check: a liveness selfie, the passport screens, the chip reading and the
// passport verification request through the account.
//
// The flow first runs the liveness flow with verification off, only for the selfie. When the
// selfie arrives, the passport screens appear in a navigation controller of the flow's own,
// presented full screen over the host's controller: the document choice, an introduction, the chip
// question, the reading instructions, the MRZ key (camera scan or manual entry) and the chip
// reading. The chip is read with the MRZ key through the default transport of the passport reader
// (nfcpassport::setDefaultTransportFactory: PC/SC, or a virtual passport's chip); the read data
// groups and the selfie go to the environment's verifier as a request of type "passport". A read
// the user cancels still sends a request, with one-byte placeholders for the data groups.
// The flow's console lines show the typed passport data and the MRZ key masked, one asterisk a
// character (foundation::console::masked): the key opens the chip.
//
// Stored state: the account, the selfie, the completion, the development-mode flag and the
// navigation controller of the latest flow that got its selfie are kept until the next such flow
// replaces them; a flow that ends during its liveness step leaves them as they are.
//
// Ownership, and who ends each reference cycle:
// - Every verification request leaves its response handler in the account's per-request table;
//   the handler holds the request's verification, the host's completion and, through the reading
//   result, the reading screen whose actions hold the account. The account's close() empties the
//   table and so ends this cycle; an account that is never closed keeps it (as it keeps its own
//   relays).
// - Each reading screen sits in a shared holder whose retry action holds the holder. The next
//   flow's start ends these cycles of the flow before it.
// - The screens' actions hold the flow's navigation controller weakly: the presentation and the
//   stored state own it.
#pragma once

#include <functional>
#include <memory>

namespace uikit {
class UIViewController;
}

namespace ovra {
class Account;
}

namespace ovra::OvraSDK {

// Starts the passport check for `account` (registered: the verification request is sent as it) over
// `currentVC`. `isDevMode` switches the account's development mode on before each request is sent;
// false leaves an earlier switch as it is. `completion`, when given, is called with true each time
// a request of this flow is answered `verified`, on the core's delivery thread (not the main
// thread), once the flow's close has been queued on the main queue: the screens may still show, and
// a next flow whose start the completion queues on the main queue appears once they have closed. It
// is never called with false, and not when the user leaves or a reading or verification fails. On
// the main thread; returns at once. A null `currentVC` stops the process ("Fatal error:
// OvraSDK.startPassportVerification: null currentVC"). A null `account` is not refused: its
// liveness step then ends as startLiveness says for one, with no selfie, and the passport screens
// never come.
void startPassportVerification(std::shared_ptr<Account> account,
                               std::shared_ptr<uikit::UIViewController> currentVC, bool isDevMode,
                               std::function<void(bool)> completion);

}  // namespace ovra::OvraSDK
