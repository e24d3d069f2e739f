/*
 * Holds the test controls: per-operation scripts, the call recorder and ScriptedCore, a
 * SimulatedCore subclass that the first scriptNext or CallRecorder installs as the core service
 * for the rest of the process. Each override records its call while a recorder is active, then
 * takes the next script of its operation. Asynchronous operations complete a promise on the
 * account's work queue, and synchronous ones return the scripted value or throw the scripted
 * failure. Without a script the call goes on to the base class. The shared state sits in a
 * ControlState that is never destroyed, and two atomic flags let calls skip its mutexes when no
 * recorder is active or no script was ever queued.
 */
#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

namespace ovra_mobile_kmp::testing {

// Each recorder owns one log; the mutex guards calls and is mutable so const readers can lock it,
// and changed is signalled on every append so waitForCount wakes.
struct CallRecorder::Log {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;
};

namespace {

using detail::AccountPointer;
using detail::Attestations;
using detail::Channel;
using detail::Transmission;

// Never destroyed: core threads may still record or look for scripts while the process exits.
struct ControlState {
  // Guards only activeLog; scripts have their own mutex, so recording never waits on a script
  // lookup.
  std::mutex recorderMutex;
  // The innermost live recorder's log, or null when no recorder lives.
  std::shared_ptr<CallRecorder::Log> activeLog;
  std::mutex scriptMutex;
  // One FIFO per operation: scriptNext pushes to the back and takeScript pops from the front.
  std::map<Operation, std::deque<Outcome>> scripts;
};

ControlState& controls() {
  // Allocated once and never deleted, so no static destructor tears it down while core threads
  // still use it.
  static auto* state = new ControlState;
  return *state;
}

// recording tracks whether activeLog is non-null; anyScript is set by scriptNext and cleared only
// by clearScripts, so it stays true after every queue has emptied and takeScript then locks and
// finds nothing.
std::atomic<bool> recording{false};
std::atomic<bool> anyScript{false};

// Copies the shared_ptr under recorderMutex and appends under the log's own mutex; the copy keeps
// the log alive if its recorder ends in between.
void appendCall(Operation operation, const void* target, std::vector<std::any> arguments) {
  std::shared_ptr<CallRecorder::Log> log;
  {
    std::lock_guard lock(controls().recorderMutex);
    log = controls().activeLog;
  }
  // The flag may be stale by the time the lock is taken, so the log itself is checked for null.
  if (!log) return;
  std::lock_guard lock(log->mutex);
  log->calls.push_back(Call{operation, target, std::move(arguments)});
  log->changed.notify_all();
}

// Records a call when a CallRecorder is active; costs one atomic load otherwise (the arguments are
// copied only for a recorder).
template <class... Arguments>
void record(Operation operation, const void* target, const Arguments&... arguments) {
  if (!recording.load(std::memory_order_acquire)) return;
  // Each argument is copied into a std::any here, before the forwarding lambda can move from it.
  appendCall(operation, target, std::vector<std::any>{std::any(arguments)...});
}

// The scripted outcome for this call of the operation, if a test gave one.
std::optional<Outcome> takeScript(Operation operation) {
  // Without this flag every core call would take scriptMutex even when no test scripts anything.
  if (!anyScript.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(controls().scriptMutex);
  auto& scripts = controls().scripts;
  auto found = scripts.find(operation);
  if (found == scripts.end() || found->second.empty()) return std::nullopt;
  Outcome outcome = std::move(found->second.front());
  found->second.pop_front();
  return outcome;
}

// std::abort ends the process, so code under test cannot catch the mismatch or turn it into a
// failed future.
[[noreturn]] void badScriptedValue(Operation operation, const char* expected) {
  std::fprintf(stderr, "ovra_mobile_kmp::testing: the value scripted for %.*s is not of type %s\n",
               static_cast<int>(name(operation).size()), name(operation).data(), expected);
  std::abort();
}

// Converts a scripted value into the operation's result type ("nothing" gives the empty value);
// aborts the test with a message naming the operation when the value has another type.
template <class T>
T scriptedValue(Operation operation, const Outcome& outcome);

// The result of a synchronous operation from its script: the value, or the scripted failure thrown.
template <class T>
T scriptedResult(Operation operation, const Outcome& outcome) {
  // A failure is rethrown on the caller's thread; a value or nothing goes through scriptedValue.
  if (outcome.kind() == Outcome::Kind::failure) std::rethrow_exception(outcome.failure());
  return scriptedValue<T>(operation, outcome);
}

template <class T>
T scriptedValue(Operation operation, const Outcome& outcome) {
  // Outcome::nothing gives T{}: nullopt, an empty list, false, a null pointer or an empty string.
  if (outcome.kind() != Outcome::Kind::value) return T{};
  const std::any& value = outcome.heldValue();
  // An exact type match is tried first.
  if (const T* held = std::any_cast<T>(&value)) return *held;
  // std::any decays a string literal to const char*, so Outcome::value("dev") scripted for
  // getDeviceId (T is optional<string>) takes this path and gives optional("dev"); an optional
  // also accepts a plain std::string.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>) {
    if (const auto* text = std::any_cast<const char*>(&value)) return T(std::string(*text));
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (const auto* text = std::any_cast<std::string>(&value)) return T(*text);
    }
  }
  // typeid(T).name() is the implementation's type name, which may be mangled.
  badScriptedValue(operation, typeid(T).name());
}

// Completes a promise from a scripted outcome.
template <class T>
void complete(const dispatch::Promise<T>& promise, Operation operation, const Outcome& outcome) {
  // The failure check comes first, so a scripted failure never reaches scriptedValue; a mistyped
  // value aborts on the work-queue thread.
  if (outcome.kind() == Outcome::Kind::failure) {
    promise.setException(outcome.failure());
  } else if constexpr (std::is_void_v<T>) {
    promise.setValue();
  } else {
    promise.setValue(scriptedValue<T>(operation, outcome));
  }
}

// A future that completes from the scripted outcome on the account's work queue, in its turn with
// the account's other operations.
template <class T>
dispatch::Future<T> scripted(const AccountPointer& account, Operation operation, Outcome outcome) {
  // The promise is copied into the task; running it on account->work lets the outcome arrive after
  // work queued earlier for the same account.
  dispatch::Promise<T> promise;
  account->work->async(
      [promise, operation, outcome = std::move(outcome)] { complete(promise, operation, outcome); });
  return promise.future();
}

// The recorded operation of each channel's relay setter and of each way a message leaves, in the
// order of their enumerations.
Operation operationOf(Channel channel) {
  // Indexed by the enum's value, so Channel must keep the order message, request, response; for
  // example, Channel::request (1) maps to setOnRequest.
  constexpr Operation setters[] = {Operation::setOnMessage, Operation::setOnRequest,
                                   Operation::setOnResponse};
  return setters[static_cast<std::size_t>(channel)];
}

Operation operationOf(Transmission transmission) {
  // Transmission's values 0, 1 and 2 map to send, accept and reject in that order.
  constexpr Operation transmissions[] = {Operation::send, Operation::accept, Operation::reject};
  return transmissions[static_cast<std::size_t>(transmission)];
}

// The test double of the core: records every call while a CallRecorder lives, gives a scripted
// outcome instead of the call's work when a test scripted one, and otherwise leaves the call to the
// simulated core.
class ScriptedCore final : public detail::SimulatedCore {
 public:
  using Base = detail::SimulatedCore;

