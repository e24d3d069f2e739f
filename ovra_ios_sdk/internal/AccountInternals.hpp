// The account's internal operations, for the SDK's own flows (liveness, passport, backup). Not part
// of the host's interface.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovra_ios_sdk/Account.hpp"

namespace ovra {

class AccountInternals {
 public:
  // The core account behind the SDK account.
  static const std::shared_ptr<ovra_mobile_kmp::Account>& coreAccount(const Account& account);
  // Registers the callback that receives each VerificationResponse whose request identifier is
  // `requestId` (as a std::shared_ptr<Message> in the std::any), on the core's delivery thread. The
  // entry stays for the account's life; a second one under the same identifier replaces it.
  static void setResponseCallback(Account& account, const std::string& requestId,
                                  std::function<void(std::any response)> callback);
  // The liveness attestations the network gives for this selfie JPEG; a core failure unchanged.
  static dispatch::Future<std::vector<std::shared_ptr<Attestation>>> verifySelfieImage(Account& account,
                                                                                       const Data& selfieImage);
};

}  // namespace ovra
