// An example host application: what an app does with the SDK, from start-up to a restored backup and
// a location attestation, on the simulated identity network that runs inside this process. The
// accounts register with the selfie of the SDK's liveness flow, shown in the host's window.
//
//   host_app [--storage DIR] [--pictures DIR] [--camera DEVICE | --video FILE]
//            [--pcsc NUMBER,BIRTH,EXPIRY]
//
// The accounts, their selfies and the simulated network's state live in DIR (the network in
// DIR/network), so that a second run finds them again (and registers nobody anew); without --storage
// they live in a temporary folder that is removed at the end. A picture of each screen the host passes
// through goes to the --pictures folder (a new temporary folder, kept, without it). By default the camera
// shows a portrait and the example plays the head movements; with
// --camera (a V4L2 device such as /dev/video0) or --video, a person in front of the camera does. A
// video that ends before a check is done fails that step at once.
// The passport check reads a virtual passport issued with the face of the first account's selfie;
// with --pcsc, the passport on a PC/SC contactless reader, whose document number, date of birth and
// date of expiry (YYMMDD) are given.
// Prints each step and a summary; exits with 0 when every step worked, 1 otherwise, 2 for a wrong
// command line.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "examples/host_app/HostScreens.hpp"
#include "examples/host_app/LivenessDriver.hpp"
#include "examples/host_app/PassportDriver.hpp"
#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/Attachment.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/AttestationRequest.hpp"
#include "ovra_ios_sdk/AttestationResponse.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/Fact.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/Signable.hpp"
#include "ovra_ios_sdk/core/OvraSDK.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "platform/corelocation/SimulatedLocation.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/Date.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/ovra_mobile_kmp/SimulatedNetwork.hpp"

namespace {

using namespace std::chrono_literals;

// A value that a core thread hands to the host's main thread.
template <class T>
class Mailbox {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    arrived_.notify_all();
  }
  // Waits (pumping the main queue) until a value has arrived; throws after the timeout.
  T take(const char* what) {
    if (!dispatch::runUntil([&] { return !empty(); }, 20s))
      throw std::runtime_error(std::string("no ") + what);
    std::lock_guard lock(mutex_);
    T value = std::move(values_.front());
    values_.erase(values_.begin());
    return value;
  }

 private:
  bool empty() {
    std::lock_guard lock(mutex_);
    return values_.empty();
  }
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<T> values_;
};

void require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

// Waits while the main queue keeps running: a host never blocks its main thread on an SDK future.
template <class T>
T await(const dispatch::Future<T>& future, const char* what) {
  require(dispatch::runUntil([&] { return future.isReady(); }, 20s), std::string("no ") + what);
  return future.get();
}

struct Host {
  std::string storage;
  std::shared_ptr<ovra::Account> alice;
  std::shared_ptr<ovra::Account> bob;
  Mailbox<std::shared_ptr<ovra::Message>> bobMessages;
  Mailbox<std::shared_ptr<ovra::Message>> aliceResponses;
  Mailbox<std::exception_ptr> acknowledgements;
  std::unique_ptr<host::HostScreens> screens;
  std::unique_ptr<host::LivenessDriver> liveness;
  host::PassportChoice passport;
  ovra::Data selfie;  // alice's

  ovra::Account::Acknowledgement acknowledge() {
    return [this](std::exception_ptr error) { acknowledgements.put(error); };
  }

  std::shared_ptr<ovra::Account> build(const std::string& name) {
    return ovra::Account::Builder()
        .withEnvironment(ovra::Environment::sandbox)
        .withStoragePath((std::filesystem::path(storage) / name).string())
        .build();
  }