  // Records the call; gives the scripted outcome when a test scripted one, or the simulated core's.
  template <class T, class Forward, class... Arguments>
  static dispatch::Future<T> scriptedOr(const AccountPointer& account, Operation operation, Forward forward,
                                        const Arguments&... arguments) {
    // The call is recorded before the script is looked up, so scripted calls show up in the
    // recorder too; the target is the public Account (account->owner).
    record(operation, account->owner, arguments...);
    if (auto script = takeScript(operation)) return scripted<T>(account, operation, *script);
    // The forwarding lambdas capture by reference and run before scriptedOr returns, so the
    // references are still valid when they move the arguments.
    return forward();
  }

  // The same for a synchronous call: the scripted value, or the scripted failure thrown.
  template <class T, class Forward, class... Arguments>
  static T resultOr(Operation operation, const void* target, Forward forward, const Arguments&... arguments) {
    record(operation, target, arguments...);
    if (auto script = takeScript(operation)) return scriptedResult<T>(operation, *script);
    return forward();
  }

  // The four notifications that follow only record; they take no script and return nothing.
  void preferenceManagerMade(const PreferenceManager& target, const std::string& name) override {
    record(Operation::preferenceManagerInit, &target, name);
  }
  void accountMade(const Account& target, const std::shared_ptr<PreferenceManager>& preference,
                   Environment environment, const std::string& storagePath) override {
    record(Operation::accountInit, &target, preference, environment, storagePath);
  }
  void byteArrayMade(std::int32_t size) override { record(Operation::arrayWithSize, nullptr, size); }
  void bytesConverted(const std::vector<std::uint8_t>& bytes) override {
    record(Operation::toByteArray, nullptr, bytes);
  }

