// The passport verification request of one chip reading: the read data groups (or one-byte
// placeholders), the selfie and an optional MRZ text, sent as a request of type "passport" without
// a recipient, and the answer reported through two callbacks. SDK-internal.
//
// Proofs, keyed by the document data types: "dg1", "dg2" and "sod" ("application/x-binary"),
// "selfie_image" ("image/jpeg"), "mrz" ("text/plain", only with an MRZ text) and "passport_image"
// ("image/jpeg", only with a passport image).
//
// Lifetime: the response handler stays in the account's per-request table and holds this object
// and the log callback, so an object that sent a request lives until the account is closed. Every
// answer to that request calls the handler again.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ovra_ios_sdk/core/Data.hpp"

namespace nfcpassport {
class NFCPassportModel;
}

namespace ovra {

class Account;

class DocumentVerification : public std::enable_shared_from_this<DocumentVerification> {
 public:
  using Completion = std::function<void(bool)>;

  // An object without a completion.
  static std::shared_ptr<DocumentVerification> make();

  // The result callback of the latest startVerification(); read when an answer arrives.
  Completion completion() const;
  void setCompletion(Completion completion);

  // Prints "Account: ", "SelfieData: ", "mrz: " (the MRZ masked) and "isDevMode: " lines, keeps
  // `completion`, then sends the request through verifyPassport(), whose own callback prints
  // "verifyPassport = " and the outcome. With a passport, its SOD, DG1 and DG2 (checked in this
  // order) are the chip proofs; the first one missing is printed ("SOD is missing.", ...) and nothing
  // is sent or called. Without one, "Passport is nil." and three one-byte zero placeholders. Runs on
  // the caller's thread (the chip reading's task) and returns once the request is on its way; never
  // waits for the answer.
  void startVerification(const std::shared_ptr<Account>& account,
                         std::shared_ptr<const nfcpassport::NFCPassportModel> passport, const Data& selfie,
                         const std::optional<std::string>& mrz, bool isDevMode, Completion completion);

  // Switches development mode on when `isDevMode`, builds the request and registers the response
  // handler under its id, then starts the send as a task of its own and returns. The handler
  // calls, on the core's delivery thread: for `verified`, completion() with true, then
  // `logCallback` with true; for any other status (or a value that is no verification response),
  // `logCallback` with false, then completion() with false. A failed send is not reported: no
  // answer comes. The selfie must not be empty, nor a given MRZ or passport image.
  void verifyPassport(const std::shared_ptr<Account>& account, const Data& dg1, const Data& dg2,
                      const Data& sod, const Data& selfie, const std::optional<std::string>& mrz,
                      const std::optional<Data>& passportImage, bool isDevMode, Completion logCallback);

  // The response handler's work for one answer, as the account's table calls it.
  void handleVerificationResponse(const std::any& response, const Completion& logCallback) const;

 private:
  DocumentVerification() = default;

  // Written on the reading's task, read on the core's delivery thread.
  mutable std::mutex mutex_;
  Completion completion_;
};

}  // namespace ovra
