// Test controls of the core. The SDK and the example hosts never use them; tests do.
//
// Every call into the core goes through one service interface (internal/CoreService.hpp). The first
// script or recorder puts a test double in place of the simulated core for the rest of the process;
// the double records calls and gives scripted outcomes, and leaves everything else to the simulated
// core. A test may also put a double of its own in place for a while (ServiceScope).
// - Scripts: the next call of an operation (on any account) gives a scripted outcome instead of
//   doing its work: a value, nothing, an OvraException of a type, or any other error. Scripts of one
//   operation are used in the order given. The call is still recorded.
// - Recording: a CallRecorder collects every core call, with its arguments, while it lives.
// - Delivery: any message, also of a class that is none of the five kinds, can be handed to an
//   account's relays through its delivery thread, as the network does.
// - Hooks: the installed SDK-wide hooks can be run as the core runs them, on a core thread.
// - resetNetwork() forgets every environment's network, the in-memory stores and the scripts.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/Future.hpp"
#include "platform/ovra_mobile_kmp/Account.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Errors.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"
#include "platform/ovra_mobile_kmp/Network.hpp"
#include "platform/ovra_mobile_kmp/internal/CoreService.hpp"

namespace ovra_mobile_kmp::testing {

// Every core call that can be recorded. Those marked "scriptable" take a script; the value type a
// script gives is named after the mark ("nothing" gives the absent value, an empty list, false, a
// null object, or plain success).
enum class Operation {
  preferenceManagerInit,  // arguments: name
  getDeviceId,            // scriptable: std::string
  saveDeviceId,           // arguments: deviceId
  accountInit,            // arguments: shared_ptr<PreferenceManager>, Environment, storagePath
  createAccount,          // scriptable: nothing
  setOnMessage,           // arguments: bool (a relay was given)
  setOnRequest,           // arguments: bool
  setOnResponse,          // arguments: bool
  onBackground,
  onForeground,
  setDevMode,                 // arguments: DevMode
  close,                      // scriptable: nothing
  identifier,                 // scriptable: std::string
  registerWithSelfie,         // scriptable: std::string; arguments: shared_ptr<ByteArray>,
                              // vector<shared_ptr<Attestation>>
  registerWithOvraId,         // scriptable: std::string; arguments: ovraId, selfieBase64
  verifySelfieImage,          // scriptable: vector<shared_ptr<Attestation>>; arguments: shared_ptr<ByteArray>
  handleSignInRequestForSDK,  // scriptable: bool; arguments: deviceId, publicKeyBase64
  send,          // scriptable: nothing; arguments: shared_ptr<Message>, bool (an acknowledgement was given)
  accept,        // as send
  reject,        // as send
  attestations,  // scriptable: vector<shared_ptr<Attestation>>
  sign,          // scriptable: shared_ptr<Signable>; arguments: payload
  verify,        // scriptable: bool; arguments: shared_ptr<Signable>
  store,         // scriptable: bool; arguments: shared_ptr<KeyValue>
  get,           // scriptable: shared_ptr<KeyValue>; arguments: key, vector<shared_ptr<Attestation>>
  makeOvraSignedAttestation,  // scriptable: shared_ptr<Attestation>; arguments: source, name, value
  upload,                     // scriptable: shared_ptr<DataObjectLink>; arguments: shared_ptr<DataObject>
  download,                   // scriptable: shared_ptr<DataObject>; arguments: shared_ptr<DataObjectLink>
  backup,                     // scriptable: std::string; arguments: rootDir
  restore,                    // scriptable: nothing; arguments: backupDir, shared_ptr<ByteArray>
  verifyLocation,  // scriptable: vector<shared_ptr<Attestation>>; arguments: shared_ptr<LocationData>
  getSetting,      // scriptable: std::string; arguments: key
  saveSetting,     // arguments: key, value
  toByteArray,     // arguments: std::vector<std::uint8_t> (the bytes converted)
  arrayWithSize,   // arguments: std::int32_t
};

std::string_view name(Operation operation);

// What a scripted call gives.
class Outcome {
 public:
  // A value of the operation's type (see Operation); a text may be given as a string literal. A
  // value of another type aborts the test at the call, naming the operation.
  static Outcome value(std::any value);
  static Outcome nothing();
  static Outcome ovraException(std::string type, std::string message = "scripted failure");
  static Outcome error(std::exception_ptr error);
  // A std::runtime_error with the message.
  static Outcome error(const std::string& message);

