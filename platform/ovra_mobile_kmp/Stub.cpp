// Placeholder bodies until the simulated network lands; every operation fails or gives nothing.
#include <stdexcept>

#include "platform/ovra_mobile_kmp/MessageAccess.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"

namespace ovra_mobile_kmp {
namespace {
// Every failed future in this file carries this one OvraException, so a caller that matches on the
// error type sees STORAGE_FAILED whichever operation it called.
std::exception_ptr notYet() {
  return std::make_exception_ptr(OvraException(Errors::STORAGE_FAILED, "not built yet"));
}
// Makes a future that has already failed with notYet(); T lets one helper serve the void, bool,
// string, optional, vector and pointer results below.
template <class T>
dispatch::Future<T> failed() {
  return dispatch::makeFailedFuture<T>(notYet());
}
}  // namespace

// Gives the same text for every call, so any two messages carry equal ids.
std::string MessageAccess::newMessageId() { return "0"; }
// Copies byte by byte, casting each unsigned byte to int8_t, so 200 is stored as -56; the result
// has exactly bytes.size() elements.
std::shared_ptr<ByteArray> toByteArray(const std::vector<std::uint8_t>& bytes) {
  auto array = ByteArray::arrayWithSize(static_cast<std::int32_t>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    array->set(static_cast<std::int32_t>(i), static_cast<std::int8_t>(bytes[i]));
  return array;
}

// Only the name is kept; reads give nothing and saves are dropped.
PreferenceManager::PreferenceManager(std::string name) : name_(std::move(name)) {}
PreferenceManager::~PreferenceManager() = default;
// Gives nullopt even right after saveDeviceId, because nothing is kept.
std::optional<std::string> PreferenceManager::getDeviceId() { return std::nullopt; }
void PreferenceManager::saveDeviceId(const std::string&) {}
std::optional<std::string> PreferenceManager::getSetting(const std::string&) { return std::nullopt; }
void PreferenceManager::saveSetting(const std::string&, const std::string&) {}

SodiumManager::SodiumManager() = default;
// A function-local static is built on the first call (thread-safe since C++11), and every call
// returns that same instance.
SodiumManager& SodiumManager::companion() {
  static SodiumManager instance;
  return instance;
}
// Returns a fresh array of the asked size from arrayWithSize; no random bytes are written here.
std::shared_ptr<ByteArray> SodiumManager::randomByteArray(std::int32_t size) {
  return ByteArray::arrayWithSize(size);
}
// Any input gives an empty string, and base64ToBin gives a zero-length array, so a value does not
// survive a round trip through them.
std::string SodiumManager::bin2base64(const std::shared_ptr<ByteArray>&) { return {}; }
std::shared_ptr<ByteArray> SodiumManager::base64ToBin(const std::string&) {
  return ByteArray::arrayWithSize(0);
}

struct OvraSdkKMP::Hooks {};
OvraSdkKMP::OvraSdkKMP() = default;
OvraSdkKMP& OvraSdkKMP::companion() {
  static OvraSdkKMP instance;
  return instance;
}
// The setters drop the hook, so each getter below returns a value-initialized hook whatever was
// set before.
void OvraSdkKMP::setupLog(DebugLog, ErrorLog) {}
void OvraSdkKMP::setOnAttatestationInfo(AttestationInfo) {}
void OvraSdkKMP::setOnDivideBackupKeys(DivideBackupKeys) {}
void OvraSdkKMP::setOnCombineBackupKeys(CombineBackupKeys) {}
OvraSdkKMP::DebugLog OvraSdkKMP::debugLog() const { return {}; }
OvraSdkKMP::ErrorLog OvraSdkKMP::errorLog() const { return {}; }
OvraSdkKMP::AttestationInfo OvraSdkKMP::attestationInfo() const { return {}; }
OvraSdkKMP::DivideBackupKeys OvraSdkKMP::divideBackupKeys() const { return {}; }
OvraSdkKMP::CombineBackupKeys OvraSdkKMP::combineBackupKeys() const { return {}; }

// Holds only what the two accessors return; the PreferenceManager passed to the constructor is not
// kept.
struct Account::Impl {
  Environment environment;
  std::string storagePath;
};
Account::Account(std::shared_ptr<PreferenceManager>, Environment environment, std::string storagePath)
    : impl_(std::make_shared<Impl>(Impl{environment, std::move(storagePath)})) {}
Account::~Account() = default;
Environment Account::environment() const { return impl_->environment; }
const std::string& Account::storagePath() const { return impl_->storagePath; }
// Fails at once with STORAGE_FAILED; the same holds for every asynchronous Account operation
// except close.
dispatch::Future<void> Account::createAccount() { return failed<void>(); }
void Account::setOnMessage(Relay) {}
void Account::setOnRequest(Relay) {}
void Account::setOnResponse(Relay) {}
void Account::onBackground() {}
void Account::onForeground() {}
void Account::setDevMode(DevMode) {}
// Closing succeeds at once with a ready future, so shutdown code does not see an error here.
dispatch::Future<void> Account::close() { return dispatch::makeReadyFuture(); }
std::optional<std::string> Account::identifier() { return std::nullopt; }
// Both register_ overloads fail, whatever selfie, attestations or ids they are given.
dispatch::Future<std::optional<std::string>> Account::register_(std::shared_ptr<ByteArray>,
                                                                std::vector<std::shared_ptr<Attestation>>) {
  return failed<std::optional<std::string>>();
}
dispatch::Future<std::optional<std::string>> Account::register_(std::string, std::string) {
  return failed<std::optional<std::string>>();
}
dispatch::Future<std::vector<std::shared_ptr<Attestation>>> Account::verifySelfieImage(
    std::shared_ptr<ByteArray>) {
  return failed<std::vector<std::shared_ptr<Attestation>>>();
}
dispatch::Future<bool> Account::handleSignInRequestForSDK(std::string, std::string) { return failed<bool>(); }
dispatch::Future<void> Account::send(std::shared_ptr<Message>, Acknowledgement) { return failed<void>(); }
dispatch::Future<void> Account::accept(std::shared_ptr<Message>, Acknowledgement) { return failed<void>(); }
dispatch::Future<void> Account::reject(std::shared_ptr<Message>, Acknowledgement) { return failed<void>(); }
// The synchronous queries never throw: they give an empty list, a null object or false.
std::vector<std::shared_ptr<Attestation>> Account::attestations() { return {}; }
std::shared_ptr<Signable> Account::sign(const std::string&) { return nullptr; }
bool Account::verify(const std::shared_ptr<Signable>&) { return false; }
bool Account::store(const std::shared_ptr<KeyValue>&) { return false; }
std::shared_ptr<KeyValue> Account::get(const std::string&, const std::vector<std::shared_ptr<Attestation>>&) {
  return nullptr;
}
std::shared_ptr<Attestation> Account::makeOvraSignedAttestation(const std::string&, const std::string&,
                                                                const std::string&) {
  return nullptr;
}
dispatch::Future<std::shared_ptr<DataObjectLink>> Account::upload(std::shared_ptr<DataObject>) {
  return failed<std::shared_ptr<DataObjectLink>>();
}
dispatch::Future<std::shared_ptr<DataObject>> Account::download(std::shared_ptr<DataObjectLink>) {
  return failed<std::shared_ptr<DataObject>>();
}
dispatch::Future<std::string> Account::backup(std::string) { return failed<std::string>(); }
dispatch::Future<void> Account::restore(std::string, std::shared_ptr<ByteArray>) { return failed<void>(); }
dispatch::Future<std::vector<std::shared_ptr<Attestation>>> Account::verifyLocation(
    std::shared_ptr<LocationData>) {
  return failed<std::vector<std::shared_ptr<Attestation>>>();
}
// Settings are not kept: getSetting gives nullopt whatever saveSetting received.
std::optional<std::string> Account::getSetting(const std::string&) { return std::nullopt; }
void Account::saveSetting(const std::string&, const std::string&) {}

namespace testing {
// The same text is returned for every operation.
std::string_view name(Operation) { return "operation"; }
// Marks the outcome as holding a value; the std::any is kept as given, without checking its type.
Outcome Outcome::value(std::any value) {
  Outcome outcome;
  outcome.kind_ = Kind::value;
  outcome.value_ = std::move(value);
  return outcome;
}
// A default-constructed Outcome already has kind nothing and holds no failure and no
// acknowledgement.
Outcome Outcome::nothing() { return {}; }
// Wraps the type and message in an OvraException and stores it as a failure through error().
Outcome Outcome::ovraException(std::string type, std::string message) {
  return error(std::make_exception_ptr(OvraException(std::move(type), std::move(message))));
}
Outcome Outcome::error(std::exception_ptr error) {
  Outcome outcome;
  outcome.kind_ = Kind::failure;
  outcome.failure_ = std::move(error);
  return outcome;
}
// The message becomes a std::runtime_error and is stored as a failure.
Outcome Outcome::error(const std::string& message) {
  return error(std::make_exception_ptr(std::runtime_error(message)));
}
// Works on a copy, so the original outcome can be scripted again; even a null exception_ptr leaves
// the optional engaged.
Outcome Outcome::withAcknowledgement(std::exception_ptr acknowledgement) const {
  Outcome outcome = *this;
  outcome.acknowledgement_ = std::move(acknowledgement);
  return outcome;
}
// Scripts are dropped, so pendingScripts reports 0 right after scriptNext.
void scriptNext(Operation, Outcome) {}
std::size_t pendingScripts(Operation) { return 0; }
void clearScripts() {}
// Satisfies [[noreturn]] by throwing std::logic_error rather than ending the process.
void Call::badArgument(std::size_t) const { throw std::logic_error("bad argument"); }
// The log is empty and nothing ever appends to it, so calls() is empty and count() is 0.
struct CallRecorder::Log {};
CallRecorder::CallRecorder() = default;
CallRecorder::~CallRecorder() = default;
std::vector<Call> CallRecorder::calls() const { return {}; }
std::vector<Call> CallRecorder::calls(Operation) const { return {}; }
std::size_t CallRecorder::count(Operation) const { return 0; }
// Returns false at once, without waiting out the timeout.
bool CallRecorder::waitForCount(Operation, std::size_t, std::chrono::milliseconds) const { return false; }
void CallRecorder::clear() {}
// Both overloads drop the message; even a null message does not throw.
void deliver(Account&, Channel, std::shared_ptr<Message>) {}
void deliver(Account&, std::shared_ptr<Message>) {}
// Every hook runner fails with the STORAGE_FAILED exception, whether or not a hook is installed.
dispatch::Future<void> runDebugLog(std::string) { return failed<void>(); }
dispatch::Future<void> runErrorLog(std::string, std::shared_ptr<Throwable>) { return failed<void>(); }
dispatch::Future<std::map<std::string, std::string>> runAttestationInfo() {
  return failed<std::map<std::string, std::string>>();
}
dispatch::Future<std::vector<std::string>> runDivideBackupKeys(std::shared_ptr<ByteArray>) {
  return failed<std::vector<std::string>>();
}
dispatch::Future<std::shared_ptr<ByteArray>> runCombineBackupKeys(std::string, std::string, std::string) {
  return failed<std::shared_ptr<ByteArray>>();
}
void clearHooks() {}
void resetNetwork() {}
// Gives an empty vector for any width and height.
std::vector<std::uint8_t> makeJpeg(int, int) { return {}; }
}  // namespace testing

}  // namespace ovra_mobile_kmp
