// The host's side of the SDK's passport check: the passport on the reader, and the user going
// through the check's screens (its liveness step included) and typing the passport's details.
//
// By default the passport is a virtual one, issued for a traveller with a face the host gives, whose
// chip the passport reader reads in the process. With a PC/SC reader a person's own passport lies on
// the reader; the host types the details the person gave on the command line.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "ovra_ios_sdk/core/Data.hpp"

namespace nfcpassport {
class VirtualPassport;
}
namespace ovra {
class Account;
}

namespace host {

class HostScreens;
class LivenessDriver;

// The details typed on the manual entry screen: what a chip's access key is made of.
struct PassportDetails {
  std::string documentNumber;
  std::string dateOfBirth;   // YYMMDD
  std::string dateOfExpiry;  // YYMMDD
};

// Which passport the reader finds.
struct PassportChoice {
  bool pcsc = false;        // a real passport on a PC/SC reader
  PassportDetails details;  // with pcsc: the person's passport's details
};

// What the check ended with.
enum class PassportOutcome { verified, rejected };

class PassportDriver {
 public:
  // The traveller's virtual passport, issued with `face` (a JPEG) and given to the passport reader
  // as its default transport; or, with pcsc, the PC/SC reader. Throws when the passport cannot be
  // issued.
  PassportDriver(HostScreens& screens, LivenessDriver& liveness, PassportChoice choice,
                 const ovra::Data& face);
  // Gives the passport reader back its PC/SC transport.
  ~PassportDriver();
  PassportDriver(const PassportDriver&) = delete;
  PassportDriver& operator=(const PassportDriver&) = delete;

  // The passport's details as the host types them.
  const PassportDetails& details() const { return details_; }

  // Runs the SDK's passport check for `account` (registered, in the sandbox) from the host's root
  // controller, goes through its screens, picturing each (names start with `who`), and gives the
  // network's answer once the check has closed: verified (the host's completion was called) or
  // rejected (the reading screen's alert; the host then closes the check through the sorry page).
  // Throws when the check takes longer than its timeout (it is then left through its back buttons).
  PassportOutcome run(const std::shared_ptr<ovra::Account>& account, const std::string& who);

 private:
  void onScreen(const std::string& who, const std::string& state);

  HostScreens& screens_;
  LivenessDriver& liveness_;
  PassportDetails details_;
  std::shared_ptr<const nfcpassport::VirtualPassport> passport_;  // null with a PC/SC reader
  bool rejected_ = false;
};

}  // namespace host
