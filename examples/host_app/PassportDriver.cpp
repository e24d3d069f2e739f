#include "examples/host_app/PassportDriver.hpp"

#include <atomic>
#include <stdexcept>

#include "examples/host_app/HostScreens.hpp"
#include "examples/host_app/LivenessDriver.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/passport/PassportFlow.hpp"
#include "platform/nfcpassport/ApduTransport.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"

namespace host {

using namespace std::chrono_literals;

namespace {

// The traveller of the example's virtual passport (the specimen of the machine-readable travel
// document standard, with a later expiry).
nfcpassport::PassportDetails travellerWith(const ovra::Data& face) {
  nfcpassport::PassportDetails traveller;
  traveller.surname = "ERIKSSON";
  traveller.givenNames = "ANNA MARIA";
  traveller.documentNumber = "L898902C3";
  traveller.dateOfBirth = "740812";
  traveller.sex = "F";
  traveller.dateOfExpiry = "320415";
  traveller.faceJpeg = face;
  return traveller;
}

// Beyond the liveness step: reading and answering take seconds, a person with a reader longer.
constexpr auto passportScreensTimeout = 5min;

}  // namespace

PassportDriver::PassportDriver(HostScreens& screens, LivenessDriver& liveness, PassportChoice choice,
                               const ovra::Data& face)
    : screens_(screens), liveness_(liveness), details_(choice.details) {
  if (choice.pcsc) {
    nfcpassport::setDefaultTransportFactory(nullptr);
    return;
  }
  const auto traveller = travellerWith(face);
  passport_ = nfcpassport::VirtualPassport::issue(traveller);
  details_ = {traveller.documentNumber, traveller.dateOfBirth, traveller.dateOfExpiry};
  nfcpassport::setDefaultTransportFactory(passport_->transport());
}

PassportDriver::~PassportDriver() { nfcpassport::setDefaultTransportFactory(nullptr); }

PassportOutcome PassportDriver::run(const std::shared_ptr<ovra::Account>& account, const std::string& who) {
  screens_.awaitOwnScreen(10s);
  // Called on the core's delivery thread, once for each verified answer.
  auto verifiedAnswers = std::make_shared<std::atomic<int>>(0);
  ovra::OvraSDK::startPassportVerification(account, screens_.root(), false, [verifiedAnswers](bool verified) {
    if (verified) ++*verifiedAnswers;
  });
  rejected_ = false;
  // Between the liveness step and the passport screens the host's own view shows for a moment: the
  // check is over only with an answer.
  bool picturesEnded = false;
  const bool done = screens_.drive(
      {[&](const std::string& state) { onScreen(who, state); }, [this] { liveness_.keepMoving(); },
       [&] {
         picturesEnded = picturesEnded || liveness_.picturesEnded();
         return picturesEnded || ((*verifiedAnswers > 0 || rejected_) && screens_.ownScreenShows());
       }},
      liveness_.timeout() + passportScreensTimeout);
  if (!done || picturesEnded) {
    screens_.leaveFlow();
    throw std::runtime_error(picturesEnded ? liveness_.picturesEndedText()
                                           : "the passport check was not done in time");
  }
  return *verifiedAnswers > 0 ? PassportOutcome::verified : PassportOutcome::rejected;
}

void PassportDriver::onScreen(const std::string& who, const std::string& state) {
  if (liveness_.onScreen(who, state)) return;
  const auto body = screens_.visible();
  const auto title = titleOf(body);
  if (title.empty()) return;
  if (title == "Enter your passport details") {
    // Typing and pressing are one action: the picture, taken while the next screen slides in, shows
    // what was typed.
    screens_.tap("Submit", {details_.documentNumber, details_.dateOfBirth, details_.dateOfExpiry});
    screens_.savePicture(who + " " + state);
    return;
  }
  screens_.savePicture(who + " " + state);
  if (title == "Select your document") {
    screens_.tap("Passport");
  } else if (title == "Verify your passport" || title == "Does your passport have a chip?" ||
             title == "Reading the chip") {
    screens_.tap("Continue");
  } else if (title == "Scan your passport") {
    screens_.tap("Enter manually");
  } else if (title == "Reading the passport chip" && !lineValue(body, "Alert").empty()) {
    // The network did not verify the passport: the user gives up through the sorry page.
    rejected_ = true;
    screens_.tap("Sorry");
  } else if (title == "Sorry") {
    screens_.tap("Close");
  }
}

}  // namespace host