  // A script here replaces the stored device id, for example Outcome::value("id") or
  // Outcome::nothing() for none.
  std::optional<std::string> getDeviceId(PreferenceManager& target) override {
    return resultOr<std::optional<std::string>>(Operation::getDeviceId, &target,
                                                [&] { return Base::getDeviceId(target); });
  }
  // Not scriptable: the call is recorded and then always forwarded.
  void saveDeviceId(PreferenceManager& target, const std::string& deviceId) override {
    record(Operation::saveDeviceId, &target, deviceId);
    Base::saveDeviceId(target, deviceId);
  }

  dispatch::Future<void> createAccount(const AccountPointer& account) override {
    return scriptedOr<void>(account, Operation::createAccount, [&] { return Base::createAccount(account); });
  }
  // Only whether a relay was given is recorded, not the relay itself.
  void setRelay(const AccountPointer& account, Channel channel, Account::Relay relay) override {
    record(operationOf(channel), account->owner, static_cast<bool>(relay));
    Base::setRelay(account, channel, std::move(relay));
  }
  void setBackground(const AccountPointer& account, bool background) override {
    // One override feeds two operations, chosen by the flag.
    record(background ? Operation::onBackground : Operation::onForeground, account->owner);
    Base::setBackground(account, background);
  }
  void setDevMode(const AccountPointer& account, DevMode mode) override {
    record(Operation::setDevMode, account->owner, mode);
    Base::setDevMode(account, mode);
  }
  dispatch::Future<void> close(const AccountPointer& account) override {
    return scriptedOr<void>(account, Operation::close, [&] { return Base::close(account); });
  }
  std::optional<std::string> identifier(const AccountPointer& account) override {
    return resultOr<std::optional<std::string>>(Operation::identifier, account->owner,
                                                [&] { return Base::identifier(account); });
  }
  dispatch::Future<std::optional<std::string>> registerWithSelfie(const AccountPointer& account,
                                                                  std::shared_ptr<ByteArray> selfieImage,
                                                                  Attestations attestations) override {
    return scriptedOr<std::optional<std::string>>(
        account, Operation::registerWithSelfie,
        [&] { return Base::registerWithSelfie(account, std::move(selfieImage), std::move(attestations)); },
        selfieImage, attestations);
  }
  dispatch::Future<std::optional<std::string>> registerWithOvraId(const AccountPointer& account,
                                                                  std::string ovraId,
                                                                  std::string selfieBase64) override {
    return scriptedOr<std::optional<std::string>>(
        account, Operation::registerWithOvraId,
        [&] { return Base::registerWithOvraId(account, std::move(ovraId), std::move(selfieBase64)); }, ovraId,
        selfieBase64);
  }
  dispatch::Future<Attestations> verifySelfieImage(const AccountPointer& account,
                                                   std::shared_ptr<ByteArray> selfieImage) override {
    return scriptedOr<Attestations>(
        account, Operation::verifySelfieImage,
        [&] { return Base::verifySelfieImage(account, std::move(selfieImage)); }, selfieImage);
  }
  dispatch::Future<bool> handleSignInRequestForSDK(const AccountPointer& account, std::string deviceId,
                                                   std::string publicKeyBase64) override {
    return scriptedOr<bool>(
        account, Operation::handleSignInRequestForSDK,
        [&] {
          return Base::handleSignInRequestForSDK(account, std::move(deviceId), std::move(publicKeyBase64));
        },
        deviceId, publicKeyBase64);
  }

