// A host program outside the SDK's source tree, built against the installed SDK (CMakeLists.txt next
// to it, or pkg-config): two sandbox accounts, a chat message from one to the other, a signed
// payload verified by the other account, a key-value record. Exits with 0 when all of it worked.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/Signable.hpp"
#include "ovra_ios_sdk/core/OvraSDK.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/uikit/UIImage.hpp"

namespace {

using namespace std::chrono_literals;

void require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

// Waits for an SDK future while the main run loop keeps running: never block the main thread on it.
template <class T>
T await(const dispatch::Future<T>& future, const std::string& what) {
  require(dispatch::runUntil([&] { return future.isReady(); }, 20s), "no " + what);
  return future.get();
}

// A selfie JPEG; a real host takes it with the camera during the liveness check.
ovra::Data makeSelfie() {
  constexpr int side = 32;
  std::vector<std::uint8_t> rgba(side * side * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 7);
  auto jpeg = uikit::UIImageJPEGRepresentation(std::make_shared<uikit::UIImage>(side, side, rgba), 0.9);
  require(jpeg.has_value(), "cannot encode the selfie");
  return *jpeg;
}

std::shared_ptr<ovra::Account> makeAccount(const std::filesystem::path& storage, const ovra::Data& selfie) {
  auto account = ovra::Account::Builder()
                     .withEnvironment(ovra::Environment::sandbox)
                     .withStoragePath(storage.string())
                     .build();
  auto attestations =
      await(ovra::AccountInternals::verifySelfieImage(*account, selfie), "liveness attestations");
  auto identifier = await(account->register_(selfie, attestations), "registration");
  require(identifier.has_value(), "the network gave no identifier");
  return account;
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "outside-host-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path storage = pattern;
  int status = 0;
  try {
    ovra::OvraSDK::initialize();
    const ovra::Data selfie = makeSelfie();
    auto alice = makeAccount(storage / "alice", selfie);
    auto bob = makeAccount(storage / "bob", selfie);
    std::cout << "alice is " << *alice->identifier() << ", bob is " << *bob->identifier() << std::endl;

    // The listener runs on the account's delivery thread, one message at a time.
    std::atomic<bool> received = false;
    bob->setOnMessageListener([&received](std::shared_ptr<ovra::Message> message) {
      if (auto chat = std::dynamic_pointer_cast<ovra::ChatMessage>(message)) {
        std::cout << "bob received: " << chat->message() << std::endl;
        received = true;
      }
    });
    auto chat =
        ovra::ChatMessage::Builder().toIdentifier(*bob->identifier()).withMessage("Hello from Alice").build();
    await(alice->send(chat, nullptr), "send");
    require(dispatch::runUntil([&] { return received.load(); }, 20s), "bob received nothing");

    auto signature = alice->sign("I owe Bob a coffee");
    require(signature != nullptr, "alice could not sign");
    std::cout << "signed by " << signature->signer().ovraIdentifier
              << ", verified by bob: " << (bob->verify(signature) ? "yes" : "no") << std::endl;

    alice->store(ovra::KeyValue::Builder().withKey("favourite-colour").withValue("teal").build());
    auto record = alice->get("favourite-colour", {});
    require(record != nullptr, "the record did not come back");
    std::cout << "record: " << record->key() << " = " << record->value() << std::endl;

    await(alice->close(), "close");
    await(bob->close(), "close");
    std::cout << "both accounts closed" << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "outside host failed: " << error.what() << std::endl;
    status = 1;
  }
  std::filesystem::remove_all(storage);
  return status;
}
