// The passport verification request and the handling of its answer.
#include "ovra_ios_sdk/passport/internal/DocumentVerification.hpp"

#include <map>
#include <utility>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/VerificationRequest.hpp"
#include "ovra_ios_sdk/VerificationResponse.hpp"
#include "ovra_ios_sdk/core/DocumentType.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/nfcpassport/NFCPassportModel.hpp"

namespace ovra {

namespace {

// These content types tag each proof: chip files are binary, while the selfie and passport image
// are JPEG.
constexpr const char* binaryContent = "application/x-binary";
constexpr const char* jpegContent = "image/jpeg";

std::shared_ptr<DataObject> proof(Data bytes, const char* contentType) {
  // The bytes are moved into the builder, so each proof gets its own copy made by the caller.
  return DataObject::Builder().withData(std::move(bytes)).withContentType(contentType).build();
}

// The bytes of the chip's file, or nothing when the chip did not deliver it.
std::optional<Data> fileBytes(const nfcpassport::NFCPassportModel& passport, nfcpassport::DataGroupId id) {
  auto group = passport.getDataGroup(id);
  if (!group) return std::nullopt;
  // Copies the group's bytes into a fresh Data.
  return Data(group->data().begin(), group->data().end());
}

}  // namespace

std::shared_ptr<DocumentVerification> DocumentVerification::make() {
  // The object must be owned by a shared_ptr, because verifyPassport calls shared_from_this so the
  // response handler keeps the object alive until the answer arrives.
  return std::shared_ptr<DocumentVerification>(new DocumentVerification());
}

DocumentVerification::Completion DocumentVerification::completion() const {
  // A copy taken under the lock is returned, so the caller runs the host's code without holding
  // the mutex.
  std::lock_guard lock(mutex_);
  return completion_;
}

void DocumentVerification::setCompletion(Completion completion) {
  std::lock_guard lock(mutex_);
  completion_ = std::move(completion);
}

void DocumentVerification::startVerification(const std::shared_ptr<Account>& account,
                                             std::shared_ptr<const nfcpassport::NFCPassportModel> passport,
                                             const Data& selfie, const std::optional<std::string>& mrz,
                                             bool isDevMode, Completion completion) {
  print("Account: " + text::objectDescription("Account", account.get()));
  print("SelfieData: " + std::to_string(selfie.size()));
  // The MRZ is masked before it is logged.
  print("mrz: " + text::describe(foundation::console::masked(mrz)));
  print("isDevMode: " + text::describe(isDevMode));
  // Stored before anything else: this is the callback the answer reaches, while the one handed to
  // verifyPassport only prints.
  setCompletion(std::move(completion));

  Data dg1{0}, dg2{0}, sod{0};
  if (passport) {
    // Files are fetched as SOD, DG1, DG2. The first missing one is printed and ends the call, so
    // no request is sent and the completion is not called.
    const std::pair<nfcpassport::DataGroupId, const char*> groups[] = {
        {nfcpassport::DataGroupId::SOD, "SOD is missing."},
        {nfcpassport::DataGroupId::DG1, "DG1 is missing."},
        {nfcpassport::DataGroupId::DG2, "DG2 is missing."}};
    // Parallel to groups: the same index names the file and the variable it fills.
    Data* targets[] = {&sod, &dg1, &dg2};
    for (std::size_t index = 0; index < 3; ++index) {
      auto bytes = fileBytes(*passport, groups[index].first);
      if (!bytes) {
        print(groups[index].second);
        return;
      }
      *targets[index] = std::move(*bytes);
    }
  } else {
    // With no passport the three files keep their initial values, and the request still goes out
    // with the selfie.
    print("Passport is nil.");
  }
  verifyPassport(account, dg1, dg2, sod, selfie, mrz, std::nullopt, isDevMode,
                 [](bool verified) { print("verifyPassport = " + text::describe(verified)); });
}

void DocumentVerification::verifyPassport(const std::shared_ptr<Account>& account, const Data& dg1,
                                          const Data& dg2, const Data& sod, const Data& selfie,
                                          const std::optional<std::string>& mrz,
                                          const std::optional<Data>& passportImage, bool isDevMode,
                                          Completion logCallback) {
  // A true flag turns dev mode on before the send; a false one leaves the account's setting as it
  // was.
  if (isDevMode) account->setDevMode(true);

  // Four proofs are always present; the MRZ and passport image are added only when given.
  std::map<std::string, std::shared_ptr<DataObject>> proofs;
  proofs[std::string(DocumentDataType::DG1)] = proof(dg1, binaryContent);
  proofs[std::string(DocumentDataType::DG2)] = proof(dg2, binaryContent);
  proofs[std::string(DocumentDataType::SOD)] = proof(sod, binaryContent);
  proofs[std::string(DocumentDataType::SELFIE_IMAGE)] = proof(selfie, jpegContent);
  if (mrz) proofs[std::string(DocumentDataType::MRZ)] = proof(Data(mrz->begin(), mrz->end()), "text/plain");
  if (passportImage)
    proofs[std::string(DocumentDataType::PASSPORT_IMAGE)] = proof(*passportImage, jpegContent);

  // The request's id is the key under which the answer's handler is registered.
  auto request = VerificationRequest::Builder()
                     .withType(std::string(DocumentType::PASSPORT))
                     .withProofs(std::move(proofs))
                     .build();

  // The handler is in the table before the send starts: the verifier may answer before a task
  // started first would have come back to store it, and that answer would be lost.
  AccountInternals::setResponseCallback(
      *account, request->id(),
      [self = shared_from_this(), logCallback = std::move(logCallback)](std::any response) {
        // The captured self keeps this object alive until the answer has been handled.
        self->handleVerificationResponse(response, logCallback);
      });
  // The send's outcome is not observed: a failed send simply brings no answer.
  dispatch::detachTask([account, request] { account->send(request, nullptr); });
}

void DocumentVerification::handleVerificationResponse(const std::any& response,
                                                      const Completion& logCallback) const {
  std::shared_ptr<VerificationResponse> verificationResponse;
  // Only a Message held by shared_ptr that is a VerificationResponse is read; any other payload
  // counts as not verified.
  if (const auto* message = std::any_cast<std::shared_ptr<Message>>(&response)) {
    verificationResponse = std::dynamic_pointer_cast<VerificationResponse>(*message);
  }
  // The completion is read when the answer arrives, so a later setCompletion on this object
  // replaces the one that gets called.
  auto current = completion();
  // Only the verified status succeeds. On success the completion runs before the log callback; on
  // failure the log callback runs first.
  if (verificationResponse && verificationResponse->status() == ResponseStatus::verified) {
    if (current) current(true);
    if (logCallback) logCallback(true);
    return;
  }
  if (logCallback) logCallback(false);
  if (current) current(false);
}

}  // namespace ovra