  // Unlike scriptedOr, a scripted transmit must also call the acknowledgement. It receives
  // withAcknowledgement's value when one was set (even null), and otherwise the failure or null.
  // Outcome::error("x") gives both the acknowledgement and the future the runtime_error "x".
  // Outcome::nothing().withAcknowledgement(e) gives the acknowledgement e while the future
  // succeeds.
  dispatch::Future<void> transmit(const AccountPointer& account, Transmission transmission,
                                  std::shared_ptr<Message> message,
                                  Account::Acknowledgement acknowledgement) override {
    const Operation operation = operationOf(transmission);
    record(operation, account->owner, message, static_cast<bool>(acknowledgement));
    auto script = takeScript(operation);
    if (!script) return Base::transmit(account, transmission, std::move(message), std::move(acknowledgement));
    dispatch::Promise<void> promise;
    account->work->async(
        [promise, operation, script = std::move(*script), acknowledgement = std::move(acknowledgement)] {
          std::exception_ptr failure =
              script.kind() == Outcome::Kind::failure ? script.failure() : std::exception_ptr();
          detail::acknowledge(acknowledgement, script.acknowledgement().value_or(failure));
          // The acknowledgement runs before the promise completes, so by the time the future
          // resolves the acknowledgement has already run.
          complete(promise, operation, script);
        });
    return promise.future();
  }

  // The synchronous operations from here on go through resultOr, so a scripted failure is thrown
  // on the caller's thread, not on the work queue.
  Attestations attestations(const AccountPointer& account) override {
    return resultOr<Attestations>(Operation::attestations, account->owner,
                                  [&] { return Base::attestations(account); });
  }
  std::shared_ptr<Signable> sign(const AccountPointer& account, const std::string& payload) override {
    return resultOr<std::shared_ptr<Signable>>(
        Operation::sign, account->owner, [&] { return Base::sign(account, payload); }, payload);
  }
  bool verify(const AccountPointer& account, const std::shared_ptr<Signable>& signable) override {
    return resultOr<bool>(
        Operation::verify, account->owner, [&] { return Base::verify(account, signable); }, signable);
  }
  bool store(const AccountPointer& account, const std::shared_ptr<KeyValue>& keyValue) override {
    return resultOr<bool>(
        Operation::store, account->owner, [&] { return Base::store(account, keyValue); }, keyValue);
  }
  std::shared_ptr<KeyValue> get(const AccountPointer& account, const std::string& key,
                                const Attestations& attestations) override {
    return resultOr<std::shared_ptr<KeyValue>>(
        Operation::get, account->owner, [&] { return Base::get(account, key, attestations); }, key,
        attestations);
  }
  std::shared_ptr<Attestation> makeOvraSignedAttestation(const AccountPointer& account,
                                                         const std::string& source, const std::string& name,
                                                         const std::string& value) override {
    return resultOr<std::shared_ptr<Attestation>>(
        Operation::makeOvraSignedAttestation, account->owner,
        [&] { return Base::makeOvraSignedAttestation(account, source, name, value); }, source, name, value);
  }
  std::optional<std::string> getSetting(const AccountPointer& account, const std::string& key) override {
    return resultOr<std::optional<std::string>>(
        Operation::getSetting, account->owner, [&] { return Base::getSetting(account, key); }, key);
  }
  // Not scriptable: the call is recorded and then always forwarded.
  void saveSetting(const AccountPointer& account, const std::string& key, const std::string& value) override {
    record(Operation::saveSetting, account->owner, key, value);
    Base::saveSetting(account, key, value);
  }