  // Registers the account with the selfie and liveness attestations of the SDK's liveness flow, and
  // keeps the selfie beside the account (a restore needs it). An account registered on an earlier run
  // is not registered again; its kept selfie is read back. Gives the identifier and the selfie.
  std::pair<std::string, ovra::Data> registerAccount(const std::shared_ptr<ovra::Account>& account,
                                                     const std::string& who) {
    const auto selfiePath = std::filesystem::path(storage) / (who + "-selfie.jpg");
    if (auto identifier = account->identifier()) {
      std::ifstream file(selfiePath, std::ios::binary);
      ovra::Data selfie((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      require(!selfie.empty(), "the selfie of registered " + who + " is missing: " + selfiePath.string());
      return {*identifier + " (registered before)", selfie};
    }
    auto verified = liveness->run(account, who);
    auto identifier = await(account->register_(verified.selfie, verified.attestations), "registration");
    require(identifier.has_value(), "the network gave no identifier");
    std::ofstream file(selfiePath, std::ios::binary);
    file.write(reinterpret_cast<const char*>(verified.selfie.data()),
               std::streamsize(verified.selfie.size()));
    require(static_cast<bool>(file.flush()), "cannot keep the selfie in " + selfiePath.string());
    return {*identifier, verified.selfie};
  }
};

struct Step {
  const char* name;
  std::function<std::string(Host&)> run;
};

const std::vector<Step> steps = {
    {"build two accounts in sandbox",
     [](Host& host) {
       host.alice = host.build("alice");
       host.bob = host.build("bob");
       host.bob->setOnMessageListener(
           [&host](std::shared_ptr<ovra::Message> message) { host.bobMessages.put(message); });
       host.alice->setOnResponseListener(
           [&host](std::shared_ptr<ovra::Message> message) { host.aliceResponses.put(message); });
       return std::string("storage ") + host.storage;
     }},
    {"register both through the liveness check",
     [](Host& host) {
       auto [alice, selfie] = host.registerAccount(host.alice, "alice");
       host.selfie = selfie;
       auto bob = host.registerAccount(host.bob, "bob").first;
       return "alice " + alice + ", bob " + bob;
     }},
    {"send a chat message with an attachment",
     [](Host& host) {
       const ovra::Data notes{'m', 'e', 'e', 't', ' ', 'a', 't', ' ', '9'};
       auto attachment = ovra::Attachment::Builder()
                             .withName("notes.txt")
                             .withData(notes)
                             .withContentType("text/plain")
                             .build();
       auto message = ovra::ChatMessage::Builder()
                          .toIdentifier(*host.bob->identifier())
                          .withMessage("Hello Bob")
                          .withAttachments({attachment})
                          .build();
       await(host.alice->send(message, host.acknowledge()), "send");
       require(host.acknowledgements.take("acknowledgement") == nullptr,
               "the send was acknowledged with an error");
       auto received = std::dynamic_pointer_cast<ovra::ChatMessage>(host.bobMessages.take("chat message"));
       require(received && received->message() == "Hello Bob", "bob received another message");
       auto attachments = received->attachments();
       require(attachments.size() == 1 && attachments[0]->content() == notes,
               "the attachment did not arrive whole");
       return "bob read \"" + received->message() + "\" with " + attachments[0]->name();
     }},
    {"ask for an attestation and answer it",
     [](Host& host) {
       host.bob->setOnRequestListener([&host](std::shared_ptr<ovra::Message> message) {
         auto request = std::dynamic_pointer_cast<ovra::AttestationRequest>(message);
         if (!request) return;
         auto response =
             request->makeAttestationResponse(ovra::ResponseStatus::accepted, host.bob->attestations());
         host.bob->accept(response, nullptr);
       });
       auto fact = ovra::Fact::Builder().withName("liveness").withSource("selfie").build();
       auto request = ovra::AttestationRequest::Builder()
                          .toIdentifier(*host.bob->identifier())
                          .withFacts({fact})
                          .build();
       await(host.alice->send(request, nullptr), "send");
       auto response =
           std::dynamic_pointer_cast<ovra::AttestationResponse>(host.aliceResponses.take("response"));
       require(response && response->requestId() == request->id(),
               "the response does not answer the request");
       require(response->status() == ovra::ResponseStatus::accepted, "the request was not accepted");
       auto attestations = response->attestations();
       require(!attestations.empty() && host.alice->verify(attestations[0]),
               "the attestation does not verify");
       return "status " + response->status().rawValue() + ", " + std::to_string(attestations.size()) +
              " attestation verified";
     }},
    {"sign and verify",
     [](Host& host) {
       auto signable = host.alice->sign("I owe Bob a coffee");
       require(signable != nullptr, "no signature");
       require(host.bob->verify(signable), "bob cannot verify alice's signature");
       return "signed by " + signable->signer().ovraIdentifier;
     }},
    {"store and read a record",
     [](Host& host) {
       host.alice->store(ovra::KeyValue::Builder().withKey("favourite-colour").withValue("teal").build());
       auto record = host.alice->get("favourite-colour", {});
       require(record && record->value() == "teal", "the record did not come back");
       return record->key() + " = " + record->value();
     }},
    {"upload and download a file",
     [](Host& host) {
       const ovra::Data report{'%', 'P', 'D', 'F', '-', '1', '.', '7'};
       auto link =
           await(host.alice->upload(
                     ovra::DataObject::Builder().withData(report).withContentType("application/pdf").build()),
                 "upload");
       require(link.has_value(), "no link");
       auto downloaded = await(host.bob->download(*link), "download");
       require(downloaded->content() == report, "the download differs from the upload");
       return std::to_string(report.size()) + " bytes, " + downloaded->contentType();
     }},
    {"back up and restore into a second account",
     [](Host& host) {
       host.alice->store(ovra::KeyValue::Builder().withKey("backed-up").withValue("yes").build());
       auto archive = await(host.alice->backup(), "backup");
       require(archive.has_value(), "the backup gave no archive");
       // The user hands the archive to a new installation, whose document picker gives its URL.
       auto restored = host.build("alice-restored");
       await(restored->restore(*archive, host.selfie), "restore");
       require(restored->identifier() == host.alice->identifier(),
               "the restored account has another identity");
       auto signature = restored->sign("signed after the restore");
       require(signature && host.bob->verify(signature),
               "bob cannot verify the restored account's signature");
       auto record = restored->get("backed-up", {});
       require(record && record->value() == "yes", "the record did not survive the restore");
       await(restored->close(), "close");
       return std::filesystem::path(archive->path()).filename().string() + " restored as " +
              *restored->identifier();
     }},
    {"verify a passport",
     [](Host& host) {
       host::PassportDriver passport(*host.screens, *host.liveness, host.passport, host.selfie);
       const auto outcome = passport.run(host.alice, "alice passport");
       // The document number is personal data: the console shows its shape only.
       const auto number = foundation::console::masked(passport.details().documentNumber);
       if (outcome == host::PassportOutcome::verified)
         return "passport " + number + " verified by the network";
       // A real passport's signer is trusted only where its country's signing CA is configured.
       require(host.passport.pcsc, "the network rejected passport " + number);
       return "passport " + number + " read, and rejected by the network";
     }},
    {"attest the location from a supplied fix",
     [](Host& host) {
       // Stands in for the user granting location access and the device finding a fix.
       corelocation::simulation::setAuthorizationStatus(
           corelocation::CLAuthorizationStatus::authorizedWhenInUse);
       corelocation::simulation::supplyLocations(
           {corelocation::CLLocation({47.3769, 8.5417}, 408.0, 5.0, 3.0, foundation::Date::now())});
       auto attestations = await(host.alice->location(), "location attestation");
       require(attestations.size() == 1 && host.bob->verify(attestations[0]),
               "the location attestation does not verify");
       return std::to_string(attestations.size()) + " location attestation, verified by bob";
     }},
};

// "NUMBER,YYMMDD,YYMMDD" into the passport's details; false when it is not of that form.
bool parseDetails(const std::string& text, host::PassportDetails& details) {
  const auto first = text.find(','), second = text.find(',', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  details = {text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
  auto isDate = [](const std::string& date) {
    return date.size() == 6 && date.find_first_not_of("0123456789") == std::string::npos;
  };
  return !details.documentNumber.empty() && isDate(details.dateOfBirth) && isDate(details.dateOfExpiry);
}

// A new folder in the temporary folder, named from `prefix`.
std::string makeTemporaryFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  std::string storage;
  std::string pictures;
  host::CameraChoice camera{host::CameraChoice::Kind::portrait, HOST_APP_PORTRAIT};
  host::PassportChoice passportChoice;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--storage" && hasValue) {
      storage = argv[++i];
    } else if (argument == "--pictures" && hasValue) {
      pictures = argv[++i];
    } else if (argument == "--camera" && hasValue) {
      camera = {host::CameraChoice::Kind::webcam, argv[++i]};
    } else if (argument == "--video" && hasValue) {
      camera = {host::CameraChoice::Kind::videoFile, argv[++i]};
    } else if (argument == "--pcsc" && hasValue && parseDetails(argv[i + 1], passportChoice.details)) {
      passportChoice.pcsc = true;
      ++i;
    } else {
      std::cerr << "usage: host_app [--storage DIR] [--pictures DIR] [--camera DEVICE | --video FILE]"
                   " [--pcsc NUMBER,YYMMDD,YYMMDD]\n";
      return 2;
    }
  }
  const bool temporary = storage.empty();
  try {
    if (temporary) storage = makeTemporaryFolder("ovra-host");
    if (pictures.empty()) pictures = makeTemporaryFolder("ovra-host-pictures");
    std::filesystem::create_directories(storage);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }

  // Start-up: where the simulated network keeps its state, the SDK's hooks on the core, and the
  // folder where backups are written and unpacked.
  ovra_mobile_kmp::SimulatedNetwork::setDirectory((std::filesystem::path(storage) / "network").string());
  ovra::OvraSDK::initialize();
  foundation::FileManager::default_().setDocumentsDirectory(
      (std::filesystem::path(storage) / "Documents").string());

  Host host;
  host.storage = storage;
  host.screens = std::make_unique<host::HostScreens>(pictures);
  host.passport = passportChoice;
  int passed = 0;
  int failed = 0;
  try {
    host.liveness = std::make_unique<host::LivenessDriver>(*host.screens, camera);
  } catch (const std::exception& error) {
    ovra::print(std::string("Cannot set up the camera: ") + error.what());
    failed = 1;
  }
  for (std::size_t index = 0; index < steps.size() && failed == 0; ++index) {
    const Step& step = steps[index];
    ovra::print("== " + std::to_string(index + 1) + "/" + std::to_string(steps.size()) + " " + step.name);
    try {
      ovra::print("   ok: " + step.run(host));
      ++passed;
    } catch (const std::exception& error) {
      ovra::print(std::string("   FAILED: ") + error.what());
      ++failed;  // later steps build on this one
    }
  }
  for (auto& account : {host.alice, host.bob}) {
    if (account) await(account->close(), "close");
  }
  host.liveness.reset();
  host.screens.reset();
  if (temporary) std::filesystem::remove_all(storage);
  ovra::print("Screen pictures: " + pictures);
  ovra::print("Summary: " + std::to_string(passed) + " of " + std::to_string(steps.size()) + " steps passed" +
              (failed ? ", 1 failed" : ""));
  return failed == 0 && passed == static_cast<int>(steps.size()) ? 0 : 1;
}