  // For send, accept and reject: what the acknowledgement receives (null for none). Without it the
  // acknowledgement receives the outcome's failure, or null.
  Outcome withAcknowledgement(std::exception_ptr acknowledgement) const;

  enum class Kind { value, nothing, failure };
  Kind kind() const { return kind_; }
  const std::any& heldValue() const { return value_; }
  const std::exception_ptr& failure() const { return failure_; }
  const std::optional<std::exception_ptr>& acknowledgement() const { return acknowledgement_; }

 private:
  Kind kind_ = Kind::nothing;
  std::any value_;
  std::exception_ptr failure_;
  std::optional<std::exception_ptr> acknowledgement_;
};

// The next call of `operation` gives `outcome`. Operations without the "scriptable" mark ignore it.
void scriptNext(Operation operation, Outcome outcome);
// Scripts not used yet for the operation.
std::size_t pendingScripts(Operation operation);
void clearScripts();

struct Call {
  Operation operation;
  // The core object called: the Account or PreferenceManager, null for free functions.
  const void* target = nullptr;
  std::vector<std::any> arguments;

  // The argument at `index` as T; aborts the test with a message when it is of another type.
  template <class T>
  T argument(std::size_t index) const {
    if (index < arguments.size()) {
      if (const T* held = std::any_cast<T>(&arguments[index])) return *held;
    }
    badArgument(index);
  }

 private:
  [[noreturn]] void badArgument(std::size_t index) const;
};

// Records the core calls of every thread while it lives. Recorders nest: the innermost one records.
class CallRecorder {
 public:
  CallRecorder();
  ~CallRecorder();
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

  std::vector<Call> calls() const;
  std::vector<Call> calls(Operation operation) const;
  std::size_t count(Operation operation) const;
  // Waits (real time) until `operation` has been recorded at least `count` times.
  bool waitForCount(Operation operation, std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  void clear();

  struct Log;

 private:
  std::shared_ptr<Log> log_;
  std::shared_ptr<Log> previous_;
};

// Puts `service` in place of the core while it lives, and the one before back afterwards; scripts
// and recorders do not see the calls meanwhile. The service is usually a subclass of
// detail::SimulatedCore (internal/SimulatedCore.hpp) that overrides one call, as a test double of a
// platform interface does; it must outlive every call made while it is in place, and the scope is
// opened and closed while no other thread calls the core.
class ServiceScope {
 public:
  explicit ServiceScope(detail::CoreService& service);
  ~ServiceScope();
  ServiceScope(const ServiceScope&) = delete;
  ServiceScope& operator=(const ServiceScope&) = delete;

 private:
  detail::CoreService* previous_;
};

using detail::Channel;

// Hands the message to the account's relay of the channel on its delivery thread, as the network
// does (held back while the account is in the background, dropped when it is closed). Gives at once.
void deliver(Account& account, Channel channel, std::shared_ptr<Message> message);
// The channel of the message's kind; a message of none of the five kinds throws
// std::invalid_argument (name the channel for those).
void deliver(Account& account, std::shared_ptr<Message> message);

// Runs the installed hook on a core thread as the core does. The future fails with an OvraException
// of type HOOK_FAILED when no hook is installed.
dispatch::Future<void> runDebugLog(std::string message);
dispatch::Future<void> runErrorLog(std::string message, std::shared_ptr<Throwable> error);
dispatch::Future<std::map<std::string, std::string>> runAttestationInfo();
dispatch::Future<std::vector<std::string>> runDivideBackupKeys(std::shared_ptr<ByteArray> key);
dispatch::Future<std::shared_ptr<ByteArray>> runCombineBackupKeys(std::string first, std::string second,
                                                                  std::string third);
// Removes every installed hook.
void clearHooks();

// Forgets every environment's network (identities, keys, uploads, backup shares, service keys,
// trusted CAs), the in-memory stores of the empty storage path, and the scripts. Accounts made
// before keep working but are no longer known to the network. A network kept in a folder
// (SimulatedNetwork.hpp) is opened again from it, as after a restart. Test programs keep the
// network in memory unless a test sets a folder.
void resetNetwork();

// A decodable JPEG of the given size (a plain grey picture), for selfies in tests.
std::vector<std::uint8_t> makeJpeg(int width = 16, int height = 16);

// The lifetime of an upload link.
using detail::uploadLinkLifetime;

}  // namespace ovra_mobile_kmp::testing