  dispatch::Future<std::shared_ptr<DataObjectLink>> upload(const AccountPointer& account,
                                                           std::shared_ptr<DataObject> dataObject) override {
    return scriptedOr<std::shared_ptr<DataObjectLink>>(
        account, Operation::upload, [&] { return Base::upload(account, std::move(dataObject)); }, dataObject);
  }
  dispatch::Future<std::shared_ptr<DataObject>> download(const AccountPointer& account,
                                                         std::shared_ptr<DataObjectLink> dataLink) override {
    return scriptedOr<std::shared_ptr<DataObject>>(
        account, Operation::download, [&] { return Base::download(account, std::move(dataLink)); }, dataLink);
  }
  dispatch::Future<std::string> backup(const AccountPointer& account, std::string rootDir) override {
    return scriptedOr<std::string>(
        account, Operation::backup, [&] { return Base::backup(account, std::move(rootDir)); }, rootDir);
  }
  dispatch::Future<void> restore(const AccountPointer& account, std::string backupDir,
                                 std::shared_ptr<ByteArray> selfieImage) override {
    return scriptedOr<void>(
        account, Operation::restore,
        [&] { return Base::restore(account, std::move(backupDir), std::move(selfieImage)); }, backupDir,
        selfieImage);
  }
  dispatch::Future<Attestations> verifyLocation(const AccountPointer& account,
                                                std::shared_ptr<LocationData> locationData) override {
    return scriptedOr<Attestations>(
        account, Operation::verifyLocation,
        [&] { return Base::verifyLocation(account, std::move(locationData)); }, locationData);
  }
};

// Puts the double in place of the simulated core, once; it stays for the process.
void installDouble() {
  // A static local's initializer runs exactly once, even with concurrent first callers, so one
  // ScriptedCore is installed and never deleted.
  static const bool installed = [] {
    detail::CoreService::install(new ScriptedCore);
    return true;
  }();
  (void)installed;
}

}  // namespace

// Every enumerator has a case; the fallback covers values outside the enum, such as an integer
// cast to Operation.
std::string_view name(Operation operation) {
  switch (operation) {
// The macro turns the enumerator's name into its text, so each name matches its spelling in the
// enum.
#define OVRA_OPERATION_NAME(name) \
  case Operation::name:           \
    return #name;
    OVRA_OPERATION_NAME(preferenceManagerInit)
    OVRA_OPERATION_NAME(getDeviceId)
    OVRA_OPERATION_NAME(saveDeviceId)
    OVRA_OPERATION_NAME(accountInit)
    OVRA_OPERATION_NAME(createAccount)
    OVRA_OPERATION_NAME(setOnMessage)
    OVRA_OPERATION_NAME(setOnRequest)
    OVRA_OPERATION_NAME(setOnResponse)
    OVRA_OPERATION_NAME(onBackground)
    OVRA_OPERATION_NAME(onForeground)
    OVRA_OPERATION_NAME(setDevMode)
    OVRA_OPERATION_NAME(close)
    OVRA_OPERATION_NAME(identifier)
    OVRA_OPERATION_NAME(registerWithSelfie)
    OVRA_OPERATION_NAME(registerWithOvraId)
    OVRA_OPERATION_NAME(verifySelfieImage)
    OVRA_OPERATION_NAME(handleSignInRequestForSDK)
    OVRA_OPERATION_NAME(send)
    OVRA_OPERATION_NAME(accept)
    OVRA_OPERATION_NAME(reject)
    OVRA_OPERATION_NAME(attestations)
    OVRA_OPERATION_NAME(sign)
    OVRA_OPERATION_NAME(verify)
    OVRA_OPERATION_NAME(store)
    OVRA_OPERATION_NAME(get)
    OVRA_OPERATION_NAME(makeOvraSignedAttestation)
    OVRA_OPERATION_NAME(upload)
    OVRA_OPERATION_NAME(download)
    OVRA_OPERATION_NAME(backup)
    OVRA_OPERATION_NAME(restore)
    OVRA_OPERATION_NAME(verifyLocation)
    OVRA_OPERATION_NAME(getSetting)
    OVRA_OPERATION_NAME(saveSetting)
    OVRA_OPERATION_NAME(toByteArray)
    OVRA_OPERATION_NAME(arrayWithSize)
#undef OVRA_OPERATION_NAME
  }
  return "unknown operation";
}

// The value's type is not checked here; a mismatch aborts only when a scripted call converts it.
Outcome Outcome::value(std::any value) {
  Outcome outcome;
  outcome.kind_ = Kind::value;
  outcome.value_ = std::move(value);
  return outcome;
}

// The default member initializers already give kind nothing with no value, failure or
// acknowledgement.
Outcome Outcome::nothing() { return Outcome(); }

Outcome Outcome::ovraException(std::string type, std::string message) {
  return error(std::make_exception_ptr(OvraException(std::move(type), std::move(message))));
}

// The failure is kept as given and is later rethrown or handed to the promise.
Outcome Outcome::error(std::exception_ptr error) {
  Outcome outcome;
  outcome.kind_ = Kind::failure;
  outcome.failure_ = std::move(error);
  return outcome;
}

Outcome Outcome::error(const std::string& message) {
  return error(std::make_exception_ptr(std::runtime_error(message)));
}

// Works on a copy; a null exception_ptr still engages the optional, which transmit reads as
// "acknowledge with no error" rather than "use the outcome's failure".
Outcome Outcome::withAcknowledgement(std::exception_ptr acknowledgement) const {
  Outcome outcome = *this;
  outcome.acknowledgement_ = std::move(acknowledgement);
  return outcome;
}

// The double is installed before the script is queued, and the flag is set after the push with
// release order, so a takeScript that sees the flag also finds the queue.
void scriptNext(Operation operation, Outcome outcome) {
  installDouble();
  std::lock_guard lock(controls().scriptMutex);
  controls().scripts[operation].push_back(std::move(outcome));
  anyScript.store(true, std::memory_order_release);
}

// An operation that was never scripted reports 0.
std::size_t pendingScripts(Operation operation) {
  std::lock_guard lock(controls().scriptMutex);
  auto& scripts = controls().scripts;
  auto found = scripts.find(operation);
  return found == scripts.end() ? 0 : found->second.size();
}

// Drops the queues of every operation and clears the flag, so later calls skip scriptMutex again.
void clearScripts() {
  std::lock_guard lock(controls().scriptMutex);
  controls().scripts.clear();
  anyScript.store(false, std::memory_order_release);
}

// Ends the process like badScriptedValue, naming the argument's index and the operation.
void Call::badArgument(std::size_t index) const {
  std::fprintf(stderr, "ovra_mobile_kmp::testing: argument %zu of the recorded %.*s call has another type\n",
               index, static_cast<int>(name(operation).size()), name(operation).data());
  std::abort();
}

// Installs the double, then makes this log the active one and keeps the one it replaces.
// Destruction restores that saved log, so recorders must end in reverse order of creation.
CallRecorder::CallRecorder() : log_(std::make_shared<Log>()) {
  installDouble();
  std::lock_guard lock(controls().recorderMutex);
  previous_ = controls().activeLog;
  controls().activeLog = log_;
  recording.store(true, std::memory_order_release);
}

CallRecorder::~CallRecorder() {
  std::lock_guard lock(controls().recorderMutex);
  controls().activeLog = previous_;
  // recording stays true while an outer recorder's log is restored.
  recording.store(previous_ != nullptr, std::memory_order_release);
}

// Returns a copy, so calls recorded later do not change the vector the test holds.
std::vector<Call> CallRecorder::calls() const {
  std::lock_guard lock(log_->mutex);
  return log_->calls;
}

std::vector<Call> CallRecorder::calls(Operation operation) const {
  std::lock_guard lock(log_->mutex);
  std::vector<Call> matching;
  for (const auto& call : log_->calls) {
    if (call.operation == operation) matching.push_back(call);
  }
  return matching;
}

// Builds the filtered copy just to count it.
std::size_t CallRecorder::count(Operation operation) const { return calls(operation).size(); }

// The predicate is checked before any wait, so it returns true at once when the count is already
// reached. Each append wakes it to count again, and it returns false when the timeout passes short
// of the count. For example, with count 2 and one send recorded, the second send's notify makes
// the predicate true.
bool CallRecorder::waitForCount(Operation operation, std::size_t count,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(log_->mutex);
  return log_->changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& call : log_->calls) seen += call.operation == operation ? 1 : 0;
    return seen >= count;
  });
}

// Keeps the service that is current at construction and installs the given one; while it is in
// place the double is not current, so scripts and recorders miss the calls.
ServiceScope::ServiceScope(detail::CoreService& service) : previous_(&detail::CoreService::current()) {
  detail::CoreService::install(&service);
}

ServiceScope::~ServiceScope() { detail::CoreService::install(previous_); }

// Calls made before clear() no longer count toward count() or waitForCount.
void CallRecorder::clear() {
  std::lock_guard lock(log_->mutex);
  log_->calls.clear();
}

}  // namespace ovra_mobile_kmp::testing
